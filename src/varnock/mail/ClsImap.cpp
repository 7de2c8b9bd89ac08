// The Imap facade: settings, connection and login, mailboxes, searching, flags, appending,
// copying and raw commands. Each operation checks the state it needs, hands its arguments to the
// engine in UTF-8 (mailbox names in modified UTF-7 when they hold 8-bit bytes) and sets
// LastResponse from the server's lines.
#include <varnock/mail/ClsImap.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/text/Utf7.h>

#include <cstring>
#include <string>

namespace varnock {

namespace {

constexpr const char* kNotAuthenticated = "Not in the authenticated state";
constexpr const char* kNotSelected = "Not in the selected state";
constexpr const char* kFieldPrefix = "vnx-imap-";

void setOut(XString& out, const StringBuffer& utf8)
{
    out.setFromUtf8(utf8.getString());
}

bool holdsLineBreakOrNul(const StringBuffer& text, u32 fullSize)
{
    if (static_cast<u32>(text.getSize()) != fullSize) return true;
    return std::strpbrk(text.getString(), "\r\n") != nullptr;
}

// Zeroes a buffer that held a password.
void wipe(StringBuffer& secret)
{
    volatile char* p = secret.pCharAt(0);
    for (u32 i = 0; i < secret.getSize(); ++i)
        p[i] = 0;
    secret.clear();
}

// A text argument with its response lines trimmed for a log pair.
void logTrimmed(LogBase& log, const char* name, const StringBuffer& text)
{
    StringBuffer trimmed;
    trimmed.setStringSb(text);
    trimmed.trimWhitespace();
    log.logData(name, trimmed.getString());
}

} // namespace

ClsImap::ClsImap()
{
    m_authMethod.setString("LOGIN");
}

ClsImap::~ClsImap() = default;

// ---- Settings

void ClsImap::get_DomainX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_domain); }, [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::put_DomainX(XString& domain)
{
    runNoThrowVoid([&] { m_domain.setString(domain.getUtf8()); });
}

int ClsImap::get_Port()
{
    return m_port;
}

void ClsImap::put_Port(int port)
{
    m_port = port;
}

void ClsImap::get_AuthMethodX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_authMethod); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::put_AuthMethodX(XString& method)
{
    runNoThrowVoid([&] { m_authMethod.setString(method.getUtf8()); });
}

bool ClsImap::get_AutoUnwrapSecurity()
{
    return m_autoUnwrapSecurity;
}

void ClsImap::put_AutoUnwrapSecurity(bool on)
{
    m_autoUnwrapSecurity = on;
}

bool ClsImap::get_Ssl()
{
    return m_imap.getSsl();
}

void ClsImap::put_Ssl(bool on)
{
    m_imap.setSsl(on);
}

bool ClsImap::get_StartTls()
{
    return m_imap.getStartTls();
}

void ClsImap::put_StartTls(bool on)
{
    m_imap.setStartTls(on);
}

bool ClsImap::get_AllowPlaintextLogin()
{
    return m_imap.getAllowPlaintextLogin();
}

void ClsImap::put_AllowPlaintextLogin(bool on)
{
    m_imap.setAllowPlaintextLogin(on);
}

bool ClsImap::get_VerifyServer()
{
    return m_verifyServer;
}

void ClsImap::put_VerifyServer(bool on)
{
    m_verifyServer = on;
    m_imap.setVerifyServer(on);
}

void ClsImap::get_TrustedCaFileX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_trustedCaFile); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::put_TrustedCaFileX(XString& pemPath)
{
    runNoThrowVoid([&] {
        m_trustedCaFile.setString(pemPath.getUtf8());
        m_imap.setTrustedCaFile(m_trustedCaFile.getString());
    });
}

bool ClsImap::get_PeekMode()
{
    return m_imap.getPeekMode();
}

void ClsImap::put_PeekMode(bool on)
{
    m_imap.setPeekMode(on);
}

int ClsImap::get_ReadTimeout()
{
    return m_imap.getReadTimeout();
}

void ClsImap::put_ReadTimeout(int seconds)
{
    m_imap.setReadTimeout(seconds);
}

int ClsImap::get_ConnectTimeout()
{
    return m_imap.getConnectTimeout();
}

void ClsImap::put_ConnectTimeout(int seconds)
{
    m_imap.setConnectTimeout(seconds);
}

// ---- State

bool ClsImap::get_IsConnected()
{
    return runNoThrow(false, [&] { return m_imap.isConnected(); });
}

bool ClsImap::get_IsLoggedIn()
{
    return m_loggedInUser.getSize() != 0;
}

void ClsImap::get_ConnectedToHostX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_connectedToHost); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::get_LoggedInUserX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_loggedInUser); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::get_LastResponseX(XString& out)
{
    runNoThrowVoid([&] { setOut(out, m_lastResponse); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::get_LastCommandX(XString& out)
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            m_imap.getLastCommand(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::get_LastAppendedMimeX(XString& out)
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            m_imap.getLastAppendedMime(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsImap::get_LastIntermediateResponseX(XString& out)
{
    runNoThrowVoid(
        [&] {
            StringBuffer text;
            m_imap.getLastIntermediateResponse(text);
            setOut(out, text);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

// ---- Helpers

bool ClsImap::isAuthenticated()
{
    return m_imap.isConnected() && m_loggedInUser.getSize() != 0;
}

bool ClsImap::checkAuthenticated()
{
    if (isAuthenticated()) return true;
    m_log.logError(kNotAuthenticated);
    setLastResponseText(kNotAuthenticated);
    return false;
}

bool ClsImap::checkSelected()
{
    bool selected = m_selected;
    if (!isAuthenticated()) {
        m_log.logError("Not authenticated, but need to be authenticated with a mailbox selected.");
        selected = false;
    }
    if (selected) return true;
    m_log.logError(kNotSelected);
    setLastResponseText(kNotSelected);
    return false;
}

void ClsImap::joinResponseLines(const std::vector<StringBuffer>& lines, StringBuffer& out)
{
    out.clear();
    for (const StringBuffer& line : lines) {
        out.appendSb(line);
        out.append("\r\n");
    }
    if (out.getSize() >= 2) out.removeChunk(out.getSize() - 2, 2);
}

void ClsImap::setLastResponse(const std::vector<StringBuffer>& lines)
{
    joinResponseLines(lines, m_lastResponse);
}

void ClsImap::setLastResponseText(const char* text)
{
    m_lastResponse.setString(text);
}

bool ClsImap::argumentText(XString& arg, const char* what, StringBuffer& out)
{
    const u32 fullSize = arg.getSizeUtf8();
    out.setString(arg.getUtf8());
    if (!holdsLineBreakOrNul(out, fullSize)) return true;
    m_log.logError("Refusing an argument that holds CR, LF or NUL: it could change the command.");
    m_log.logData("argument", what);
    out.clear();
    return false;
}

void ClsImap::encodeMailboxName(const char* utf8, StringBuffer& out)
{
    out.setString(utf8 ? utf8 : "");
    bool eightBit = false;
    for (const char* p = out.getString(); *p; ++p)
        if (static_cast<unsigned char>(*p) & 0x80) eightBit = true;
    if (!eightBit) return;

    XString name;
    name.setFromUtf8(out.getString());
    const char16_t* units = name.getUnicode();
    DataBuffer utf16le;
    for (const char16_t* u = units; u && *u; ++u) {
        const u8 pair[2] = {static_cast<u8>(*u & 0xff), static_cast<u8>(*u >> 8)};
        utf16le.append(pair, 2);
    }
    DataBuffer encoded;
    ModifiedUtf7::encode(utf16le, encoded);
    out.clear();
    out.appendData(encoded);
}

bool ClsImap::flagFieldName(const char* flagName, StringBuffer& out)
{
    StringBuffer imapName;
    out.clear();
    if (!ImapResultSet::imapFlagName(flagName, imapName)) return false;
    const char* bare = imapName.getString();
    if (*bare == '\\') ++bare;
    out.setString(kFieldPrefix);
    out.append(bare);
    out.toLowerCaseAscii();
    return true;
}

// ---- Connection and login

bool ClsImap::Connect(XString& host)
{
    CallFrame frame(*this, "Connect");
    return frame.run(false, [&] {
        StringBuffer hostName;
        if (!argumentText(host, "host", hostName)) return false;
        m_imap.disconnect();
        // A new connection starts without a login and without a mailbox.
        m_loggedInUser.clear();
        m_selected = false;
        m_greeting.clear();
        const bool ok = m_imap.connectImap(hostName.getString(), m_port, m_greeting, m_log);
        if (ok) m_connectedToHost.setStringSb(hostName);
        m_lastResponse.setStringSb(m_greeting);
        m_log.logData("greeting", m_greeting.getString());
        return ok;
    });
}

bool ClsImap::Disconnect()
{
    CallFrame frame(*this, "Disconnect");
    return frame.run(true, [&] {
        m_selected = false;
        m_loggedInUser.clear();
        m_connectedToHost.clear();
        m_imap.closeConnection();
        return true;
    });
}

bool ClsImap::loginWith(const char* method, const char* user, const char* password)
{
    m_loginResponse.clear();
    m_loggedInUser.clear();
    m_logoutResponse.clear();
    bool ok = false;
    if (std::strcmp(method, "CRAM-MD5") == 0) {
        LogContextExitor ctx(&m_log, "AuthenticateCramMd5");
        ok = m_imap.authenticateCramMd5(user, password, m_loginResponse, m_log);
    } else if (std::strcmp(method, "NTLM") == 0) {
        bool notSupported = false;
        {
            LogContextExitor ctx(&m_log, "AuthenticateNTLM");
            ok = m_imap.authenticateNtlm(user, password,
                                         m_domain.getSize() ? m_domain.getString() : nullptr, m_log,
                                         notSupported);
        }
        if (!ok && notSupported) return loginWith("LOGIN", user, password);
    } else {
        LogContextExitor ctx(&m_log, "Login2");
        ok = m_imap.login(user, password, m_loginResponse, m_log);
    }
    if (ok) m_loggedInUser.setString(user);
    m_lastResponse.setStringSb(m_loginResponse);
    return ok;
}

bool ClsImap::Login(XString& user, XString& password)
{
    CallFrame frame(*this, "Login");
    return frame.run(false, [&] {
        StringBuffer userName, secret;
        m_loggedInUser.clear();
        if (!argumentText(user, "user", userName) || !argumentText(password, "password", secret))
            return false;
        const char* method = "LOGIN";
        if (m_authMethod.equalsIgnoreCase("CRAM-MD5"))
            method = "CRAM-MD5";
        else if (m_authMethod.equalsIgnoreCase("NTLM"))
            method = "NTLM";
        const bool ok = loginWith(method, userName.getString(), secret.getString());
        wipe(secret);
        return ok;
    });
}

bool ClsImap::Logout()
{
    CallFrame frame(*this, "Logout");
    return frame.run(false, [&] {
        m_selected = false;
        m_loggedInUser.clear();
        m_logoutResponse.clear();
        const bool ok = m_imap.logout(m_logoutResponse);
        m_lastResponse.setStringSb(m_logoutResponse);
        return ok;
    });
}

// ---- Mailboxes

bool ClsImap::openMailboxNamed(XString& name, bool examine)
{
    const char* failure = examine ? "Failed to examine mailbox" : "Failed to select mailbox";
    if (name.isEmpty()) {
        m_log.logError(failure);
        m_log.logData("mailbox", "NULL");
        return false;
    }
    StringBuffer utf8, encoded;
    if (!argumentText(name, "mailbox", utf8)) return false;
    if (!checkAuthenticated()) return false;
    encodeMailboxName(utf8.getString(), encoded);
    ImapResultSet rs;
    const bool ok = examine ? m_imap.examineMailbox(encoded.getString(), rs, m_log)
                            : m_imap.selectMailbox(encoded.getString(), rs, m_log);
    setLastResponse(rs.getArray());
    if (ok) {
        m_selected = true;
        return true;
    }
    m_log.logError(failure);
    m_log.logData("mailbox", encoded.getString());
    logTrimmed(m_log, "ImapResponse", m_lastResponse);
    return false;
}

bool ClsImap::SelectMailbox(XString& name)
{
    CallFrame frame(*this, "SelectMailbox", true);
    return frame.run(false, [&] { return openMailboxNamed(name, false); });
}

bool ClsImap::ExamineMailbox(XString& name)
{
    CallFrame frame(*this, "ExamineMailbox", true);
    return frame.run(false, [&] { return openMailboxNamed(name, true); });
}

bool ClsImap::CreateMailbox(XString& name)
{
    CallFrame frame(*this, "CreateMailbox");
    return frame.run(false, [&] {
        StringBuffer utf8, encoded;
        if (!argumentText(name, "mailbox", utf8) || !checkAuthenticated()) return false;
        encodeMailboxName(utf8.getString(), encoded);
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.createMailbox(encoded.getString(), lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

bool ClsImap::DeleteMailbox(XString& name)
{
    CallFrame frame(*this, "DeleteMailbox");
    return frame.run(false, [&] {
        StringBuffer utf8, encoded;
        if (!argumentText(name, "mailbox", utf8) || !checkAuthenticated()) return false;
        encodeMailboxName(utf8.getString(), encoded);
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.deleteMailbox(encoded.getString(), lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

bool ClsImap::RenameMailbox(XString& fromName, XString& toName)
{
    CallFrame frame(*this, "RenameMailbox", true);
    return frame.run(false, [&] {
        StringBuffer from, to, fromEncoded, toEncoded;
        if (!argumentText(fromName, "fromMailbox", from) ||
            !argumentText(toName, "toMailbox", to) || !checkAuthenticated())
            return false;
        encodeMailboxName(from.getString(), fromEncoded);
        encodeMailboxName(to.getString(), toEncoded);
        std::vector<StringBuffer> lines;
        const bool ok =
            m_imap.renameMailbox(fromEncoded.getString(), toEncoded.getString(), lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

ClsMailboxes* ClsImap::ListMailboxes(XString& reference, XString& pattern)
{
    CallFrame frame(*this, "ListMailboxes", true);
    return frame.run<ClsMailboxes*>(nullptr, [&]() -> ClsMailboxes* {
        StringBuffer ref, pat, refEncoded, patEncoded;
        if (!argumentText(reference, "reference", ref) || !argumentText(pattern, "pattern", pat))
            return nullptr;
        encodeMailboxName(ref.getString(), refEncoded);
        encodeMailboxName(pat.getString(), patEncoded);
        std::vector<StringBuffer> lines;
        const bool ok =
            m_imap.listMailboxes(refEncoded.getString(), patEncoded.getString(), lines, m_log);
        if (!ok) {
            setLastResponse(lines);
            return nullptr;
        }
        auto mailboxes = std::make_unique<ClsMailboxes>();
        ImapResultSet::parseListResult(lines, *mailboxes);
        setLastResponse(lines);
        return mailboxes.release();
    });
}

bool ClsImap::Expunge()
{
    CallFrame frame(*this, "Expunge");
    return frame.run(false, [&] {
        if (!checkSelected()) return false;
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.expunge(lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

bool ClsImap::ExpungeAndClose()
{
    CallFrame frame(*this, "ExpungeAndClose");
    return frame.run(false, [&] {
        if (!checkSelected()) return false;
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.closeMailbox(lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

// ---- Searching

ClsMessageSet* ClsImap::Search(XString& criteria, bool byUid)
{
    CallFrame frame(*this, "Search");
    return frame.run<ClsMessageSet*>(nullptr, [&]() -> ClsMessageSet* {
        StringBuffer text;
        const bool usable = argumentText(criteria, "criteria", text);
        m_log.logData("criteria", text.getString());
        ExtIntArray ids;
        bool ok = false;
        if (usable) {
            LogContextExitor ctx(&m_log, byUid ? "UidSearch" : "Search2");
            if (checkSelected()) {
                ImapResultSet rs;
                ok = byUid ? m_imap.uidSearch(text.getString(), rs, m_log)
                           : m_imap.search(text.getString(), rs, m_log);
                setLastResponse(rs.getArray());
                if (ok) rs.getSearchMessageIds(ids);
            }
        }
        if (!ok) {
            m_log.logError("Search failed.");
            return nullptr;
        }
        m_log.logDataLong("numMessages", ids.getSize());
        auto set = std::make_unique<ClsMessageSet>();
        if (!set->setIds(ids, byUid)) return nullptr;
        return set.release();
    });
}

ClsMessageSet* ClsImap::GetAllUids()
{
    CallFrame frame(*this, "GetAllUids");
    return frame.run<ClsMessageSet*>(nullptr, [&]() -> ClsMessageSet* {
        if (!checkSelected()) return nullptr;
        ImapResultSet rs;
        const bool ok = m_imap.fetchAllUids(rs, m_log);
        setLastResponse(rs.getArray());
        if (!ok) {
            m_log.logError("FetchAll failed.");
            return nullptr;
        }
        ExtIntArray uids;
        rs.getFetchUids(uids);
        m_log.logDataLong("numMessages", uids.getSize());
        auto set = std::make_unique<ClsMessageSet>();
        if (!set->setIds(uids, true)) return nullptr;
        return set.release();
    });
}

// ---- Flags

bool ClsImap::setFlagInner(u32 id, bool byUid, const char* flagName, bool on)
{
    LogContextExitor ctx(&m_log, "SetFlag");
    StringBuffer imapName;
    if (!ImapResultSet::imapFlagName(flagName, imapName)) {
        m_log.logError("Not a flag name that IMAP can carry.");
        return false;
    }
    if (!checkSelected()) return false;
    std::vector<StringBuffer> lines;
    const bool ok = m_imap.storeFlags(id, byUid, on, imapName.getString(), lines, m_log);
    setLastResponse(lines);
    return ok;
}

bool ClsImap::SetFlag(int id, bool byUid, XString& flagName, int value)
{
    CallFrame frame(*this, "SetFlag", true);
    return frame.run(false, [&] {
        StringBuffer name;
        if (!argumentText(flagName, "flag", name)) return false;
        return setFlagInner(static_cast<u32>(id), byUid, name.getString(), value != 0);
    });
}

bool ClsImap::StoreFlags(int id, bool byUid, XString& flagNames, int value)
{
    CallFrame frame(*this, "StoreFlags", true);
    return frame.run(false, [&] {
        StringBuffer names;
        if (!argumentText(flagNames, "flags", names)) return false;
        LogContextExitor ctx(&m_log, "StoreFlags");
        if (!checkSelected()) return false;
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.storeFlags(static_cast<u32>(id), byUid, value != 0,
                                          names.getString(), lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

bool ClsImap::SetFlags(ClsMessageSet* set, XString& flagName, int value)
{
    CallFrame frame(*this, "SetFlags");
    return frame.run(true, [&] {
        StringBuffer name;
        if (!set || !argumentText(flagName, "flag", name)) return true;
        for (int i = 0; i < set->GetCount(); ++i)
            setFlagInner(static_cast<u32>(set->GetId(i)), set->HasUids(), name.getString(),
                         value != 0);
        return true;
    });
}

bool ClsImap::FetchFlags(int id, bool byUid, XString& out)
{
    out.clear();
    CallFrame frame(*this, "FetchFlags", true);
    return frame.run(false, [&] {
        ImapResultSet rs;
        if (!m_imap.fetchFlags(static_cast<u32>(id), byUid, rs, m_log)) {
            setLastResponse(rs.getArray());
            return false;
        }
        StringBuffer flags;
        rs.getFlagsStr(flags);
        m_lastResponse.setString("Fetch flags, message ID = ");
        m_lastResponse.appendInt(id);
        setOut(out, flags);
        return true;
    });
}

// ---- Appending, copying, raw commands

bool ClsImap::appendInner(const char* mailbox, const StringBuffer& mime)
{
    LogContextExitor ctx(&m_log, "Append");
    if (!checkAuthenticated()) return false;
    StringBuffer encoded;
    encodeMailboxName(mailbox, encoded);
    ImapResultSet rs;
    const bool ok = m_imap.appendMime(encoded.getString(), mime, m_appendSeen, false, false, false,
                                      false, rs, m_log);
    setLastResponse(rs.getArray());
    return ok && rs.isOK();
}

bool ClsImap::AppendMime(XString& mailbox, XString& mimeText)
{
    CallFrame frame(*this, "AppendMime");
    return frame.run(false, [&] {
        if (mailbox.isEmpty() || mimeText.isEmpty()) {
            m_log.logError("NULL parameter");
            return false;
        }
        StringBuffer name;
        if (!argumentText(mailbox, "mailbox", name)) return false;
        // CR and LF belong in a message; a NUL byte may not appear in an IMAP literal.
        const u32 fullSize = mimeText.getSizeUtf8();
        StringBuffer mime;
        mime.setString(mimeText.getUtf8());
        if (static_cast<u32>(mime.getSize()) != fullSize) {
            m_log.logError("Refusing to append MIME text that holds a NUL byte.");
            return false;
        }
        return appendInner(name.getString(), mime);
    });
}

bool ClsImap::AppendMail(XString& mailbox, ClsEmail* email)
{
    CallFrame frame(*this, "AppendMail");
    return frame.run(false, [&] {
        if (!email) {
            m_log.logError("email parameter is NULL");
            return false;
        }
        StringBuffer name, mime;
        if (!argumentText(mailbox, "mailbox", name)) return false;
        if (!email->GetMime(mime)) {
            m_log.logError("Failed to render the email as MIME text.");
            return false;
        }
        return appendInner(name.getString(), mime);
    });
}

bool ClsImap::Copy(int id, bool byUid, XString& mailbox)
{
    CallFrame frame(*this, "Copy");
    return frame.run(false, [&] {
        StringBuffer name, encoded;
        if (!argumentText(mailbox, "mailbox", name) || !checkSelected()) return false;
        encodeMailboxName(name.getString(), encoded);
        std::vector<StringBuffer> lines;
        const bool ok = m_imap.copy(static_cast<u32>(id), byUid, encoded.getString(), lines, m_log);
        setLastResponse(lines);
        return ok;
    });
}

bool ClsImap::SendRawCommand(XString& command, XString& out)
{
    out.clear();
    CallFrame frame(*this, "SendRawCommand", true);
    return frame.run(false, [&] {
        m_lastResponse.clear();
        StringBuffer text;
        if (!argumentText(command, "command", text)) return false;
        text.setString(command.getAnsi());
        ImapResultSet rs;
        const bool ok = m_imap.sendRawCommand(text.getString(), rs, m_log);
        setLastResponse(rs.getArray());
        if (!ok) return false;
        out.setFromAnsi(m_lastResponse.getString());
        return true;
    });
}

} // namespace varnock
