// Inputs of 2^28 bytes and more (the limit of an engine that counts bits in a signed 32-bit int)
// are enciphered whole, and correctly: never an empty result reported as success.

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/platform/OpenSslLibrary.h>

#include "support/LogText.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// This is 268435472 bytes, or 2147483776 bits, just above the signed 32-bit maximum of 2147483647.
// It is also a multiple of 16, so padding adds a whole block.
constexpr u32 kSize = (1u << 28) + 16;

// A xorshift generator with a fixed seed gives the same bytes in each run. The seed must not be
// zero, since the state would then stay zero.
std::vector<u8> largeData()
{
    std::vector<u8> data(kSize);
    u32 x = 2463534242u;
    for (u8& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = u8(x);
    }
    return data;
}

} // namespace

TEST(LargeInput, AesBufferOf256MiBMatchesOpenSslAndRoundTrips)
{
    ASSERT_TRUE(ensureOpenSsl());
    const std::vector<u8> data = largeData();
    DataBuffer in;
    ASSERT_TRUE(in.append(data.data(), kSize));
    Rijndael2 aes;
    // No key length is set, so the comparison with AES-256 below also relies on the engine's
    // default being 256 bits.
    aes.setPassword("large");
    std::unique_ptr<DataBuffer> enc = aes.encryptBuffer(in);
    ASSERT_EQ(enc->getSize(), kSize + 16);

    DataBuffer key;
    aes.getKey(key);
    std::vector<u8> theirs(kSize + 32);
    const u8 zeroIv[16] = {};
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex2(ctx, EVP_aes_256_cbc(), key.getData2(), zeroIv, nullptr), 1);
    // OpenSSL takes the length as an `int`. The byte count fits, although the bit count would not.
    ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &n, data.data(), int(kSize)), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, theirs.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(u32(n + tail), enc->getSize());
    EXPECT_EQ(std::memcmp(theirs.data(), enc->getData2(), enc->getSize()), 0);

    std::unique_ptr<DataBuffer> back = aes.decryptBuffer(*enc);
    ASSERT_EQ(back->getSize(), kSize);
    EXPECT_EQ(std::memcmp(back->getData2(), data.data(), kSize), 0);
}

TEST(LargeInput, EasyCryptOf256MiBIsEncipheredNotEmptied)
{
    const std::vector<u8> data = largeData();
    Logger log;
    DataBuffer enc, back;
    ASSERT_TRUE(EasyCrypt::encryptBytes(1, 128, "large", data.data(), kSize, enc, &log))
        << textLogOf(log);
    // The buffer form pads twice, which for whole blocks adds 32 bytes: 268435504 in all.
    EXPECT_EQ(enc.getSize(), 16 * (kSize / 16 + 2));
    ASSERT_TRUE(
        EasyCrypt::decryptBytes(1, 128, "large", enc.getData2(), enc.getSize(), back, &log));
    ASSERT_EQ(back.getSize(), kSize);
    EXPECT_EQ(std::memcmp(back.getData2(), data.data(), kSize), 0);
}
