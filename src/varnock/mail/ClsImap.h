#pragma once
// ClsImap: the facade of the public Imap object. It keeps the connection settings, tracks the
// protocol state and runs every public operation through one Imap engine that lives as long as
// the facade (its connection from Connect to Disconnect).
//
// State. Connected is the engine's connection; authenticated means connected with a user logged
// in on that connection; selected means authenticated with a mailbox opened by SELECT or EXAMINE.
// The logged-in user is forgotten at the start of every login, by a failed login, by Logout, by
// Disconnect and by a new Connect: a fresh connection is never logged in.
//
// Arguments. Every text a caller hands in (names, criteria, flag names, the raw command, the
// MIME text of APPEND) that holds CR, LF or NUL is refused before anything is sent, so no
// argument can end a command early or add one. Mailbox names with 8-bit bytes are sent in
// modified UTF-7; names in LIST results come back in UTF-8.
//
// Flags. A flag name goes into STORE as ImapResultSet::imapFlagName gives it: the five system
// flags (any case, with or without backslash, "read" for \Seen) in their backslash form, any
// other keyword ("$Junk", "NonJunk") as it is; a name no flag may carry is refused.
//
// Fetched e-mails (ClsImap_fetch.cpp) carry the IMAP facts as private "vnx-imap-" header fields:
// "vnx-imap-uid" (only when fetched by UID), "vnx-imap-isUid", one field per system flag, and for
// header fetches "vnx-imap-totalSize", "vnx-imap-numAttach" and the name and size of each
// attachment. Fields of that prefix that arrive in the message itself are removed before these
// are set, so SetMailFlag and RefetchMailFlags only ever use the UID the library recorded.
//
// LastResponse holds the server's lines of the last operation (each line with its CRLF, an empty
// line between two lines) or the text of the state check that stopped it.
//
// Defined by concern:
//   ClsImap.cpp        settings, connection and login, mailboxes, search, flags, append, copy
//   ClsImap_fetch.cpp  the fetches that give MIME text and e-mails, and the bookkeeping fields
//
// No member throws: each runs in ClsBase::CallFrame (or runNoThrow for the property members) and
// returns false, null, an empty string or 0 on failure, the reason in the log.
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/Imap.h>

#include <memory>
#include <vector>

namespace varnock {

class ClsEmail;
class ClsEmailBundle;
class ClsMailMan;
class ClsMailboxes;
class ClsMessageSet;
class ClsStringArray;
class ImapMsgSummary;
class ImapResultSet;
class XString;

class ClsImap : public ClsBase {
public:
    ClsImap();
    ~ClsImap() override;

    // ---- Settings (ClsImap.cpp)
    // NTLM domain (empty), port (143), AuthMethod ("LOGIN"; "CRAM-MD5" and "NTLM" any case).
    void get_DomainX(XString& out);
    void put_DomainX(XString& domain);
    int get_Port();
    void put_Port(int port);
    void get_AuthMethodX(XString& out);
    void put_AuthMethodX(XString& method);
    // Whether fetched messages that are signed or encrypted are unwrapped (on).
    bool get_AutoUnwrapSecurity();
    void put_AutoUnwrapSecurity(bool on);
    // TLS from the first byte (off); the STARTTLS upgrade when the server offers it (on).
    bool get_Ssl();
    void put_Ssl(bool on);
    bool get_StartTls();
    void put_StartTls(bool on);
    // LOGIN over a connection that is not encrypted (off).
    bool get_AllowPlaintextLogin();
    void put_AllowPlaintextLogin(bool on);
    // The server certificate check (on) and a PEM file of the CAs to trust instead of the
    // system's (empty).
    bool get_VerifyServer();
    void put_VerifyServer(bool on);
    void get_TrustedCaFileX(XString& out);
    void put_TrustedCaFileX(XString& pemPath);
    // Fetches leave \Seen alone (off); SELECT turns it off, EXAMINE on (and keeps it on).
    bool get_PeekMode();
    void put_PeekMode(bool on);
    // Seconds (30 and 7).
    int get_ReadTimeout();
    void put_ReadTimeout(int seconds);
    int get_ConnectTimeout();
    void put_ConnectTimeout(int seconds);

    // ---- State and what the last operations left
    bool get_IsConnected();
    bool get_IsLoggedIn();
    void get_ConnectedToHostX(XString& out);
    void get_LoggedInUserX(XString& out);
    void get_LastResponseX(XString& out);
    void get_LastCommandX(XString& out);
    void get_LastAppendedMimeX(XString& out);
    void get_LastIntermediateResponseX(XString& out);

    // ---- Connection and login
    // Connects (closing an earlier connection first); LastResponse is the greeting.
    bool Connect(XString& host);
    // Closes the connection; always true.
    bool Disconnect();
    // LOGIN, AUTHENTICATE CRAM-MD5 or AUTHENTICATE NTLM as AuthMethod says (NTLM falls back to
    // LOGIN where the package is missing).
    bool Login(XString& user, XString& password);
    // LOGOUT; the connection stays open.
    bool Logout();

    // ---- Mailboxes
    bool SelectMailbox(XString& name);
    bool ExamineMailbox(XString& name);
    // The engine's result: a NO status is not a failure (see LastResponse).
    bool CreateMailbox(XString& name);
    bool DeleteMailbox(XString& name);
    bool RenameMailbox(XString& fromName, XString& toName);
    // A new list the caller owns (empty for a NO status); null when the command failed.
    ClsMailboxes* ListMailboxes(XString& reference, XString& pattern);
    bool Expunge();
    bool ExpungeAndClose();

    // ---- Searching; a new set the caller owns, null on failure.
    ClsMessageSet* Search(XString& criteria, bool byUid);
    ClsMessageSet* GetAllUids();

    // ---- Flags
    // STORE +FLAGS.SILENT or -FLAGS.SILENT of one flag (value not 0: set).
    bool SetFlag(int id, bool byUid, XString& flagName, int value);
    // The same with a list of flags as the caller writes it ("\Seen $Work").
    bool StoreFlags(int id, bool byUid, XString& flagNames, int value);
    // SetFlag for every id of the set; true.
    bool SetFlags(ClsMessageSet* set, XString& flagName, int value);
    // The text inside the FLAGS list; empty on failure.
    bool FetchFlags(int id, bool byUid, XString& out);

    // ---- Appending, copying, raw commands
    // APPEND with \Seen.
    bool AppendMime(XString& mailbox, XString& mimeText);
    bool AppendMail(XString& mailbox, ClsEmail* email);
    bool Copy(int id, bool byUid, XString& mailbox);
    // The server's lines (LastResponse); false (out empty) on failure.
    bool SendRawCommand(XString& command, XString& out);

    // ---- Fetching (ClsImap_fetch.cpp)
    // The MIME text of one message; false (out empty) on failure.
    bool FetchSingleAsMime(int id, bool byUid, XString& out);
    // New objects the caller owns; null on failure. Bundles skip what cannot be fetched.
    ClsEmail* FetchSingle(int id, bool byUid);
    ClsEmailBundle* FetchBundle(ClsMessageSet* set);
    ClsStringArray* FetchBundleAsMime(ClsMessageSet* set);
    ClsEmail* FetchSingleHeader(int id, bool byUid);
    ClsEmailBundle* FetchHeaders(ClsMessageSet* set);

    // ---- Working on fetched e-mails (ClsImap_fetch.cpp)
    // Stores the flag by the e-mail's recorded UID and records the new value on the e-mail.
    bool SetMailFlag(ClsEmail* email, XString& flagName, int value);
    // 1 when the e-mail records the flag as set, else 0; no server traffic.
    int GetMailFlag(ClsEmail* email, XString& flagName);
    // Reads the five system flags again by the recorded UID.
    bool RefetchMailFlags(ClsEmail* email);
    // From the recorded fields of a header fetch, else from the e-mail itself.
    int GetMailSize(ClsEmail* email);
    int GetMailNumAttach(ClsEmail* email);
    int GetMailAttachSize(ClsEmail* email, int index);
    bool GetMailAttachFilename(ClsEmail* email, int index, XString& out);

    // ---- For the public class and tests
    // The engine (settings beyond the public ones, e.g. the literal limit).
    Imap& engine() { return m_imap; }
    // A mailbox name as it goes to the server: modified UTF-7 when it holds an 8-bit byte.
    static void encodeMailboxName(const char* utf8, StringBuffer& out);
    // LastResponse from response lines: each line, then CRLF, the last two bytes dropped.
    static void joinResponseLines(const std::vector<StringBuffer>& lines, StringBuffer& out);
    // The lower-case name of the field that records a flag ("vnx-imap-seen",
    // "vnx-imap-$junk"); false for a name no flag may carry.
    static bool flagFieldName(const char* flagName, StringBuffer& out);

private:
    bool isAuthenticated();
    // The authenticated check: logs and sets LastResponse when not authenticated.
    bool checkAuthenticated();
    // The selected check with its log texts.
    bool checkSelected();
    void setLastResponse(const std::vector<StringBuffer>& lines);
    void setLastResponseText(const char* text);
    // The argument's UTF-8 text into out; false (logged, naming what) when it holds CR, LF or
    // NUL.
    bool argumentText(XString& arg, const char* what, StringBuffer& out);
    bool openMailboxNamed(XString& name, bool examine);
    bool loginWith(const char* method, const char* user, const char* password);
    bool setFlagInner(u32 id, bool byUid, const char* flagName, bool on);
    bool appendInner(const char* mailbox, const StringBuffer& mime);

    // ---- Fetch steps (ClsImap_fetch.cpp)
    bool fetchSingleComplete(u32 id, bool byUid, StringBuffer& mime, bool flags[5]);
    bool fetchSummary(u32 id, bool byUid, ImapMsgSummary& out);
    bool fetchMultipleSummaries(const char* setText, bool byUid, ExtPtrArray& out);
    bool fetchFlagsInner(u32 id, bool byUid, bool flags[5]);
    // A new e-mail from MIME (or header) text, null with logText holding the loader's log.
    std::unique_ptr<ClsEmail> loadMime(const StringBuffer& text, bool unwrapSecurity,
                                       StringBuffer& logText);
    // The same with a mail manager the caller keeps for a series of loads (its AutoUnwrapSecurity
    // already set): each LoadMime call starts a fresh log, so the log text is that load's alone.
    static std::unique_ptr<ClsEmail> loadMimeWith(ClsMailMan& loader,
                                                  const StringBuffer& text, StringBuffer& logText);
    ClsEmail* fetchSingleEmail(u32 id, bool byUid);
    bool recordedUid(ClsEmail& email, u32& uid);

    StringBuffer m_domain;
    int m_port = Imap::kDefaultPort;
    bool m_appendSeen = true;
    StringBuffer m_greeting;
    StringBuffer m_connectedToHost;
    StringBuffer m_loginResponse;
    StringBuffer m_logoutResponse;
    StringBuffer m_loggedInUser;
    StringBuffer m_lastResponse;
    bool m_autoUnwrapSecurity = true;
    StringBuffer m_authMethod;
    bool m_selected = false;
    StringBuffer m_trustedCaFile;
    bool m_verifyServer = true;
    Imap m_imap;
};

} // namespace varnock
