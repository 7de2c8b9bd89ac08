// Blowfish: the published test vectors in this system's byte order (each 4-byte half reversed,
// since blocks are read as little-endian words), the variable-length key vectors, and the
// key-length rule.

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/CipherBlockBuffer.h>
#include <varnock/crypto/CryptHeader.h>

#include "support/BufferText.h"
#include "support/CipherPeer.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string cipherBlock(bool decrypt, const std::string& key, int keyBits, const std::string& in8)
{
    BlowFish bf;
    bf.setKeyLength(keyBits);
    bf.setKey(bufferOf(key));
    CipherBlockBuffer in, out;
    in.allocate(16);
    std::memcpy(in.getData(), reverseHalves(in8).data(), 8);
    in.setLength(8);
    EXPECT_TRUE(decrypt ? bf.decryptBlock(in, out) : bf.encryptBlock(in, out));
    return reverseHalves(std::string(reinterpret_cast<const char*>(out.getData()), 8));
}

} // namespace

TEST(BlowFish, PublishedVectorsInThisByteOrder)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
        {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
        {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
        {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
        {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
    };
    for (const auto& c : cases) {
        const std::string key = bytesFromHex(c.key);
        EXPECT_EQ(hexDigits(cipherBlock(false, key, 64, bytesFromHex(c.plain))), c.cipher) << c.key;
        EXPECT_EQ(hexDigits(cipherBlock(true, key, 64, bytesFromHex(c.cipher))), c.plain) << c.key;
    }
}

TEST(BlowFish, VariableLengthKeyVectors)
{
    // The key cut to 5..24 bytes (40..192 bits) and repeated cyclically across the subkeys.
    const std::string key = bytesFromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
    const std::string plain = bytesFromHex("fedcba9876543210");
    const char* expected[] = {
        "b39e44481bdb1e6e", "9457aa83b1928c0d", "8bb77032f960629d", "e87a244e2cc85e82",
        "15750e7a4f4ec577", "122ba70b3ab64ae0", "3a833c9affc537f6", "9409da87a90f6bf2",
        "884f80625060b8b4", "1f85031c19e11968", "79d9373a714ca34f", "93142887ee3be15c",
        "03429e838ce2d14b", "a4299e27469ff67b", "afd5aed1c1bc96a8", "10851c0e3858da9f",
        "e6f51ed79b9db21f", "64a6e14afd36b46f", "80c7d7d45a5479ad", "05044b62fa52d080"};
    for (int n = 5; n <= 24; ++n)
        EXPECT_EQ(hexDigits(cipherBlock(false, key, 8 * n, plain)), expected[n - 5]) << n;
}

TEST(BlowFish, KeyLengthRule)
{
    const struct {
        int bits;
        int expected;
    } cases[] = {{41, 40}, {100, 96}, {500, 448}, {448, 448}, {0, 40}, {-8, 40}, {39, 40}};
    for (const auto& c : cases) {
        BlowFish bf;
        bf.setKeyLength(c.bits);
        EXPECT_EQ(bf.getKeyLength(), c.expected) << c.bits;
    }
    EXPECT_EQ(BlowFish().getKeyLength(), 128);
    BlowFish bf;
    bf.setKeyLength(72);
    CryptHeader header;
    bf.writeHeader(header);
    EXPECT_EQ(header.algorithm, CryptHeader::ALGORITHM_BLOWFISH);
    EXPECT_EQ(header.keyLength, 72u);
    header.keyLength = 1000;
    bf.readHeader(header);
    EXPECT_EQ(bf.getKeyLength(), 448);
}

TEST(BlowFish, AlwaysEcbWhateverModeIsAsked)
{
    const std::string block = randomText(8, 4);
    const std::string data = block + block + randomText(1, 5);
    auto encrypt = [&](bool askCbc) {
        BlowFish bf;
        bf.setPassword("mode");
        EXPECT_TRUE(askCbc ? bf.setModeCbc() : bf.setModeEcb());
        EXPECT_TRUE(bf.setModeOther1());
        DataBuffer in = bufferOf(data);
        return bytesOf(*bf.encryptBuffer(in));
    };
    const std::string out = encrypt(true);
    EXPECT_EQ(out.size(), 32u);
    EXPECT_EQ(out, encrypt(false));
    // Equal aligned plaintext blocks give equal ciphertext blocks: no chaining.
    EXPECT_EQ(out.substr(0, 8), out.substr(8, 8));
}
