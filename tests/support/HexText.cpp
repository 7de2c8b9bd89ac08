/*
 * Turns bytes into pairs of hexadecimal digits, high half first, and back again.
 */
#include "support/HexText.h"

#include <string>

namespace varnock_test {

std::string hexDigits(const void* data, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

std::string hexDigits(const std::string& bytes)
{
    return hexDigits(bytes.data(), bytes.size());
}

std::string hexSpaced(const std::string& bytes, size_t max)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        // As a signed char, byte 0xE9 would be negative and index outside the digits; unsigned, it
        // gives 14 and 9.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

std::string bytesFromHex(const std::string& hex)
{
    std::string out;
    // The bound i + 1 drops a lone last digit, so "414" gives the single byte 0x41. std::stoi
    // throws when a pair does not start with a number.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

} // namespace varnock_test
