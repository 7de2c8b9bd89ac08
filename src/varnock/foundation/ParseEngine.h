#pragma once
// ParseEngine: a cursor over a copy of a text, the workhorse of the hand-written readers (HTML,
// MIME header fields, XML). It skips, seeks and captures runs of bytes up to delimiters, quotes
// or balanced brackets, working on the text block directly.
//
// The byte at the position is the current byte; a NUL byte or the end of the text is the end.
// Captures append to their output (they never clear it) and leave the position on the byte that
// stopped them unless said otherwise. The position always stays within 0..length.

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class DataBuffer;

class ParseEngine {
public:
    // An empty text.
    ParseEngine();
    // A copy of the text (null gives an empty text).
    explicit ParseEngine(const char* text);
    // A copy of the bytes.
    explicit ParseEngine(const DataBuffer& bytes);
    // The whole file named by a UTF-8 path, loaded as StringBuffer::loadFromFile does; *ok (when
    // given) tells whether it loaded; the log says why not.
    ParseEngine(const char* utf8Path, bool* ok, class LogBase& log);
    ParseEngine(const ParseEngine&) = delete;
    ParseEngine& operator=(const ParseEngine&) = delete;
    virtual ~ParseEngine();

    // Replaces the text (null gives an empty text); position 0.
    void setString(const char* text);
    // Appends to the text; the position stays. Null, or n <= 0, does nothing.
    void append(const char* text);
    void appendN(const char* bytes, int n);

    // The text, for reading or editing (an edit that shortens it leaves the position clamped to
    // the new length by the next operation).
    StringBuffer& getText() { return m_text; }
    const StringBuffer& getText() const { return m_text; }
    int getPosition() const { return m_position; }
    // Moves the position, clamped to 0..length.
    void setPosition(int position);
    // The current byte, 0 at the end.
    char currentChar() const;
    // The text from the position on.
    const char* current() const { return m_text.getString() + clampedPosition(); }
    // Moves one byte on unless at the end.
    void advance();

    // True when the current byte is NUL or the position is at or past the length.
    bool atEnd() const;
    // Advances while the current byte is one of the set's bytes (null or empty set: nothing).
    void skipChars(const char* set);
    // Advances while the current byte equals one of the four bytes.
    void skipChars4(char a, char b, char c, char d);
    // Advances to the next occurrence of c (staying on it) or to the end.
    void seekChar(char c);
    // Advances byte by byte: a stop byte ends it with false (on the stop byte; tested first, so a
    // target equal to stop gives false); a target byte ends it with true (on it); the end gives
    // true.
    bool seekCharBefore(char target, char stop);

    // Captures up to, not including, the next c, or to the end.
    void captureToChar(char c, StringBuffer& out);
    // Captures up to the next byte that is in the set, or to the end; null or empty set: nothing.
    void captureToNextOf(const char* set, StringBuffer& out);
    // As captureToNextOf with the set made of the first 2, 4, 5 or 7 bytes of chars (fewer when
    // chars is shorter).
    void captureToNext2(const char* chars, StringBuffer& out);
    void captureToNext4(const char* chars, StringBuffer& out);
    void captureToNext5(const char* chars, StringBuffer& out);
    void captureToNext7(const char* chars, StringBuffer& out);
    // Captures up to the next c that is not inside a run quoted with " or '. A run only its own
    // quote closes. When the end comes first the position returns to where it was and
    // captureToChar is done instead.
    void captureToCharOutsideQuotes(char c, StringBuffer& out);
    // The same, except that a quote right after a closing quote does not open a new run.
    void captureToCharOutsideQuotes2(char c, StringBuffer& out);
    // Captures byte by byte from the given depth: a captured close byte lowers it, an open byte
    // raises it (a byte equal to both counts as close). True after the byte that brings the depth
    // to 0, false at the end; a depth of 0 gives true at once.
    bool captureBalanced(char open, char close, int depth, StringBuffer& out);

    // Moves to the start of the next case-insensitive occurrence; false, no move, when absent.
    bool seekToSubstringNoCase(const char* needle);
    // Moves just past the next case-insensitive occurrence; false, no move, when absent.
    bool seekPastSubstringNoCase(const char* needle);
    // Moves just past the next case-sensitive occurrence; false, no move, when absent.
    bool seekPastSubstring(const char* needle);
    // Captures through the end of the next case-insensitive occurrence and moves past it; false,
    // nothing captured, when absent.
    bool captureThroughSubstringNoCase(const char* needle, StringBuffer& out);
    // Removes every occurrence of c at or after the position.
    void removeCharFromHere(char c);

private:
    int clampedPosition() const;
    void captureTo(int stop, StringBuffer& out);
    void captureToSet(const char* set, size_t setLength, StringBuffer& out);
    void captureOutsideQuotes(char c, bool skipDoubledQuote, StringBuffer& out);

    StringBuffer m_text;
    int m_position = 0;
};

} // namespace varnock
