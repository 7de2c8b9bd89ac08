#include <varnock/foundation/TextMatch.h>

#include <cstddef>
#include <cstring>

namespace varnock {

namespace {

inline unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool bytesEqual(const char* a, const char* b, size_t n, bool caseSensitive)
{
    if (caseSensitive) return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (foldAscii(static_cast<unsigned char>(a[i])) !=
            foldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// First position at or after text where the n-byte part occurs, searching no further than end.
const char* findPart(const char* text, const char* end, const char* part, size_t n,
                     bool caseSensitive)
{
    for (const char* p = text; static_cast<size_t>(end - p) >= n; ++p) {
        if (bytesEqual(p, part, n, caseSensitive)) return p;
    }
    return nullptr;
}

} // namespace

int toUpperAscii(char c)
{
    if (c >= 'a' && c <= 'z') return c - 32;
    return static_cast<signed char>(c);
}

const char* stristr(const char* haystack, const char* needle)
{
    if (!haystack || !needle || !*haystack || !*needle) return nullptr;
    for (const char* start = haystack; *start; ++start) {
        const char* h = start;
        const char* n = needle;
        while (*h && *n && toUpperAscii(*h) == toUpperAscii(*n)) {
            ++h;
            ++n;
        }
        if (!*n) return start;
        if (!*h) return nullptr;
    }
    return nullptr;
}

char* stristr(char* haystack, const char* needle)
{
    return const_cast<char*>(stristr(static_cast<const char*>(haystack), needle));
}

// The parts between stars are taken greedily at their first occurrence. With '*' as the only
// wildcard this never loses a match: taking a later occurrence of a part leaves a shorter rest,
// which cannot match anything the longer rest could not.
bool wildcardMatch(const char* text, const char* pattern, bool caseSensitive)
{
    if (!text || !pattern) return false;
    const char* textEnd = text + std::strlen(text);
    const char* patEnd = pattern + std::strlen(pattern);

    const char* star = std::strchr(pattern, '*');
    if (!star) {
        const size_t n = static_cast<size_t>(patEnd - pattern);
        return static_cast<size_t>(textEnd - text) == n &&
               bytesEqual(text, pattern, n, caseSensitive);
    }

    // Leading part: must begin the text.
    const size_t headLen = static_cast<size_t>(star - pattern);
    if (static_cast<size_t>(textEnd - text) < headLen ||
        !bytesEqual(text, pattern, headLen, caseSensitive))
        return false;
    const char* pos = text + headLen;
    const char* p = star;

    for (;;) {
        while (p < patEnd && *p == '*')
            ++p;
        if (p == patEnd) return true; // the pattern ends with '*': any rest is accepted
        const char* nextStar = std::strchr(p, '*');
        if (!nextStar) {
            // Trailing part: must end the remaining text.
            const size_t n = static_cast<size_t>(patEnd - p);
            if (static_cast<size_t>(textEnd - pos) < n) return false;
            return bytesEqual(textEnd - n, p, n, caseSensitive);
        }
        const size_t n = static_cast<size_t>(nextStar - p);
        const char* found = findPart(pos, textEnd, p, n, caseSensitive);
        if (!found) return false;
        pos = found + n;
        p = nextStar;
    }
}

const void* findBytes(const void* haystack, size_t n, const void* needle, size_t m)
{
    if (!haystack || !needle || m == 0 || m > n) return nullptr;
    const unsigned char* h = static_cast<const unsigned char*>(haystack);
    const unsigned char* e = static_cast<const unsigned char*>(needle);
    const unsigned char* last = h + (n - m);
    for (const unsigned char* p = h; p <= last;) {
        p = static_cast<const unsigned char*>(memchr(p, e[0], static_cast<size_t>(last - p) + 1));
        if (!p) return nullptr;
        if (memcmp(p, e, m) == 0) return p;
        ++p;
    }
    return nullptr;
}

bool startsWithNoCase(const char* text, const char* prefix)
{
    if (!text || !prefix) return false;
    for (; *prefix; ++text, ++prefix)
        if (toUpperAscii(*text) != toUpperAscii(*prefix)) return false;
    return true;
}

bool equalsNoCase(const char* text, const char* other)
{
    if (!text || !other) return false;
    for (; *text && *other; ++text, ++other)
        if (toUpperAscii(*text) != toUpperAscii(*other)) return false;
    return *text == *other;
}

} // namespace varnock
