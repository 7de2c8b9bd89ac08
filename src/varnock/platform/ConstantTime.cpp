/*
 * Answers zero length itself, so CRYPTO_memcmp sees only nonempty ranges.
 */
#include <varnock/platform/ConstantTime.h>

#include <openssl/crypto.h>

namespace varnock {

bool constantTimeEquals(const void* a, const void* b, size_t n)
{
    return n == 0 || CRYPTO_memcmp(a, b, n) == 0;
}

} // namespace varnock
