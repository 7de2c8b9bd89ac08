#pragma once
// MultiByteForms: the byte structure of the double-byte pages, which bytes lead a character and
// which may follow a lead, independent of which characters a table defines.
//
// A reader that meets a code its table lacks must know how many bytes that code occupies, or it
// reads the rest of the code as the next character and loses or invents the characters after it.
// So an undefined code is one unconvertible character of the length its form gives, under every
// error action: a lead with a byte that may follow it is one character of two bytes, and in
// EUC-JP the lead 0x8F opens a three-byte code (JIS X 0212) and 0x8E a two-byte one (half-width
// katakana). A lead whose next byte cannot follow it, and any byte that is no lead, is one
// character of one byte; the byte after it is read again.
//
// Johab (1361) and Mac Japanese (10001) keep the byte alone: the byte after an undefined lead is
// read again, so that a good character there is kept. The ISO-2022 readers mark a character they
// cannot carry as the pair FF FF, which is one character whatever the page.

#include <varnock/platform/Types.h>

namespace varnock {

class MultiByteForms {
public:
    // The length (1 to 3, at most remaining) of the code that starts at p in the page's form.
    static u32 codeLength(int codePage, const u8* p, u32 remaining);
    // Whether the code at p, of which remaining bytes are there before the end of the data, may
    // be the cut-off beginning of a longer code (tableLead: the page's table has codes of two
    // bytes that start with p[0]).
    static bool mayContinue(int codePage, bool tableLead, const u8* p, u32 remaining);
};

} // namespace varnock
