#pragma once
// ImapResponseReader and ImapCursor: the lexical layer under the IMAP response parsers
// (ImapResultSet_parse.cpp).
//
// Design. The parsers join a command's response lines once and read that one text from start to
// end. A response is one line through its line end, or longer when the line ends in a literal
// announcement "{n}" (or "{n+}"): exactly n bytes follow its CRLF, whatever they hold (a line
// that begins with the tag, "* 2 FETCH", braces, NUL bytes), and the response goes on after them.
// ImapResponseReader cuts the text into responses by that rule; ImapCursor reads the values of one
// response: atoms, quoted strings (with their \" and \\ escapes), literals, NIL and parenthesised
// lists.
//
// Invariants. No read goes past the end given. A literal whose size does not fit in the bytes that
// are left is malformed: the reader stops there (truncated()) and a cursor reports
// ImapRead::Malformed, so the parse that met it stops instead of reading beyond its buffer. Lists
// nest at most kMaxDepth deep. Every step of a cursor moves at least one byte or ends the read, so
// each response is read in time linear in its size.

#include <varnock/platform/Types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace varnock {

enum class ImapRead {
    Ok,
    // The line ended (or the text) inside a list or a quoted string; what was read is kept.
    Incomplete,
    // A literal beyond the text, a broken literal announcement, or lists nested too deep.
    Malformed,
};

// One value of a response.
struct ImapValue {
    enum class Kind { Atom, String, Nil, List };

    Kind kind = Kind::Atom;
    // The atom's bytes, or the string's bytes with its escapes undone.
    std::string text;
    // For a list: its items, and its raw bytes from after the '(' to the ')' (or to where the
    // reading stopped).
    std::vector<ImapValue> items;
    const char* rawBegin = nullptr;
    const char* rawEnd = nullptr;
    // For a string read from a literal by a cursor that leaves literals in place: the literal's
    // bytes in the text being read (text then stays empty).
    const char* literalBegin = nullptr;
    size_t literalSize = 0;

    bool isList() const { return kind == Kind::List; }
    bool isString() const { return kind == Kind::String; }
    // An atom equal to name, ignoring ASCII case.
    bool isAtom(const char* name) const { return kind == Kind::Atom && textIs(name); }
    // The text (of an atom or a string) equal to name, ignoring ASCII case.
    bool textIs(const char* name) const;
    // A string or an atom (what RFC 3501 calls an astring), or NIL taken as empty.
    bool isText() const { return kind != Kind::List; }
    // An atom of decimal digits that fits in 32 bits.
    bool asNumber(u32& out) const;
    // The list item at index, null outside the list.
    const ImapValue* item(size_t index) const
    {
        return index < items.size() ? &items[index] : nullptr;
    }
};

class ImapResponseReader {
public:
    ImapResponseReader(const char* text, size_t n) : m_pos(text), m_end(text + n) {}

    // The next response: begin, and end just past its last line end (or at the text's end).
    // False when no bytes are left or reading has stopped at a malformed literal.
    bool nextResponse(const char*& begin, const char*& end);
    // A literal announced a size beyond the text; the last response ran to the text's end.
    bool truncated() const { return m_truncated; }

    // The size of the literal announced at the end of the line [lineBegin, lineEnd) (lineEnd on
    // its CR or LF): "{digits}" or "{digits+}". False when the line announces none; a size that
    // does not fit in 64 bits counts as the largest size.
    static bool literalAnnounced(const char* lineBegin, const char* lineEnd, u64& size);

private:
    const char* m_pos;
    const char* m_end;
    bool m_truncated = false;
};

class ImapCursor {
public:
    static constexpr int kMaxDepth = 64;

    ImapCursor(const char* begin, const char* end) : m_pos(begin), m_end(end) {}

    const char* position() const { return m_pos; }
    // At the end, or on a CR or LF.
    bool atLineEnd() const;
    // The current byte, 0 at the end.
    char peek() const { return m_pos < m_end ? *m_pos : '\0'; }
    // Moves one byte on unless at the end.
    void advance()
    {
        if (m_pos < m_end) ++m_pos;
    }
    // Moves past spaces, tabs, CRs and LFs.
    void skipWhitespace();
    void skipSpaces();
    // Moves past word (ignoring ASCII case) when the text here begins with it and a space, a line
    // end or the end follows; false, no move, otherwise.
    bool skipWord(const char* word);
    // Reads an unsigned decimal number of at most 32 bits; false, no move, when there is none.
    bool readNumber(u32& out);
    // Reads the bytes up to the next space, tab, CR or LF.
    void readWord(std::string& out);
    // Reads one value: a list, a quoted string, a literal, NIL or an atom. An atom may hold a
    // bracketed section with spaces and parentheses ("BODY[HEADER.FIELDS (FROM)]<0>").
    ImapRead readValue(ImapValue& out) { return readValueAt(out, 0); }
    // Literals are then not copied into the values' text but given by literalBegin and
    // literalSize, pointing into the text being read: for a caller that takes a large message
    // text out of a response and keeps that text alive meanwhile.
    void leaveLiteralsInPlace() { m_literalsInPlace = true; }

private:
    ImapRead readValueAt(ImapValue& out, int depth);
    ImapRead readList(ImapValue& out, int depth);
    ImapRead readQuoted(std::string& out);
    ImapRead readLiteral(ImapValue& out);
    void readAtom(std::string& out);

    const char* m_pos;
    const char* m_end;
    bool m_literalsInPlace = false;
};

} // namespace varnock
