// MD5 and HMAC-MD5 over arbitrary data fed in fuzzer-chosen pieces, beside OpenSSL as the
// independent peer: piece boundaries anywhere (inside a block, at block ends, empty pieces) must
// not change the digest, and keys of any length (beyond a block they are hashed) must agree.

#include <varnock/foundation/HmacMD5.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t keyLength = data[0] % 130 < size - 1 ? data[0] % 130 : size - 1;
    const u8* key = data + 1;
    const u8* msg = data + 1 + keyLength;
    const size_t n = size - 1 - keyLength;

    u8 expect[16];
    unsigned expectLength = 0;
    EVP_Digest(msg, n, expect, &expectLength, EVP_md5(), nullptr);

    u8 oneShot[16];
    HmacMD5::md5(msg, n, oneShot);
    if (std::memcmp(oneShot, expect, 16) != 0) std::abort();

    Md5Context ctx;
    HmacMD5::md5Init(&ctx);
    size_t done = 0;
    unsigned step = data[0];
    while (done < n) {
        size_t piece = step % 97 < n - done ? step % 97 : n - done;
        HmacMD5::md5Update(&ctx, msg + done, static_cast<u32>(piece));
        done += piece;
        step = step * 5 + 3;
    }
    u8 pieced[16];
    HmacMD5::md5Final(pieced, &ctx);
    if (std::memcmp(pieced, expect, 16) != 0) std::abort();

    u8 mac[16], macExpect[16];
    unsigned macLength = 0;
    HmacMD5::computeHmac(msg, static_cast<u32>(n), key, static_cast<int>(keyLength), mac);
    HMAC(EVP_md5(), key, static_cast<int>(keyLength), msg, n, macExpect, &macLength);
    if (std::memcmp(mac, macExpect, 16) != 0) std::abort();
    return 0;
}
