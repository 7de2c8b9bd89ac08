#include <varnock/foundation/VarnockUrl.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>

#include <cstring>

namespace varnock {

namespace {

// Output is collected in a small block and handed on in pieces, so a long input costs one
// append per block rather than one per byte.
constexpr unsigned kChunk = 768;

inline bool isAsciiAlnum(u8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline int hexValue(u8 c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

void VarnockUrl::urlEncodeBytes(const DataBuffer& in, StringBuffer& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    const u8* bytes = in.getData2();
    const u32 n = in.getSize();
    char chunk[kChunk];
    unsigned used = 0;
    for (u32 i = 0; i < n; ++i) {
        if (used + 3 > kChunk) {
            out.appendN(chunk, static_cast<int>(used));
            used = 0;
        }
        const u8 c = bytes[i];
        if (isAsciiAlnum(c)) {
            chunk[used++] = static_cast<char>(c);
        } else if (c == ' ') {
            chunk[used++] = '+';
        } else {
            chunk[used++] = '%';
            chunk[used++] = kHex[c >> 4];
            chunk[used++] = kHex[c & 0x0F];
        }
    }
    out.appendN(chunk, static_cast<int>(used));
}

void VarnockUrl::urlDecodeToBytes(const StringBuffer& in, DataBuffer& out)
{
    const u8* text = reinterpret_cast<const u8*>(in.getString());
    const u32 n = in.getSize();
    u8 chunk[kChunk];
    unsigned used = 0;
    for (u32 i = 0; i < n; ++i) {
        if (used == kChunk) {
            out.append(chunk, used);
            used = 0;
        }
        const u8 c = text[i];
        if (c == '+') {
            chunk[used++] = ' ';
        } else if (c == '%') {
            if (n - i < 3) break;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                // Not an escape: keep the '%' and read on from the next byte.
                chunk[used++] = c;
                continue;
            }
            chunk[used++] = static_cast<u8>(high << 4 | low);
            i += 2;
        } else {
            chunk[used++] = c;
        }
    }
    out.append(chunk, used);
}

bool VarnockUrl::getUrlHost(const char* url, StringBuffer& host)
{
    host.clear();
    if (!url) return false;
    StringBuffer text(url);
    text.replaceChar('\\', '/');
    static const char* const kSchemes[] = {"http://", "https://", "file:///", "ftp://"};
    const char* start = text.getString();
    for (const char* scheme : kSchemes) {
        if (startsWithNoCase(start, scheme)) {
            start += strlen(scheme);
            break;
        }
    }
    // The authority ends where the path, the query or the fragment begins; user information is
    // whatever precedes the last '@' inside it.
    const char* end = start;
    while (*end && *end != '/' && *end != '?' && *end != '#')
        ++end;
    for (const char* p = end; p > start; --p) {
        if (p[-1] == '@') {
            start = p;
            break;
        }
    }
    const char* stop = start;
    while (stop < end && !strchr(":%&?=# \t", *stop))
        ++stop;
    host.appendN(start, static_cast<int>(stop - start));
    host.toLowerCaseAscii();
    return true;
}

} // namespace varnock
