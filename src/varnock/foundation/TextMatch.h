#pragma once
// Case-insensitive substring search and whole-text wildcard matching on NUL-terminated 8-bit
// text, shared by the whole library (cache URL tests, file-name patterns, expressions). Only
// ASCII letters fold; bytes 128-255 always compare as they are. No state.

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

} // namespace varnock
