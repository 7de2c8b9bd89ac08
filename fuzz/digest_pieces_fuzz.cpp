// SHA-1, SHA-512 and SHA-384 over arbitrary data fed in fuzzer-chosen pieces, beside OpenSSL: piece
// boundaries anywhere must not change the digest, and the portable and the processor-specific
// compressions must agree.

#include <varnock/crypto/Sha1.h>
#include <varnock/crypto/Sha2.h>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 seeds the piece sizes and the rest is the message, so a one-byte input tests the
    // empty message: the loop below never runs and the digests must still match.
    if (size < 1) return 0;
    const u8* msg = data + 1;
    const size_t n = size - 1;

    u8 expect1[20], expect512[64], expect384[48];
    unsigned length = 0;
    EVP_Digest(msg, n, expect1, &length, EVP_sha1(), nullptr);
    EVP_Digest(msg, n, expect512, &length, EVP_sha512(), nullptr);
    EVP_Digest(msg, n, expect384, &length, EVP_sha384(), nullptr);

    Sha1Context ctx;
    sha1Begin(ctx);
    Sha2 s512(Sha2::SHA512), s384(Sha2::SHA384);
    size_t done = 0;
    unsigned step = data[0];
    while (done < n) {
        // A remainder of 0 gives an empty update that leaves done where it was; the loop still
        // ends because step changes on each pass. A first byte of 0 gives pieces of 0, 3, 18, 93
        // and then 46 (468 % 211), with the last one cut to what is left.
        const size_t piece = step % 211 < n - done ? step % 211 : n - done;
        sha1Hash(msg + done, u32(piece), ctx);
        s512.update(msg + done, u32(piece));
        s384.update(msg + done, u32(piece));
        done += piece;
        step = step * 5 + 3;
    }
    u8 got1[20], got512[64], got384[48];
    sha1End(got1, ctx);
    s512.finalize(got512);
    s384.finalize(got384);
    if (std::memcmp(got1, expect1, 20) || std::memcmp(got512, expect512, 64) ||
        std::memcmp(got384, expect384, 48))
        std::abort();

    // Whole 128-byte SHA-512 blocks, each covering two 64-byte SHA-1 blocks: 300 bytes give 2 and
    // 4, and the 44 bytes left over are not compressed here.
    const size_t blocks = n / 128;
    if (blocks && sha1Hardware()) {
        u32 a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 5};
        sha1Portable().compress(a, msg, 2 * blocks);
        sha1Hardware()->compress(b, msg, 2 * blocks);
        if (std::memcmp(a, b, sizeof a)) std::abort();
    }
    if (blocks && sha512Hardware()) {
        u64 a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sha512Portable().compress(a, msg, blocks);
        sha512Hardware()->compress(b, msg, blocks);
        if (std::memcmp(a, b, sizeof a)) std::abort();
    }
    return 0;
}
