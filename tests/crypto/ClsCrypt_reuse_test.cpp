// One Crypt object used for many calls keeps its AES key schedules between them: every change of
// key, key length, IV, mode, padding or algorithm between two calls must still give exactly what a
// new object with the same settings gives (ciphertext, plaintext, success and log), and a call
// that failed must leave nothing that the next call trusts.

#include "support/BufferText.h"

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string logOf(ClsCrypt& c)
{
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

std::string patterned(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (char& ch : s) {
        seed = seed * 1103515245u + 12345u;
        ch = char(seed >> 16);
    }
    return s;
}

const std::string kKeyA = patterned(32, 1);
// kKeyA with its last byte changed: only a 256-bit key sees the difference.
const std::string kKeyA2 = kKeyA.substr(0, 31) + char(kKeyA[31] ^ 1);
// kKeyA with its first byte changed: every key length sees it.
const std::string kKeyB = char(kKeyA[0] ^ 0x80) + kKeyA.substr(1);
const std::string kIv1 = patterned(16, 2);
const std::string kIv2 = patterned(16, 3);

struct Settings {
    const char* algorithm;
    const char* mode;
    int keyLength;
    std::string key;
    std::string iv;
    int padding;
    size_t plainSize;
};

void apply(ClsCrypt& c, const Settings& s)
{
    XString algorithm = xstr(s.algorithm), mode = xstr(s.mode);
    ASSERT_TRUE(c.put_CryptAlgorithmX(algorithm));
    ASSERT_TRUE(c.put_CipherModeX(mode));
    c.put_KeyLength(s.keyLength);
    c.put_SecretKey(bufferOf(s.key));
    c.put_IV(bufferOf(s.iv));
    c.put_PaddingScheme(s.padding);
}

struct Outcome {
    bool encrypted;
    std::string cipherText;
    std::string encryptLog;
    bool decrypted;
    std::string plainText;
    std::string decryptLog;
};

// Encrypts the plaintext, then decrypts the given ciphertext (the fresh object's, so that both
// objects decrypt the same bytes).
Outcome run(ClsCrypt& c, const std::string& plain, const std::string* toDecrypt)
{
    Outcome o;
    DataBuffer out;
    o.encrypted = c.Encrypt(bufferOf(plain), out);
    o.cipherText = bytesOf(out);
    o.encryptLog = logOf(c);
    DataBuffer back;
    o.decrypted = c.Decrypt(bufferOf(toDecrypt ? *toDecrypt : o.cipherText), back);
    o.plainText = bytesOf(back);
    o.decryptLog = logOf(c);
    return o;
}

TEST(ClsCryptReuse, EverySettingChangeBetweenCallsGivesWhatANewObjectGives)
{
    // Each row changes one thing from the row before; one object runs them all in order.
    const Settings rows[] = {
        {"aes", "cbc", 256, kKeyA, kIv1, 0, 1000},
        {"aes", "cbc", 256, kKeyA, kIv1, 0, 1000},      // nothing changed
        {"aes", "cbc", 256, kKeyA2, kIv1, 0, 1000},     // the key's last byte
        {"aes", "cbc", 128, kKeyA2, kIv1, 0, 1000},     // key length
        {"aes", "cbc", 128, kKeyA, kIv1, 0, 1000},      // key, unseen at 128 bits
        {"aes", "cbc", 192, kKeyA, kIv1, 0, 1000},      // key length
        {"aes", "cbc", 192, kKeyB, kIv1, 0, 1000},      // the key's first byte
        {"aes", "cbc", 192, kKeyB, kIv2, 0, 1000},      // IV
        {"aes", "ecb", 192, kKeyB, kIv2, 0, 1000},      // mode
        {"aes", "ecb", 256, kKeyB, kIv2, 3, 1024},      // key length and padding
        {"aes", "cbc", 256, kKeyB, kIv2, 3, 1024},      // mode
        {"aes", "cbc", 256, kKeyB, kIv2, 3, 1000},      // refused: not whole blocks
        {"aes", "cbc", 256, kKeyB, kIv2, 0, 1000},      // padding
        {"aes", "cbc", 256, "", kIv2, 0, 1000},         // refused: no key
        {"aes", "cbc", 256, kKeyA, kIv2, 0, 1000},      // a key again
        {"aes", "cbc", 256, kKeyA, kIv2, 2, 32},        // decryption refused under scheme 2
        {"aes", "cbc", 256, kKeyA, kIv2, 0, 0},         // nothing to encrypt
        {"twofish", "cbc", 256, kKeyA, kIv2, 0, 1000},  // algorithm
        {"blowfish", "cbc", 256, kKeyA, kIv2, 0, 1000}, // algorithm
        {"aes", "cbc", 256, kKeyA, kIv2, 0, 1000},      // back to AES
        {"aes", "cbc", 256, kKeyB, kIv1, 0, 17},        // key and IV at once
        {"aes", "cbc", 128, kKeyB, kIv1, 0, 16},        // key length
    };
    ClsCrypt kept;
    int index = 0;
    for (const Settings& row : rows) {
        SCOPED_TRACE("row " + std::to_string(index++));
        const std::string plain = patterned(row.plainSize, unsigned(index));
        ClsCrypt fresh;
        apply(fresh, row);
        apply(kept, row);
        const Outcome expected = run(fresh, plain, nullptr);
        const Outcome got = run(kept, plain, &expected.cipherText);
        EXPECT_EQ(got.encrypted, expected.encrypted);
        // Schemes 1 and 2 pad with random bytes: only the blocks before the padding can agree.
        const bool randomPadding = row.padding == 1 || row.padding == 2;
        const size_t same = randomPadding ? row.plainSize / 16 * 16 : std::string::npos;
        EXPECT_EQ(got.cipherText.size(), expected.cipherText.size());
        EXPECT_EQ(got.cipherText.substr(0, same), expected.cipherText.substr(0, same));
        EXPECT_EQ(got.encryptLog, expected.encryptLog);
        EXPECT_EQ(got.decrypted, expected.decrypted);
        EXPECT_EQ(got.plainText, expected.plainText);
        EXPECT_EQ(got.decryptLog, expected.decryptLog);
        if (expected.encrypted && expected.decrypted) {
            EXPECT_EQ(expected.plainText, plain);
        }
    }
}

TEST(ClsCryptReuse, AWrongKeyBetweenTwoRightOnesFailsOnlyItsOwnCall)
{
    const Settings right = {"aes", "cbc", 256, kKeyA, kIv1, 0, 0};
    Settings wrong = right;
    wrong.key = kKeyB;
    ClsCrypt c;
    apply(c, right);
    const std::string plain = patterned(5000, 7);
    DataBuffer cipherText, back;
    ASSERT_TRUE(c.Encrypt(bufferOf(plain), cipherText));
    apply(c, wrong);
    EXPECT_FALSE(c.Decrypt(cipherText, back));
    apply(c, right);
    ASSERT_TRUE(c.Decrypt(cipherText, back));
    EXPECT_EQ(bytesOf(back), plain);
}

// The cipher object on its own: a kept Rijndael2 whose key, key length or mode changes between
// calls, both directions interleaved, gives what a new object gives.
TEST(Rijndael2Reuse, KeptSchedulesFollowEveryKeyAndLengthChange)
{
    struct Row {
        std::string key;
        int keyLength;
        bool ecb;
    };
    const Row rows[] = {
        {kKeyA, 256, false},  {kKeyA, 256, false}, {kKeyA2, 256, false},
        {kKeyA2, 128, false}, {kKeyA, 128, true},  {kKeyB, 128, true},
        {kKeyB, 192, false},  {kKeyA, 256, false}, {kKeyA.substr(0, 20), 256, false},
        {kKeyA, 256, false},
    };
    const DataBuffer plain = bufferOf(patterned(300, 9));
    Rijndael2 kept;
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(index++));
        Rijndael2 fresh;
        for (Rijndael2* aes : {&fresh, &kept}) {
            aes->setKeyLength(row.keyLength);
            aes->setKey(bufferOf(row.key));
            if (row.ecb)
                aes->setModeEcb();
            else
                aes->setModeCbc();
        }
        DataBuffer expected, got, back, freshBack;
        ASSERT_TRUE(fresh.encryptAll(plain, expected));
        ASSERT_TRUE(kept.encryptAll(plain, got));
        EXPECT_EQ(bytesOf(got), bytesOf(expected));
        ASSERT_TRUE(kept.decryptAll(expected, back));
        ASSERT_TRUE(fresh.decryptAll(expected, freshBack));
        EXPECT_EQ(bytesOf(back), bytesOf(plain));
        EXPECT_EQ(bytesOf(freshBack), bytesOf(plain));
    }
}

} // namespace
