#pragma once
// XmlName: the Name production of XML 1.0 (fifth edition), for names an application gives
// (tags and attribute names), and for the names the serializer writes, so that what it writes
// is well-formed.

#include <varnock/platform/Types.h>
#include <varnock/xml/XmlWriter.h>

#include <string>

namespace varnock {
namespace xmlname {

// The n bytes made into a Name, for a name the lenient parser took that XML cannot carry ("1a",
// "a&b"): every character that may not stand where it is becomes '_', and a first character that
// may only follow (a digit, '-', '.') gets a '_' before it; a byte outside well-formed UTF-8 is a
// character of its own. A Name comes back unchanged; nothing gives "_".
std::string repairedName(const char* text, u32 n);

namespace detail {

// Whether the byte may start a Name, and may stand in one, as far as one byte tells: ASCII only
// (a byte at or above 0x80 needs the whole character, see isNameFull).
struct NameBytes {
    bool start[256] = {};
    bool inside[256] = {};
    constexpr NameBytes()
    {
        for (int c = 0; c < 128; ++c) {
            start[c] = c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            inside[c] = start[c] || c == '-' || c == '.' || (c >= '0' && c <= '9');
        }
    }
};

inline constexpr NameBytes kNameBytes;

bool isNameFull(const char* text, u32 n);
void writeRepairedName(XmlWriter& out, const char* text, u32 n);

} // namespace detail

// Whether the n bytes are valid UTF-8 forming an XML Name: a NameStartChar (letters of the
// allowed ranges, '_' or ':') followed by NameChars (those, digits, '-', '.', U+00B7 and the
// combining ranges). The serializer asks this of every name it writes, so the common ASCII name
// is judged here, one table lookup a byte, and only other names go through the full test.
inline bool isName(const char* text, u32 n)
{
    if (text == nullptr || n == 0) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (!detail::kNameBytes.start[p[0]]) return detail::isNameFull(text, n);
    for (u32 i = 1; i < n; ++i)
        if (!detail::kNameBytes.inside[p[i]]) return detail::isNameFull(text, n);
    return true;
}

// Writes the name as it stands when it is a Name, else repaired.
inline void writeName(XmlWriter& out, const char* text, u32 n)
{
    if (isName(text, n))
        out.put(text, n);
    else
        detail::writeRepairedName(out, text, n);
}

} // namespace xmlname
} // namespace varnock
