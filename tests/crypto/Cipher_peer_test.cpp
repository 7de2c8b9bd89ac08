// The ciphers against OpenSSL on random data: AES in ECB and CBC with every key length (OpenSSL's
// PKCS#7 padding is this system's scheme 0 for 16-byte blocks), and Blowfish in ECB through
// OpenSSL's legacy provider, with this system's little-endian halves reversed on the way.

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/platform/OpenSslLibrary.h>

#include "support/BufferText.h"
#include "support/CipherPeer.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Both providers are checked before each test. A failed ASSERT in SetUp keeps the test body from
// running, so a missing provider shows up as one named failure and not as a long list of
// mismatches.
class CipherPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureOpenSsl()) << "OpenSSL's default provider did not load";
        ASSERT_TRUE(openSslLegacyAvailable()) << "OpenSSL's legacy provider (Blowfish) is missing";
    }
};

} // namespace

TEST_F(CipherPeer, AesEcbAndCbcMatchOpenSsl)
{
    // The row is chosen by cbc and the column by size, and the key length follows the column: size
    // 1 gives 16 + 8 = 24 key bytes, 128 + 64 = 192 bits and the AES-192 names.
    const char* names[2][3] = {{"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"},
                               {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"}};
    u32 seed = 1;
    for (int cbc = 0; cbc < 2; ++cbc)
        for (int size = 0; size < 3; ++size)
            for (size_t n : {1, 15, 16, 17, 127, 128, 129, 1000, 65536 + 5}) {
                SCOPED_TRACE(std::string(names[cbc][size]) + " " + std::to_string(n));
                const std::string key = randomText(16 + 8 * size_t(size), ++seed);
                const std::string iv = cbc ? randomText(16, ++seed) : std::string();
                const std::string data = randomText(n, ++seed);
                Rijndael2 aes;
                aes.setKeyLength(128 + 64 * size);
                aes.setKey(bufferOf(key));
                // CBC is never selected here, so the comparison relies on it being the mode a new
                // Rijndael2 starts in.
                if (cbc)
                    aes.setIv(reinterpret_cast<const u8*>(iv.data()));
                else
                    aes.setModeEcb();
                DataBuffer in = bufferOf(data);
                const std::string ours = bytesOf(*aes.encryptBuffer(in));
                const std::string theirs = openSslEncrypt(names[cbc][size], key, iv, data, true);
                // Padded output has at least 16 bytes even for one byte of data, so an empty
                // string can only mean that the OpenSSL call failed.
                ASSERT_FALSE(theirs.empty());
                EXPECT_TRUE(ours == theirs);
                // Deciphering OpenSSL's output, not ours, tests decryption on its own: an error
                // made the same way in both directions cannot cancel out.
                EXPECT_TRUE(bytesOf(*aes.decryptBuffer(bufferOf(theirs))) == data);
            }
}

TEST_F(CipherPeer, BlowfishEcbMatchesOpenSslLegacy)
{
    u32 seed = 100;
    // These are keys of 40 to 448 bits, the last being Blowfish's maximum; 33 bytes is a length
    // that does not fill whole 32-bit words.
    for (size_t keyBytes : {5, 8, 16, 33, 56})
        for (size_t n : {16, 48, 4096}) {
            SCOPED_TRACE(std::to_string(keyBytes) + " " + std::to_string(n));
            const std::string key = randomText(keyBytes, ++seed);
            // Whole 16-byte multiples: this system pads to 16 where OpenSSL would pad to 8.
            const std::string data = randomText(n, ++seed);
            BlowFish bf;
            bf.setKeyLength(int(8 * keyBytes));
            bf.setKey(bufferOf(key));
            DataBuffer in = bufferOf(data);
            // The cut drops the padding that encryptBuffer adds after the n bytes of data, because
            // OpenSSL runs with padding off and returns exactly n.
            const std::string ours = bytesOf(*bf.encryptBuffer(in)).substr(0, n);
            // The halves are reversed on the way in and again on the way out, since the byte order
            // affects both how a block is read and how the result is written.
            const std::string theirs =
                openSslEncrypt("BF-ECB", key, "", reverseHalves(data), false);
            ASSERT_EQ(theirs.size(), n);
            EXPECT_TRUE(ours == reverseHalves(theirs));
        }
}
