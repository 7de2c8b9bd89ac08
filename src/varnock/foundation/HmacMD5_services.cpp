/*
 * Forwards untyped memory to the byte overload; the casts stop it calling itself.
 */
#include <varnock/foundation/HmacMD5.h>

namespace varnock {

void HmacMD5::computeHmac(const void* data, u32 n, const void* key, int keyLength, u8 out[16])
{
    computeHmac(static_cast<const u8*>(data), n, static_cast<const u8*>(key), keyLength, out);
}

} // namespace varnock
