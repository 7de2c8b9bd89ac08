// Twofish: the designers' known-answer tests (the fixed keys and the iterated table, whose 49th
// entry depends on every step before it), and the object's IV and settings.

#include <varnock/crypto/CipherBlockBuffer.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/crypto/CryptHeader.h>
#include <varnock/crypto/TwoFish.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string encryptEcb(const std::string& key, const std::string& plain)
{
    TwoFish tf;
    // The length has to match the key: under the default of 256 bits a 16-byte key would be
    // extended with zeros and give the answers of another key size.
    tf.setKeyLength(int(key.size() * 8));
    tf.setModeEcb();
    tf.setKey(bufferOf(key));
    CipherBlockBuffer in, out;
    in.allocate(16);
    std::memcpy(in.getData(), plain.data(), 16);
    in.setLength(16);
    // A single block through encryptBlock comes out without padding, so the output can be held
    // against the known answers directly.
    EXPECT_TRUE(tf.encryptBlock(in, out));
    return std::string(reinterpret_cast<const char*>(out.getData()), 16);
}

std::string decryptEcb(const std::string& key, const std::string& cipherText)
{
    TwoFish tf;
    tf.setKeyLength(int(key.size() * 8));
    tf.setModeEcb();
    tf.setKey(bufferOf(key));
    DataBuffer plain;
    // The block was enciphered without padding, so a call that checks and strips padding cannot be
    // used here.
    EXPECT_TRUE(tf.decryptAllKeepPadding(bufferOf(cipherText), plain));
    return bytesOf(plain).substr(0, 16);
}

} // namespace

TEST(TwoFish, FixedKeyKnownAnswers)
{
    const struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "37527be0052334b89f0cfccae87cfa20"},
    };
    const std::string zero(16, '\0');
    for (const auto& c : cases) {
        const std::string key = bytesFromHex(c.key);
        EXPECT_EQ(hexDigits(encryptEcb(key, zero)), c.cipher) << c.key;
        EXPECT_EQ(decryptEcb(key, bytesFromHex(c.cipher)), zero) << c.key;
    }
}

TEST(TwoFish, IteratedKnownAnswerTable)
{
    // Entry i enciphers the ciphertext of entry i - 1 under a key made of the plaintext of entry
    // i - 1 followed by the front of the key before it.
    const struct {
        size_t keyBytes;
        const char* second;
        const char* third;
        const char* fortyNinth;
    } cases[] = {
        {16, "d491db16e7b1c39e86cb086b789f5419", "019f9809de1711858faac3a3ba20fbc3",
         "5d9d4eeffa9151575524f115815a12e0"},
        {24, "88b2b2706b105e36b446bb6d731a1e88", "39da69d6ba4997d585b6dc073ca341b2",
         "e75449212beef9f4a390bd860a640941"},
        {32, "d43bb7556ea32e46f2a282b7d45b4e0d", "90afe91bb288544f2c32dc239b2635e6",
         "37fe26ff1cf66175f5ddf4c33b97a205"},
    };
    for (const auto& c : cases) {
        std::string key(c.keyBytes, '\0'), plain(16, '\0'), cipherText;
        for (int i = 1; i <= 49; ++i) {
            cipherText = encryptEcb(key, plain);
            // Entry 2 enciphers the ciphertext of entry 1. From entry 3 on the key too begins with
            // an earlier ciphertext, so an error in either feedback shows up here, before all 49
            // steps have run.
            if (i == 2) {
                EXPECT_EQ(hexDigits(cipherText), c.second) << c.keyBytes;
            }
            if (i == 3) {
                EXPECT_EQ(hexDigits(cipherText), c.third) << c.keyBytes;
            }
            // Must come before plain is overwritten. With 24 key bytes the 16 of plain move to the
            // front and the first 8 of the old key follow; with 16 the whole key is replaced.
            key = (plain + key).substr(0, c.keyBytes);
            plain = cipherText;
        }
        EXPECT_EQ(hexDigits(cipherText), c.fortyNinth) << c.keyBytes;
    }
}

TEST(TwoFish, TheIvComesFromItsSettingAndOnlyCbcUsesIt)
{
    u8 iv[16];
    CipherDefaults::defaultTwofishIv(iv);
    EXPECT_EQ(hexDigits(iv, 16), "000102030405060708090a0b0c0d0e0f");
    // The temporary object lives until the end of this statement, so the pointer from getIv can
    // still be read inside memcmp.
    EXPECT_EQ(std::memcmp(TwoFish().getIv(), iv, 16), 0);

    const std::string data = randomText(40, 2);
    auto encrypt = [&](bool ecb, const u8* newIv) {
        TwoFish tf;
        tf.setPassword("iv test");
        if (ecb) tf.setModeEcb();
        // Null leaves the object with the IV it took from the setting when constructed, as the
        // last check of this test shows.
        tf.setIv(newIv);
        DataBuffer in = bufferOf(data);
        return bytesOf(*tf.encryptBuffer(in));
    };
    const u8 other[16] = {9, 9, 9};
    EXPECT_EQ(encrypt(true, nullptr), encrypt(true, other));
    EXPECT_NE(encrypt(false, nullptr), encrypt(false, other));
    EXPECT_EQ(encrypt(false, nullptr), encrypt(false, nullptr));

    // Under a changed setting new objects chain from the new IV.
    CipherDefaults::setDefaultTwofishIv(other);
    const std::string underSetting = encrypt(false, nullptr);
    // The restore comes before the comparison, so that the right-hand side gets its IV from setIv
    // alone and later tests start from the default again.
    CipherDefaults::restoreDefaults();
    EXPECT_EQ(underSetting, encrypt(false, other));
}

TEST(TwoFish, KeyLengthRuleAndHeaderRecord)
{
    // Lengths round up to the next of 128, 192 and 256 bits: 129 gives 192. Zero and negative
    // values give 128, and 1000 stops at 256.
    const struct {
        int bits;
        int expected;
    } cases[] = {{0, 128}, {-1, 128}, {128, 128}, {129, 192}, {192, 192}, {193, 256}, {1000, 256}};
    for (const auto& c : cases) {
        TwoFish tf;
        tf.setKeyLength(c.bits);
        EXPECT_EQ(tf.getKeyLength(), c.expected) << c.bits;
    }
    TwoFish tf;
    EXPECT_EQ(tf.getKeyLength(), 256);
    EXPECT_EQ(tf.getMode(), TwoFish::MODE_CBC);
    EXPECT_FALSE(tf.setModeOther1());
    CryptHeader header;
    tf.writeHeader(header);
    EXPECT_EQ(header.algorithm, CryptHeader::ALGORITHM_TWOFISH);
    EXPECT_EQ(header.keyLength, 256u);
    // readHeader applies the same rounding, so 150 becomes 192, and it takes over the mode,
    // replacing the CBC that the object started with.
    header.keyLength = 150;
    header.cipherMode = CryptHeader::MODE_ECB;
    tf.readHeader(header);
    EXPECT_EQ(tf.getKeyLength(), 192);
    EXPECT_EQ(tf.getMode(), TwoFish::MODE_ECB);
}
