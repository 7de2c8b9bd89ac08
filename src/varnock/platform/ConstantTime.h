#pragma once
// Comparison of secrets in constant time: authentication codes, password verifiers, MACs. The
// time taken depends only on the length, never on where the bytes first differ, so a peer that
// can time the answers learns nothing about how much of a forged value was right. Behind it is
// the C library of the cryptography services (CRYPTO_memcmp).

#include <varnock/platform/Types.h>

namespace varnock {

// Whether the n bytes at a and at b are equal; true for n 0. Every byte is looked at.
bool constantTimeEquals(const void* a, const void* b, size_t n);

} // namespace varnock
