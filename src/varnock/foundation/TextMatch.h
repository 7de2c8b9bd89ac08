#pragma once
// Case-insensitive substring search and whole-text wildcard matching on NUL-terminated 8-bit
// text, shared by the whole library (cache URL tests, file-name patterns, expressions). Only
// ASCII letters fold; bytes 128-255 always compare as they are. No state.

#include <cstddef>

namespace varnock {

// c - 32 for 'a'..'z', otherwise the byte as a signed char.
int toUpperAscii(char c);

// First occurrence of needle in haystack, ignoring ASCII letter case; null when either is null
// or empty, or when there is none.
const char* stristr(const char* haystack, const char* needle);
char* stristr(char* haystack, const char* needle);

// Whether the whole text matches the pattern, where '*' matches any run of bytes (the empty run
// too) and every other byte matches itself ('?' included); letters with or without regard to
// case. A null text or pattern gives false.
bool wildcardMatch(const char* text, const char* pattern, bool caseSensitive);

// First occurrence of the m needle bytes in the n bytes of haystack (NUL bytes allowed); null
// when there is none or m is 0.
const void* findBytes(const void* haystack, size_t n, const void* needle, size_t m);

// Whether text begins with prefix / equals other, ignoring ASCII letter case (null is false).
bool startsWithNoCase(const char* text, const char* prefix);
bool equalsNoCase(const char* text, const char* other);

} // namespace varnock
