// The commands of the IMAP engine: each checks the caller's arguments, takes a tag, builds its
// line (names as quoted strings, or as literals when they hold 8-bit bytes), keeps it as
// lastCommand, sends it and collects the response. Nothing the caller passes can end a line
// early: an argument holding CR or LF is refused before a tag is taken.
#include <varnock/mail/Imap.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/mail/ImapResultSet.h>

#include <cstring>
#include <string>

namespace varnock {

namespace {

bool argumentOk(const char* value, const char* what, LogBase& log)
{
    if (!value || !std::strpbrk(value, "\r\n")) return true;
    log.logError("Refusing to send an IMAP command: an argument holds CR or LF.");
    log.logData("argument", what);
    return false;
}

bool argumentGiven(const char* value, const char* what, LogBase& log)
{
    if (value) return argumentOk(value, what, log);
    log.logError("NULL parameter");
    log.logData("argument", what);
    return false;
}

std::string trimmedRight(const std::string& s)
{
    const size_t e = s.find_last_not_of(" \t\r\n");
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string trimmed(const char* text)
{
    const std::string s = text ? text : "";
    const size_t b = s.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : trimmedRight(s.substr(b));
}

std::string uidPrefix(bool byUid)
{
    return byUid ? " UID" : "";
}

} // namespace

bool Imap::runCommandText(CommandText& cmd, const char* commandName, ImapResultSet* rs,
                          std::vector<StringBuffer>& lines, const char* failure, LogBase& log)
{
    StringBuffer tag;
    nextTag(tag);
    if (rs) {
        rs->setTag(tag.getString());
        rs->setCommand(commandName);
    }
    CommandText::Piece first;
    first.bytes = tag.getString();
    cmd.pieces.insert(cmd.pieces.begin(), first);
    const std::string shown = cmd.shownText();
    m_lastCommand.clear();
    m_lastCommand.appendN(shown.data(), static_cast<int>(shown.size()));
    bool refused = false;
    if (!sendCommandText(cmd, tag.getString(), lines, refused, log)) {
        // A literal the server refused: its tagged status is the response.
        if (refused) return true;
        if (!m_readFailed && failure) {
            log.logError(failure);
            log.logData("ImapCommand", m_lastCommand.getString());
        }
        return false;
    }
    return getCompleteResponse(tag.getString(), lines, log);
}

bool Imap::runCommand(const std::string& text, const char* commandName, ImapResultSet* rs,
                      std::vector<StringBuffer>& lines, const char* failure, LogBase& log)
{
    CommandText cmd;
    cmd.text(text);
    return runCommandText(cmd, commandName, rs, lines, failure, log);
}

// ---- Fetching

bool Imap::fetchSingleComplete(u32 id, ImapResultSet& rs, LogBase& log)
{
    const char* items = m_peekMode ? " (FLAGS BODY.PEEK[])" : " (FLAGS RFC822)";
    return runCommand(" FETCH " + std::to_string(id) + items, "FETCH", &rs, rs.getArray(),
                      "Failed to send FETCH command", log);
}

bool Imap::uidFetchSingleComplete(u32 uid, ImapResultSet& rs, LogBase& log)
{
    const char* items = m_peekMode ? " (FLAGS BODY.PEEK[])" : " (FLAGS RFC822)";
    return runCommand(" UID FETCH " + std::to_string(uid) + items, "FETCH", &rs, rs.getArray(),
                      "Failed to send FETCH command", log);
}

bool Imap::fetchMultipleSummaries(const char* setText, bool byUid, ImapResultSet& rs, LogBase& log)
{
    if (!argumentGiven(setText, "message set", log)) return false;
    return runCommand(uidPrefix(byUid) + " FETCH " + setText +
                          " (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])",
                      "FETCH", &rs, rs.getArray(), "Failed to send FETCH command", log);
}

bool Imap::fetchSummary(u32 id, bool byUid, ImapResultSet& rs, LogBase& log)
{
    return fetchMultipleSummaries(std::to_string(id).c_str(), byUid, rs, log);
}

bool Imap::fetchFlags(u32 id, bool byUid, ImapResultSet& rs, LogBase& log)
{
    return runCommand(uidPrefix(byUid) + " FETCH " + std::to_string(id) + " (FLAGS)", "FETCH", &rs,
                      rs.getArray(), "Failed to send FETCH command", log);
}

bool Imap::fetchAllUids(ImapResultSet& rs, LogBase& log)
{
    return runCommand(" UID FETCH 1:* (FLAGS)", "FETCH", &rs, rs.getArray(),
                      "Failed to send FETCH command", log);
}

// ---- Searching and raw commands

bool Imap::search(const char* criteria, ImapResultSet& rs, LogBase& log)
{
    if (!argumentGiven(criteria, "search criteria", log)) return false;
    return runCommand(trimmedRight(std::string(" SEARCH ") + criteria), "SEARCH", &rs,
                      rs.getArray(), "Failed to send SEARCH command", log);
}

bool Imap::uidSearch(const char* criteria, ImapResultSet& rs, LogBase& log)
{
    if (!argumentGiven(criteria, "search criteria", log)) return false;
    return runCommand(trimmedRight(std::string(" UID SEARCH ") + criteria), "SEARCH", &rs,
                      rs.getArray(), "Failed to send SEARCH command", log);
}

bool Imap::sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log)
{
    if (!text || !argumentOk(text, "raw command", log)) return false;
    return runCommand(" " + trimmed(text), "RAW", &rs, rs.getArray(), nullptr, log);
}

// ---- Mailboxes

bool Imap::listMailboxes(const char* reference, const char* pattern,
                         std::vector<StringBuffer>& lines, LogBase& log)
{
    if (!argumentOk(reference, "reference", log) || !argumentOk(pattern, "pattern", log))
        return false;
    CommandText cmd;
    cmd.text(" LIST ");
    cmd.astring(reference ? reference : "");
    cmd.text(" ");
    cmd.astring(pattern && *pattern ? pattern : "%");
    return runCommandText(cmd, nullptr, nullptr, lines, "Failed to send LIST command", log);
}

bool Imap::selectOrExamine(const char* name, bool examine, ImapResultSet& rs, LogBase& log)
{
    if (!argumentGiven(name, "mailbox", log)) return false;
    CommandText cmd;
    cmd.text(examine ? " EXAMINE " : " SELECT ");
    cmd.astring(name);
    if (!runCommandText(
            cmd, examine ? "EXAMINE" : "SELECT", &rs, rs.getArray(),
            examine ? "Failed to send EXAMINE command" : "Failed to send SELECT command", log) ||
        !rs.isOK())
        return false;
    m_examineMode = examine;
    m_peekMode = examine;
    return true;
}

bool Imap::selectMailbox(const char* name, ImapResultSet& rs, LogBase& log)
{
    return selectOrExamine(name, false, rs, log);
}

bool Imap::examineMailbox(const char* name, ImapResultSet& rs, LogBase& log)
{
    return selectOrExamine(name, true, rs, log);
}

bool Imap::expunge(std::vector<StringBuffer>& lines, LogBase& log)
{
    return runCommand(" EXPUNGE", nullptr, nullptr, lines, "Failed to send EXPUNGE command", log);
}

bool Imap::closeMailbox(std::vector<StringBuffer>& lines, LogBase& log)
{
    return runCommand(" CLOSE", nullptr, nullptr, lines, "Failed to send CLOSE command", log);
}

bool Imap::createMailbox(const char* name, std::vector<StringBuffer>& lines, LogBase& log)
{
    if (!argumentGiven(name, "mailbox", log)) return false;
    CommandText cmd;
    cmd.text(" CREATE ");
    cmd.astring(name);
    return runCommandText(cmd, nullptr, nullptr, lines, "Failed to send CREATE command", log);
}

bool Imap::deleteMailbox(const char* name, std::vector<StringBuffer>& lines, LogBase& log)
{
    if (!argumentGiven(name, "mailbox", log)) return false;
    CommandText cmd;
    cmd.text(" DELETE ");
    cmd.astring(name);
    return runCommandText(cmd, nullptr, nullptr, lines, "Failed to send DELETE command", log);
}

bool Imap::renameMailbox(const char* oldName, const char* newName, std::vector<StringBuffer>& lines,
                         LogBase& log)
{
    if (!argumentGiven(oldName, "mailbox", log) || !argumentGiven(newName, "new mailbox", log))
        return false;
    CommandText cmd;
    cmd.text(" RENAME ");
    cmd.astring(oldName);
    cmd.text(" ");
    cmd.astring(newName);
    return runCommandText(cmd, nullptr, nullptr, lines, "Failed to send RENAME command", log);
}

// ---- Messages

bool Imap::copy(u32 id, bool byUid, const char* mailbox, std::vector<StringBuffer>& lines,
                LogBase& log)
{
    if (!argumentGiven(mailbox, "mailbox", log)) return false;
    CommandText cmd;
    cmd.text(uidPrefix(byUid) + " COPY " + std::to_string(id) + " ");
    cmd.astring(mailbox);
    return runCommandText(cmd, nullptr, nullptr, lines, "Failed to send COPY command", log);
}

bool Imap::setFlag(u32 id, bool byUid, bool on, const char* flag, std::vector<StringBuffer>& lines,
                   LogBase& log)
{
    if (!argumentGiven(flag, "flag", log)) return false;
    return runCommand(uidPrefix(byUid) + " STORE " + std::to_string(id) + " " + (on ? "+" : "-") +
                          "FLAGS.SILENT (\\" + flag + ")",
                      nullptr, nullptr, lines, "Failed to send STORE command", log);
}

bool Imap::storeFlags(u32 id, bool byUid, bool on, const char* flags,
                      std::vector<StringBuffer>& lines, LogBase& log)
{
    if (!argumentGiven(flags, "flags", log)) return false;
    return runCommand(uidPrefix(byUid) + " STORE " + std::to_string(id) + " " + (on ? "+" : "-") +
                          "FLAGS.SILENT (" + flags + ")",
                      nullptr, nullptr, lines, "Failed to send STORE command", log);
}

bool Imap::appendMime(const char* mailbox, const StringBuffer& mime, bool seen, bool deleted,
                      bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log)
{
    if (!argumentGiven(mailbox, "mailbox", log)) return false;
    CommandText cmd;
    cmd.text(" APPEND ");
    cmd.astring(mailbox);
    std::string flags;
    const struct {
        bool on;
        const char* name;
    } kFlags[] = {{seen, "\\Seen"},
                  {deleted, "\\Deleted"},
                  {flagged, "\\Flagged"},
                  {answered, "\\Answered"},
                  {draft, "\\Draft"}};
    for (const auto& f : kFlags)
        if (f.on) flags += (flags.empty() ? "" : " ") + std::string(f.name);
    cmd.text(flags.empty() ? " " : " (" + flags + ") ");
    // The message goes byte for byte, its literal announcing exactly its size.
    cmd.literal(std::string(mime.getString(), mime.getSize()), false);

    StringBuffer tag;
    nextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("APPEND");
    CommandText::Piece first;
    first.bytes = tag.getString();
    cmd.pieces.insert(cmd.pieces.begin(), first);
    m_lastCommand.setString(cmd.shownText().c_str());
    m_lastGoAhead.clear();
    bool refused = false;
    if (!sendCommandText(cmd, tag.getString(), rs.getArray(), refused, log)) {
        if (refused) {
            log.logError("The IMAP server refused the APPEND.");
        } else if (m_readFailed) {
            log.logError("Failed to get first APPEND response.");
        } else if (m_lastGoAhead.getSize()) {
            log.logError("Failed to send MIME message");
        } else {
            log.logError("Failed to send APPEND command");
            log.logData("ImapCommand", m_lastCommand.getString());
        }
        return false;
    }
    m_lastIntermediateResponse.setStringSb(m_lastGoAhead);
    m_lastAppendedMime.clear();
    m_lastAppendedMime.appendSb(mime);
    return getCompleteResponse(tag.getString(), rs.getArray(), log);
}

} // namespace varnock
