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

} // namespace varnock_test
