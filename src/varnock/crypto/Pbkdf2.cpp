#include <varnock/crypto/Pbkdf2.h>

#include <varnock/crypto/ByteOrder.h>
#include <varnock/crypto/HmacSha1.h>

#include <cstring>
#include <string.h>

namespace varnock {

namespace {

// HMAC of a message under a key already made final: the keyed context is copied, not redone.
void macWithKeyed(const HmacSha1Context& keyed, const u8* a, u32 aLength, const u8* b, u32 bLength,
                  u8 out[HMAC_SHA1_SIZE])
{
    Sha1Context inner = keyed.inner;
    sha1Hash(a, aLength, inner);
    if (bLength > 0) sha1Hash(b, bLength, inner);
    u8 digest[SHA1_DIGEST_SIZE];
    sha1End(digest, inner);
    Sha1Context outer = keyed.outer;
    sha1Hash(digest, SHA1_DIGEST_SIZE, outer);
    sha1End(out, outer);
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(&inner, sizeof inner);
    explicit_bzero(&outer, sizeof outer);
}

} // namespace

void pbkdf2HmacSha1(const u8* password, u32 passwordLength, const u8* salt, u32 saltLength,
                    u32 iterations, u8* out, u32 outLength)
{
    if (out == nullptr || outLength == 0) return;
    if (iterations == 0) iterations = 1;
    HmacSha1Context keyed;
    hmacSha1Begin(keyed);
    hmacSha1Key(password, passwordLength, keyed);
    hmacSha1FinishKey(keyed);

    u32 blockIndex = 1;
    for (u32 done = 0; done < outLength; ++blockIndex) {
        u8 index[4];
        storeBe32(index, blockIndex);
        u8 u[HMAC_SHA1_SIZE];
        u8 t[HMAC_SHA1_SIZE];
        macWithKeyed(keyed, salt, saltLength, index, sizeof index, u);
        std::memcpy(t, u, sizeof t);
        for (u32 j = 1; j < iterations; ++j) {
            macWithKeyed(keyed, u, sizeof u, nullptr, 0, u);
            for (u32 k = 0; k < HMAC_SHA1_SIZE; ++k)
                t[k] ^= u[k];
        }
        const u32 take = outLength - done < HMAC_SHA1_SIZE ? outLength - done : HMAC_SHA1_SIZE;
        std::memcpy(out + done, t, take);
        done += take;
        explicit_bzero(u, sizeof u);
        explicit_bzero(t, sizeof t);
    }
    explicit_bzero(&keyed, sizeof keyed);
}

} // namespace varnock
