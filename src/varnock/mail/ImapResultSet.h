#pragma once
// ImapResultSet: the response of one IMAP command: the command name the engine stored when it
// sent it ("FETCH", "SEARCH", "SELECT", "EXAMINE", "APPEND", "RAW"), the command's tag, and the
// response lines in the order they arrived, each with its CRLF, the tagged status line last.
//
// The collector fills the lines by counting literal bytes ("{n}" then exactly n bytes), so a
// literal's bytes follow the line that announced them and may hold anything, lines that begin
// with the tag included. The tagged status line is therefore always the last line, and only the
// last line is taken for it.
//
// The holder is defined in ImapResultSet.cpp; the parsers that read message ids, flags, message
// texts, summaries and mailbox entries out of the lines in ImapResultSet_parse.cpp.
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace varnock {

class ClsMailboxes;
class ExtIntArray;
class ExtPtrArray;
class ImapMsgSummary;
class LogBase;
class ParseEngine;

class ImapResultSet {
public:
    ImapResultSet() = default;
    virtual ~ImapResultSet() = default;
    ImapResultSet(const ImapResultSet&) = delete;
    ImapResultSet& operator=(const ImapResultSet&) = delete;

    void setTag(const char* tag) { m_tag.setString(tag ? tag : ""); }
    void setCommand(const char* command) { m_command.setString(command ? command : ""); }
    const StringBuffer& getTag() const { return m_tag; }
    const StringBuffer& getCommand() const { return m_command; }

    // The lines, each with its CRLF (literal bytes as they arrived).
    std::vector<StringBuffer>& getArray() { return m_lines; }
    const std::vector<StringBuffer>& getArray() const { return m_lines; }
    void clear() { m_lines.clear(); }

    // The tagged status line: the last line when it begins with the tag and a blank; null
    // otherwise (no tag, or a response that did not end with its tagged line).
    const StringBuffer* getTaggedResponse() const;
    // The tagged line says OK ("<tag> OK ...", any case).
    bool isOK() const;

    // ---- Parsers (ImapResultSet_parse.cpp) ----
    // They read the lines joined once into one text, response by response: a literal's bytes are
    // taken by its announced size, never searched for markers, and a literal that announces more
    // bytes than the response holds stops the parse that met it. Otherwise they never fail on
    // malformed input: what is not found stays zero, false or empty.

    // SEARCH (only when the command is "SEARCH"): appends the numbers of every untagged SEARCH
    // response, in order. Always true.
    bool getSearchMessageIds(ExtIntArray& out) const;
    // Appends the UID of every FETCH response that has one, wherever the item stands. True.
    bool getFetchUids(ExtIntArray& out) const;
    // The five system flags of the FETCH responses' FLAGS lists (a flag counts when any FETCH
    // response lists it). False, all five false, unless the command is "FETCH".
    bool getFlags(bool& seen, bool& deleted, bool& flagged, bool& answered, bool& draft) const;
    // The text inside the first FLAGS list ("\Seen $Junk"), keywords as the server sent them.
    // False, out empty, unless the command is "FETCH".
    bool getFlagsStr(StringBuffer& out) const;
    // The message text of the first FETCH response that carries RFC822 or BODY[], and the flags
    // that the FETCH responses of that message list (before or after the text). False with a log
    // line (when a log is given) for another command, a status other than OK, no message text,
    // or a literal that is broken or larger than what was received.
    bool getFetchedMessage(StringBuffer& mime, bool& seen, bool& deleted, bool& flagged,
                           bool& answered, bool& draft, LogBase* log) const;
    // One new ImapMsgSummary (owned by out) per FETCH response, and one for the untagged lines
    // before the first FETCH response or for a response without any: id from the UID item, size,
    // flags, header and BODYSTRUCTURE attachments; isUid = byUid. A malformed literal ends the
    // parse (the message that held it yields nothing). Always true.
    bool parseMultipleSummaries(bool byUid, ExtPtrArray& out) const;
    // The summary of the first FETCH response with a BODY[HEADER] item; false when there is none
    // or a literal is malformed. The caller sets id and isUid.
    bool parseSummary(ImapMsgSummary& out) const;
    // Reads one BODYSTRUCTURE value from the engine's position (white space before it skipped)
    // and appends to out.attachments every body part, nested multiparts included, whose
    // disposition is "attachment" with a non-empty filename parameter: that name and the part's
    // stated size. The position ends after the value.
    static void parseBodyStructure(ParseEngine& text, ImapMsgSummary& out);
    // Appends the decimal numbers of a list like "2 84 882" and stops at the first word that
    // does not begin with one.
    static void parseNumberList(const char* text, ExtIntArray& out);

    // LIST: appends one mailbox to out for every "* LIST" response (flags, delimiter, then the
    // name as an atom, a quoted string with its escapes undone, or a literal read whole); a name
    // that holds '&' and is well-formed modified UTF-7 is decoded to UTF-8; a final '/' is
    // dropped. Every line is then trimmed of white space in place. Returns the number appended.
    int parseListResult(ClsMailboxes& out);
    static int parseListResult(std::vector<StringBuffer>& lines, ClsMailboxes& out);
    // One LIST response (its literal bytes included); false when it is none or is malformed.
    static bool parseListLine(const char* response, size_t n, ClsMailboxes& out);

    // The form in which a flag name goes into a STORE command: the system flags (with or without
    // their backslash, any case, and "read" for \Seen) as "\Seen", "\Answered", "\Flagged",
    // "\Deleted", "\Draft"; every other name (a keyword such as "$Junk" or "NonJunk") as it is,
    // trimmed. False, out empty, for a name that is empty or holds a byte no flag may hold
    // (space, parentheses, braces, quotes, '%', '*', ']', a control or 8-bit byte).
    static bool imapFlagName(const char* name, StringBuffer& out);

private:
    StringBuffer m_command;
    StringBuffer m_tag;
    std::vector<StringBuffer> m_lines;
};

} // namespace varnock
