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

#include <memory>
#include <vector>

namespace varnock {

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

private:
    StringBuffer m_command;
    StringBuffer m_tag;
    std::vector<StringBuffer> m_lines;
};

} // namespace varnock
