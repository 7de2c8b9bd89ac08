#pragma once
// StringTable: many strings kept back to back in one text buffer, with the start and length of
// each in two integer arrays, instead of one allocation per string. Strings are only ever added;
// empty strings are never stored.

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class StringTable {
public:
    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
    virtual ~StringTable();

    // Adds the string; null or "" adds nothing. False only when the table cannot grow.
    bool append(const char* text);
    // Adds n bytes as one string; null, n = 0 or a first byte of 0 adds nothing. False only when
    // the table cannot grow (its text would pass 2^31 - 1 bytes, or memory runs out).
    bool appendN(const char* bytes, u32 n);
    // Clears out and copies string number index into it; false for an index outside 0..count-1.
    bool getStringAt(int index, StringBuffer& out) const;
    // Number of strings.
    int getCount() const { return m_count; }

    // Adds the non-empty pieces of the text split at the delimiter. With quotes, delimiters
    // between double quotes do not split; with escapes, a byte after a backslash is never a quote
    // or delimiter. Quotes and backslashes stay in the pieces; a delimiter of 128 or more never
    // splits.
    void split(const char* text, char delimiter, bool quotes, bool escapes);
    // Adds the lines of the file (a UTF-8 path), each trimmed of spaces, tabs, CR and LF at both
    // ends; empty lines are dropped and a line of any length is kept whole. False when the file
    // cannot be opened or read.
    bool appendFileLines(const char* path);

private:
    int m_count = 0;
    StringBuffer m_text;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;
};

} // namespace varnock
