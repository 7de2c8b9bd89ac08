// The Xml object's content encryption: the stored form (Base64 lines of AES-128 CBC under MD5 of
// the password, zero IV), the round trip, and the refusals that leave the node as it was (a
// wrong password, text that is not Base64, ciphertext that is not whole blocks, an empty
// password).

#include "support/BufferText.h"
#include "support/XmlText.h"

#include <varnock/crypto/Rijndael2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/ClsXml.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// AES-128 CBC from a zero IV under the first 16 bytes the password derives (its MD5), padded.
std::string referenceEncryption(const char* password, const std::string& plain)
{
    Rijndael2 keyMaker;
    keyMaker.setPassword(password);
    DataBuffer key;
    keyMaker.getKey(key);
    Rijndael2 aes;
    aes.setKeyLength(128);
    aes.setKey(bufferOf(bytesOf(key).substr(0, 16)));
    DataBuffer in = bufferOf(plain);
    return bytesOf(*aes.encryptBuffer(in));
}

} // namespace

TEST(ClsXmlCrypt, EncryptedContentIsBase64OfAesUnderThePasswordAndComesBack)
{
    const std::string contents[] = {"hello", "0123456789abcdef", "h\xC3\xA9llo w\xC3\xB6rld",
                                    std::string(100, 'z') + "<&>"};
    for (const std::string& plain : contents) {
        SCOPED_TRACE(plain);
        ClsXml doc;
        setContent(doc, plain);
        XString password = xstr("s3cret p\xC3\xA4ss");
        ASSERT_TRUE(doc.EncryptContent(password)) << lastError(doc);
        const std::string stored = contentOf(doc);
        EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");
        const std::string cipher = base64Decoded(stored);
        EXPECT_EQ(cipher.size(), (plain.size() / 16 + 1) * 16);
        EXPECT_EQ(cipher, referenceEncryption("s3cret p\xC3\xA4ss", plain));
        EXPECT_FALSE(doc.get_Cdata());

        ASSERT_TRUE(doc.DecryptContent(password)) << lastError(doc);
        EXPECT_EQ(contentOf(doc), plain);
    }

    // An empty content is left as it is, whatever the password.
    ClsXml empty;
    XString any = xstr("x"), none;
    EXPECT_TRUE(empty.EncryptContent(any));
    EXPECT_TRUE(empty.DecryptContent(none));
    EXPECT_EQ(contentOf(empty), "");
}

TEST(ClsXmlCrypt, RefusedDecryptionsLeaveTheContentAsItWas)
{
    ClsXml doc;
    setContent(doc, "the secret text");
    XString right = xstr("right");
    ASSERT_TRUE(doc.EncryptContent(right));
    const std::string encrypted = contentOf(doc);

    const struct {
        const char* what;
        std::string content;
        const char* password;
        const char* logged;
    } cases[] = {
        {"wrong password", encrypted, "wrong", "Failed to decrypt data"},
        {"password of other case", encrypted, "Right", "Failed to decrypt data"},
        {"password with a blank", encrypted, "right ", "Failed to decrypt data"},
        {"empty password", encrypted, "", "empty password"},
        {"not Base64", "not *base64*", "right", "Failed to decrypt data, Base64 data is invalid"},
        {"not whole blocks", base64Of(base64Decoded(encrypted).substr(0, 15)), "right",
         "whole number of AES blocks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setContent(doc, c.content);
        XString password = xstr(c.password);
        EXPECT_FALSE(doc.DecryptContent(password));
        EXPECT_EQ(contentOf(doc), c.content);
        EXPECT_NE(lastError(doc).find(c.logged), std::string::npos) << lastError(doc);
    }
    setContent(doc, encrypted);
    ASSERT_TRUE(doc.DecryptContent(right)) << lastError(doc);
    EXPECT_EQ(contentOf(doc), "the secret text");
}

TEST(ClsXmlCrypt, AnEmptyPasswordDoesNotEncrypt)
{
    // An empty password would mean the all-zero key: the content stays readable instead.
    ClsXml doc;
    setContent(doc, "plain");
    XString none;
    EXPECT_FALSE(doc.EncryptContent(none));
    EXPECT_EQ(contentOf(doc), "plain");
    EXPECT_NE(lastError(doc).find("empty password"), std::string::npos) << lastError(doc);
    EXPECT_NE(lastError(doc).find("Failed to encrypt data"), std::string::npos);
}
