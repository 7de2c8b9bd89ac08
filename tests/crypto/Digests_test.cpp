// The digests: FIPS 180 vectors for SHA-1, SHA-384 and SHA-512 (values as Python's hashlib gives
// them), HAVAL reference values for every output length (3 passes, the only pass count the system
// has; values from PHP's independent HAVAL, which also gives the published ones), RFC 1319 for MD2
// through the platform's digest service, both implementations of the SHA compressions against each
// other, and pieces fed at every split point against one call.

#include <varnock/crypto/Hashing.h>
#include <varnock/crypto/Haval.h>
#include <varnock/crypto/Sha1.h>
#include <varnock/crypto/Sha2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/LogText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// 56 bytes, or 448 bits: with the marker and the 8-byte length that makes 65, one more than a
// SHA-1 block holds, so padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits, do the same for SHA-384 and SHA-512: 112 plus 1 and 16 is 129, one over
// their 128-byte block.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjk"
    "lmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

struct ShaCase {
    std::string message;
    const char* sha1;
    const char* sha384;
    const char* sha512;
};

// The last row, a million bytes, runs through many blocks in a single call.
const ShaCase kShaCases[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
     "25a7",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
     "ebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898"
     "b95b",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877e"
     "ec2f63b931bd47417a81a538327af927da3e"},
    {k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8"
     "452b",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea5778"
     "9ca031ad85c7a71dd70354ec631238ca3445"},
    {k896, "a49b2446a02c645bf419f995b67091253a04a259",
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa9174"
     "6039",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5"
     "433ac7d329eeb6dd26545e96e55b874be909"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d"
     "8985",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577"
     "c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

// The pointer refers into the string and is valid only while that string lives and stays
// unchanged.
const u8* bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

std::string sha1Hex(const std::string& m)
{
    u8 out[20];
    sha1Digest(m.data(), m.size(), out);
    return hexDigits(out, 20);
}

// The digest of m when it is fed in two pieces cut at split.
std::string sha1Split(const std::string& m, size_t split)
{
    // The context has to be begun before the first piece and ended once after the last. split must
    // not exceed m.size(), or the length of the second piece would wrap round to a huge value. A
    // split equal to the size makes the second piece empty.
    Sha1Context ctx;
    sha1Begin(ctx);
    sha1Hash(bytes(m), u32(split), ctx);
    sha1Hash(bytes(m) + split, u32(m.size() - split), ctx);
    u8 out[20];
    sha1End(out, ctx);
    return hexDigits(out, 20);
}

std::string sha2Split(Sha2::Variant v, const std::string& m, size_t split)
{
    Sha2 engine(v);
    engine.update(bytes(m), u32(split));
    engine.update(bytes(m) + split, u32(m.size() - split));
    // Sized for SHA-512; SHA-384 yields 48 bytes, and digestSize limits what is printed.
    u8 out[64];
    engine.finalize(out);
    return hexDigits(out, engine.digestSize());
}

// The portable version is put first because the comparison takes entry 0 as its reference. The
// hardware version is a null pointer where it is not available, and is then left out.
std::vector<const Sha1Compressor*> sha1Implementations()
{
    std::vector<const Sha1Compressor*> all{&sha1Portable()};
    if (sha1Hardware()) all.push_back(sha1Hardware());
    return all;
}

std::vector<const Sha512Compressor*> sha512Implementations()
{
    std::vector<const Sha512Compressor*> all{&sha512Portable()};
    if (sha512Hardware()) all.push_back(sha512Hardware());
    return all;
}

} // namespace

TEST(Digests, Fips180Vectors)
{
    for (const ShaCase& c : kShaCases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(sha1Hex(c.message), c.sha1);
        const DataBuffer in = bufferOf(c.message);
        // The first buffer starts with content and the second one empty, so both starting points
        // are covered.
        DataBuffer d384 = bufferOf("prefix"), d512;
        sha384Digest(in, d384);
        sha512Digest(in, d512);
        // The digests are appended after what the buffer held.
        EXPECT_EQ(hexDigits(bytesOf(d384)), hexDigits("prefix") + c.sha384);
        EXPECT_EQ(hexDigits(bytesOf(d512)), c.sha512);
    }
}

TEST(Digests, ShaCompressionImplementationsAgree)
{
    // Enough for the largest count, 41 blocks of 128 bytes for SHA-512. SHA-1 blocks have 64
    // bytes, so it reads only the first half.
    const std::vector<u8> data = randomBytes(128 * 41, 77);
    // Odd and even counts, some of them multiples of 4 or 8 and others not, so code that takes
    // several blocks at a time also meets a remainder.
    for (size_t blocks : {1, 2, 3, 4, 5, 8, 9, 13, 41}) {
        std::vector<std::vector<u32>> sha1States;
        for (const Sha1Compressor* c : sha1Implementations()) {
            // Any starting state will do, since the implementations are compared with each other
            // and not with published digests. compress updates the state in place, so each one
            // gets a fresh copy of the same values.
            std::vector<u32> state{1, 2, 3, 4, 5};
            c->compress(state.data(), data.data(), blocks);
            sha1States.push_back(state);
        }
        std::vector<std::vector<u64>> sha512States;
        for (const Sha512Compressor* c : sha512Implementations()) {
            std::vector<u64> state{1, 2, 3, 4, 5, 6, 7, 8};
            c->compress(state.data(), data.data(), blocks);
            sha512States.push_back(state);
        }
        // Begins at 1 because entry 0 is the reference. With only the portable version present,
        // the loop has nothing to compare.
        for (size_t i = 1; i < sha1States.size(); ++i)
            EXPECT_EQ(sha1States[i], sha1States[0]) << sha1Implementations()[i]->name << blocks;
        for (size_t i = 1; i < sha512States.size(); ++i)
            EXPECT_EQ(sha512States[i], sha512States[0])
                << sha512Implementations()[i]->name << blocks;
    }
}

TEST(Digests, PiecesAtEverySplitPointGiveTheOneCallDigest)
{
    const std::string m = randomText(300, 12);
    const std::string whole1 = sha1Hex(m);
    // A split of 0 feeds an empty piece and then the whole message, so an empty update must not
    // change the digest.
    const std::string whole384 = sha2Split(Sha2::SHA384, m, 0);
    const std::string whole512 = sha2Split(Sha2::SHA512, m, 0);
    // Runs up to and including the full size, where the second piece is empty. The 300 bytes cover
    // more than two SHA-512 blocks, so cuts fall before, on and after block boundaries.
    for (size_t split = 1; split <= m.size(); ++split) {
        ASSERT_EQ(sha1Split(m, split), whole1) << split;
        ASSERT_EQ(sha2Split(Sha2::SHA384, m, split), whole384) << split;
        ASSERT_EQ(sha2Split(Sha2::SHA512, m, split), whole512) << split;
    }
    // finalize starts the engine again: a second message is hashed on its own.
    Sha2 engine;
    u8 first[64], second[64];
    // Ten bytes leave a partly filled block. If finalize kept it or the old state, the second
    // digest would not be that of the 300 bytes alone. The result is compared with SHA-512, which
    // is therefore the default variant.
    engine.update(bytes(m), 10);
    engine.finalize(first);
    engine.update(bytes(m), u32(m.size()));
    engine.finalize(second);
    EXPECT_EQ(hexDigits(second, 64), whole512);
}

TEST(Digests, HavalReferenceValuesForEveryOutputLength)
{
    const struct {
        std::string message;
        const char* digests[5];
    } cases[] = {
        {"",
         {"c68f39913f901f3ddf44c707357a7d70", "d353c3ae22a25401d257643836d7231a9a95f953",
          "e9c48d7903eaf2a91c5b350151efcb175c0fc82de2289a4e",
          "c5aae9d47bffcaaf84a8c6e7ccacd60a0dd1932be7b1a192b9214b6d",
          "4f6938531f0bc8991f62da7bbd6f7de3fad44562b8c6f4ebf146d5b4e46f7c17"}},
        {"abc",
         {"9e40ed883fb63e985d299b40cda2b8f2", "b21e876c4d391e2a897661149d83576b5530a089",
          "a7b14c9ef3092319b0e75e3b20b957d180bf20745629e8de",
          "5bc955220ba2346a948d2848eca37bdd5eca6ecca7b594bd32923fab",
          "8699f1e3384d05b2a84b032693e2b6f46df85a13a50d93808d6874bb8fb9e86c"}},
        // 117 bytes leave room for the tail in the last block; 118 need another block.
        {std::string(117, 'x'),
         {"30ca8cf5fb4c7e2dda40f6fb1f84e66a", "d3d459befcb0e0ff74eabcc1e37e2c073f2fe8f9",
          "328be543409a2c2ee90c2244861e41fbd2803c9cdc806a9a",
          "da6c9515d537026fd8aee2f86d7a4a4cb0d22a6e680b5d12f7fbc524",
          "a649346d0e3ff6a5de8a384374981bc7e758339329f7a539039837d1c00bc8f7"}},
        {std::string(118, 'x'),
         {"05ba6f99b97a74e1b119bac1aacb3b76", "d4093b1abc8adf4e86a12274231d619c867fddf7",
          "4d1a1072adbe4660eb4cb1ee7f41e2bdad8a07de0e417b8b",
          "0253539aa6f5e5d0295a37e111ad57b84db8b7b42950fe820ea17345",
          "c881d3927b30678c9c93ce4e90cdbf4774fdaaeb7340ff710db7e9894384ec47"}},
        {"The quick brown fox jumps over the lazy dog",
         {"713502673d67e5fa557629a71d331945", "b338ac397e8bccadcccd96549cadd4882d834107",
          "58e6ced002e311172483d434ba738ad033e7fa950e431503",
          "e1d5792306f56b22419662b06d1885a66dca3eba01f53274c89aeaeb",
          "9446028f42b3768a41bd873ca69b0c006341d986613567f39eb61f96ca683300"}},
    };
    // Same order as the five digests in each row; the index i links the two.
    const int lengths[5] = {128, 160, 192, 224, 256};
    for (const auto& c : cases)
        for (int i = 0; i < 5; ++i) {
            Haval h;
            // The length has to be set before hashData, as it determines the digest itself: the
            // shorter values in the table are not prefixes of the longer ones.
            ASSERT_TRUE(h.setOutputBits(lengths[i]));
            u8 out[32];
            h.hashData(c.message.data(), u32(c.message.size()), out);
            EXPECT_EQ(hexDigits(out, size_t(lengths[i] / 8)), c.digests[i])
                << c.message.size() << " bytes, " << lengths[i] << " bits";
        }
}

TEST(Digests, HavalOutputLengthsAreOnlyTheFivePublishedOnes)
{
    Haval h;
    EXPECT_EQ(h.getOutputBits(), 256);
    // A rejected length returns false and leaves the earlier setting in place, so 256 is still
    // reported afterwards. 200 is a whole number of bytes and is refused all the same.
    for (int bits : {0, 127, 200, 257, -128})
        EXPECT_FALSE(h.setOutputBits(bits)) << bits;
    EXPECT_EQ(h.getOutputBits(), 256);
    // The result is the largest output length that does not exceed the key length, with 128 as the
    // floor: 255 gives 224, 200 gives 192, 159 gives 128, and zero or a negative length also gives
    // 128.
    const struct {
        int keyBits;
        int outputBits;
    } rule[] = {{1000, 256}, {256, 256}, {255, 224}, {224, 224}, {223, 192}, {200, 192},
                {192, 192},  {191, 160}, {160, 160}, {159, 128}, {0, 128},   {-1, 128}};
    for (const auto& r : rule)
        EXPECT_EQ(Haval::outputBitsForKeyLength(r.keyBits), r.outputBits) << r.keyBits;
}

TEST(Digests, PlatformServiceDigestsSha1AndMd2)
{
    const struct {
        std::string message;
        const char* md2;
    } rfc1319[] = {
        {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "da33def2a42df13975352846c30338cd"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "d5976f79d83d3a0dc9806c3c66f3efd8"},
    };
    Logger log;
    for (const auto& c : rfc1319) {
        // The old content must disappear: these functions replace what the buffer held, whereas
        // sha384Digest appends to it. The SHA-1 call below reuses the buffer while it still holds
        // the MD2 digest.
        DataBuffer out = bufferOf("old");
        ASSERT_TRUE(Hashing::md2Digest(bufferOf(c.message), out, log)) << textLogOf(log);
        EXPECT_EQ(hexDigits(bytesOf(out)), c.md2) << c.message;
        ASSERT_TRUE(Hashing::sha1Digest(bufferOf(c.message), out, log)) << textLogOf(log);
        // SHA-1 has no column of its own here; the expected value comes from sha1Digest, which the
        // FIPS vectors check separately.
        EXPECT_EQ(hexDigits(bytesOf(out)), sha1Hex(c.message)) << c.message;
    }
}

TEST(Digests, PlatformServiceHashesTheEmptyMessage)
{
    // FIPS 180-4 (SHA-1, SHA-256) and RFC 1319 (MD2) digests of the empty message.
    const struct {
        // The three functions share one signature, so a pointer to each lets a single loop run
        // them all.
        bool (*digest)(const DataBuffer&, DataBuffer&, LogBase&);
        const char* hex;
    } cases[] = {
        {Hashing::sha1Digest, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {Hashing::sha256Digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Hashing::md2Digest, "8350e5a3e24c153df2275c9f80692773"},
    };
    for (const auto& c : cases) {
        Logger log;
        DataBuffer out = bufferOf("old");
        // An empty buffer is a valid message: the call has to return true and deliver a digest,
        // not treat the missing data as an error.
        ASSERT_TRUE(c.digest(DataBuffer(), out, log)) << textLogOf(log);
        EXPECT_EQ(hexDigits(bytesOf(out)), c.hex);
    }
}
