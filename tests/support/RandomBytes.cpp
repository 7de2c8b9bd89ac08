/*
 * Fills buffers from a generator seeded only by the arguments, so a failing case can be repeated
 * exactly.
 */
#include "support/RandomBytes.h"

#include <random>

namespace varnock_test {

std::string randomText(size_t n, varnock::u32 seed)
{
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = char(gen());
    return out;
}

std::vector<varnock::u8> randomBytes(size_t n, varnock::u32 seed)
{
    std::mt19937 gen(seed);
    std::vector<varnock::u8> out(n);
    for (varnock::u8& b : out)
        b = varnock::u8(gen());
    return out;
}

std::string compressibleText(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Seed 0 makes x 1103527590 here, 16838 after the shift, so index 8: the first character
        // is a blank.
        s[i] = char("abcdefgh \n"[(x >> 16) % 10]);
    }
    return s;
}

} // namespace varnock_test
