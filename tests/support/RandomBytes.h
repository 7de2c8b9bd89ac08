#pragma once
// Pseudo-random test data that is the same on every run for the same seed.

#include <varnock/platform/Types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace varnock_test {

// n bytes, each the low byte of the next output of std::mt19937 seeded with seed.
std::string randomText(size_t n, varnock::u32 seed);
std::vector<varnock::u8> randomBytes(size_t n, varnock::u32 seed);
// n bytes of the letters a-h, blanks and line feeds from a linear congruential sequence: text
// that deflate compresses, but not trivially.
std::string compressibleText(size_t n, unsigned seed);

} // namespace varnock_test
