#pragma once
// Automation strings (BSTR): a length-prefixed UTF-16 block as the managed boundary and the
// automation calls exchange it. The pointer addresses the first code unit; the four bytes before
// it hold the byte length of the text (not counting the terminator), and a zero unit follows the
// text. Blocks come from malloc and are freed with sysFreeString.

#include <varnock/platform/Types.h>

namespace varnock {

using BSTR = char16_t*;

// A new block holding n units copied from text (zeros when text is null), then the terminator.
// Null when n is too large or memory cannot be had.
BSTR sysAllocStringLen(const char16_t* text, u32 n);
// A new block holding text up to its first zero unit; null text gives null.
BSTR sysAllocString(const char16_t* text);
// Frees a block from sysAllocStringLen; null does nothing.
void sysFreeString(BSTR s);
// The byte length stored in the prefix; 0 for null.
u32 sysStringByteLen(const char16_t* s);
// The number of code units (byte length / 2); 0 for null.
u32 sysStringLen(const char16_t* s);

} // namespace varnock
