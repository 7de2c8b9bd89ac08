// The stored formats of the password-based encryption rebuilt with OpenSSL alone: the key is
// MD5(password) followed by MD5 of the password's Base64 (both made by OpenSSL), AES chains from a
// zero IV and Blowfish works in ECB on little-endian halves. Files written by other copies of the
// system depend on exactly these bytes.

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/OpenSslLibrary.h>

#include "support/BufferText.h"
#include "support/CipherPeer.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string md5(const std::string& s)
{
    unsigned char out[16];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string base64(const std::string& s)
{
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
    out.resize(size_t(n));
    return out;
}

std::string derivedKey(const std::string& password)
{
    return md5(password) + md5(base64(password));
}

std::string pad16(const std::string& s)
{
    const size_t n = 16 - s.size() % 16;
    return s + std::string(n, char(n));
}

class EasyCryptPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ensureOpenSsl());
        ASSERT_TRUE(openSslLegacyAvailable()) << "OpenSSL's legacy provider is missing";
    }
};

} // namespace

TEST_F(EasyCryptPeer, AesBufferFormIsCbcFromZeroUnderTheDerivedKey)
{
    const char* names[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    for (int size = 0; size < 3; ++size)
        for (size_t n : {1, 16, 33, 1000}) {
            const std::string password = "password " + std::to_string(n * 3 + size_t(size));
            const std::string data = randomText(n, u32(n));
            DataBuffer out;
            ASSERT_TRUE(EasyCrypt::encryptBytes(1, 128 + 64 * size, password.c_str(), data.data(),
                                                u32(n), out));
            // OpenSSL's PKCS#7 padding of whole blocks is the second, all-16 padding block.
            const std::string key = derivedKey(password).substr(0, 16 + 8 * size_t(size));
            EXPECT_TRUE(bytesOf(out) == openSslEncrypt(names[size], key, "", pad16(data), true))
                << names[size] << " " << n;
        }
}

TEST_F(EasyCryptPeer, BlowfishBufferFormIsEcbOverLittleEndianHalves)
{
    for (int bits : {40, 128, 256, 448}) {
        const std::string data = randomText(50, u32(bits));
        DataBuffer out;
        ASSERT_TRUE(EasyCrypt::encryptBytes(3, bits, "blowfish pw", data.data(), 50, out));
        // Key material beyond the 32 derived bytes is zero.
        const std::string key =
            (derivedKey("blowfish pw") + std::string(32, '\0')).substr(0, size_t(bits / 8));
        const std::string plain = pad16(pad16(data));
        EXPECT_TRUE(bytesOf(out) ==
                    reverseHalves(openSslEncrypt("BF-ECB", key, "", reverseHalves(plain), false)))
            << bits;
    }
}

TEST_F(EasyCryptPeer, StringAndFileFormsMatchOpenSsl)
{
    StringBuffer text;
    text.append("a text to keep");
    EasyCrypt::encryptStringToBase64("queue key", text);
    const std::string key = md5("queue key");
    EXPECT_EQ(std::string(text.getString()),
              base64(openSslEncrypt("AES-128-CBC", key, "", pad16("a text to keep"), true)));

    TempDir dir;
    const std::string data = randomText(900000, 3);
    writeFileBytes(dir.file("plain"), data);
    Logger log;
    ASSERT_TRUE(EasyCrypt::encryptFile(1, 256, "file pw", dir.file("plain").c_str(),
                                       dir.file("enc").c_str(), &log));
    EXPECT_TRUE(readFileBytes(dir.file("enc")) ==
                openSslEncrypt("AES-256-CBC", derivedKey("file pw"), "", data, true));
}
