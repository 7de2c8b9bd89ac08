#pragma once
// StringParse: word wrapping of text into lines of bounded length.

namespace varnock {

class ExtPtrArray;

class StringParse {
public:
    StringParse() = default;
    virtual ~StringParse();

    // Appends the lines of the wrapped text to lines, each a new NUL-terminated copy in raw
    // memory (malloc; the caller frees them with ExtPtrArray::freeAll). No line is longer than
    // maxLength bytes; a line breaks after the last blank, tab, CR or LF that fits (the break
    // byte stays at its end), and a word longer than maxLength is cut. A null text, a null array
    // or a maxLength below 1 does nothing.
    static void wordWrap(const char* text, int maxLength, ExtPtrArray* lines);
};

} // namespace varnock
