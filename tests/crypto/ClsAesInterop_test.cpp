// The AES interop object: AES-128 CBC under MD5 of the password, the initial all-zero key, the
// refusal of an empty password while that key is in force, and header-tagged data of all three
// ciphers.

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/crypto/CryptHeader.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/foundation/XString.h>

#include "support/BufferText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Returns the object's error text, which the refusal tests search or check for not being empty.
std::string lastError(ClsAesInterop& aes)
{
    XString text;
    aes.get_LastErrorText(text);
    return text.getUtf8();
}

// Header-tagged data: a record for the cipher and plaintext length, then the ciphertext of the
// plaintext (zero-extended to whole blocks) under the raw key.
std::string tagged(SymmetricAlgorithm2& cipher, const std::string& key, const std::string& plain,
                   u32 plainLength)
{
    cipher.setKey(bufferOf(key));
    CryptHeader header;
    cipher.writeHeader(header);
    // The length is set after writeHeader and before saveToBytes, so the record carries the
    // caller's figure even when it differs from the size of the text, as with 10 for a text of 37
    // bytes.
    header.plainLength = plainLength;
    u8 record[CryptHeader::SIZE];
    header.saveToBytes(record);
    // The outer remainder keeps whole blocks as they are: 37 bytes get (16 - 5) % 16 = 11 zeros
    // and become 48, while 16 bytes get 16 % 16 = 0.
    const std::string padded = plain + std::string((16 - plain.size() % 16) % 16, '\0');
    DataBuffer in = bufferOf(padded);
    // The padded encipherment of whole blocks ends with one block of padding, cut off here.
    std::unique_ptr<DataBuffer> enc = cipher.encryptBuffer(in);
    return std::string(reinterpret_cast<char*>(record), sizeof record) +
           bytesOf(*enc).substr(0, padded.size());
}

// Lets a fresh Rijndael2 at its default key length turn the password into a key and reads that key
// back. The AES-128 references use its first 16 bytes, the tagged data the whole of it.
std::string derivedKey(const char* password)
{
    Rijndael2 r;
    r.setPassword(password);
    DataBuffer key;
    r.getKey(key);
    return bytesOf(key);
}

} // namespace

TEST(ClsAesInterop, WithoutAPasswordTheKeyIsTheAllZeroSetting)
{
    ClsAesInterop interop;
    DataBuffer in = bufferOf("hello"), out;
    ASSERT_TRUE(interop.encrypt(in, out));
    // Five bytes of text are padded to one block, and no header or IV is added to the output.
    EXPECT_EQ(out.getSize(), 16u);
    Rijndael2 reference;
    reference.setKeyLength(128);
    reference.setKey(bufferOf(std::string(16, '\0')));
    // The reference is given no IV, so equal output also shows that the interop object uses the
    // cipher's default one.
    EXPECT_EQ(bytesOf(out), bytesOf(*reference.encryptBuffer(in)));
    DataBuffer back;
    ASSERT_TRUE(interop.decrypt(out, back));
    EXPECT_EQ(bytesOf(back), "hello");

    // The initial key is a setting; objects made after a change use the new value.
    const u8 other[16] = {1, 2, 3};
    // The setting is read when an object is constructed: changed is built between the change and
    // the restore, and still encrypts under the new key afterwards. Restoring at once keeps the
    // process-wide setting from reaching later tests.
    CipherDefaults::setAesInteropInitialKey(other);
    ClsAesInterop changed;
    CipherDefaults::restoreDefaults();
    DataBuffer changedOut;
    changed.encrypt(in, changedOut);
    EXPECT_NE(bytesOf(changedOut), bytesOf(out));
}

TEST(ClsAesInterop, PasswordKeysAes128CbcUnderItsMd5)
{
    ClsAesInterop interop;
    ASSERT_TRUE(interop.setPassword("block list"));
    // The expected size is the next multiple of 16 above n, never n itself: 16 becomes 32, 31
    // becomes 32 and 1000 becomes 1008.
    const struct {
        size_t n;
        size_t expected;
    } sizes[] = {{5, 16}, {16, 32}, {31, 32}, {1000, 1008}};
    for (const auto& s : sizes) {
        DataBuffer in = bufferOf(randomText(s.n, u32(s.n))), out, back;
        ASSERT_TRUE(interop.encrypt(in, out));
        EXPECT_EQ(out.getSize(), s.expected);
        Rijndael2 reference;
        reference.setKeyLength(128);
        reference.setKey(bufferOf(derivedKey("block list").substr(0, 16)));
        EXPECT_EQ(bytesOf(out), bytesOf(*reference.encryptBuffer(in)));
        ASSERT_TRUE(interop.decrypt(out, back));
        EXPECT_EQ(bytesOf(back), bytesOf(in));
    }
    // Empty input counts as success in both directions and leaves the output buffer as it was,
    // rather than producing a block of pure padding.
    DataBuffer empty, untouched = bufferOf("keep");
    EXPECT_TRUE(interop.encrypt(empty, untouched));
    EXPECT_TRUE(interop.decrypt(empty, untouched));
    EXPECT_EQ(bytesOf(untouched), "keep");
}

TEST(ClsAesInterop, VerifiedDecryptionRefusesWhatThePasswordDidNotEncrypt)
{
    ClsAesInterop writer;
    ASSERT_TRUE(writer.setPassword("right"));
    // 40 bytes encrypt to 48. Cutting the result to 40 in the table below therefore leaves two and
    // a half blocks.
    DataBuffer plain = bufferOf(randomText(40, 7)), encrypted;
    ASSERT_TRUE(writer.encrypt(plain, encrypted));
    DataBuffer back;
    ASSERT_TRUE(writer.decryptVerified(encrypted, back));
    EXPECT_EQ(bytesOf(back), bytesOf(plain));

    // Padding whose last byte is a valid count but whose other pad bytes are not: the lenient
    // decrypt takes it off, the verified one refuses it.
    Rijndael2 raw;
    raw.setKeyLength(128);
    // The 13 letters and 3 pad bytes already fill a block, and the size check below confirms that
    // this scheme adds nothing to it. The last byte, 3, is a possible pad count, but the two
    // before it are 1 and 2 where PKCS#7 would have 3.
    raw.setPaddingScheme(3);
    raw.setKey(bufferOf(derivedKey("right").substr(0, 16)));
    DataBuffer badPad = bufferOf(std::string(13, 'a') + "\x01\x02\x03");
    std::unique_ptr<DataBuffer> badPadCipher = raw.encryptBuffer(badPad);
    ASSERT_EQ(badPadCipher->getSize(), 16u);

    // Each row spoils one thing: the password, its letter case alone, the length, or the padding
    // under the right password.
    const struct {
        const char* what;
        std::string password;
        std::string data;
    } refused[] = {
        {"wrong password", "wrong", bytesOf(encrypted)},
        {"another wrong password", "Right", bytesOf(encrypted)},
        {"not whole blocks", "right", bytesOf(encrypted).substr(0, 40)},
        {"pad bytes that disagree", "right", bytesOf(*badPadCipher)},
    };
    for (const auto& c : refused) {
        ClsAesInterop reader;
        ASSERT_TRUE(reader.setPassword(c.password.c_str()));
        // The output starts with known text, so a refusal that cleared it or wrote part of a
        // result would be noticed.
        DataBuffer out = bufferOf("untouched");
        EXPECT_FALSE(reader.decryptVerified(bufferOf(c.data), out)) << c.what;
        EXPECT_EQ(bytesOf(out), "untouched") << c.what;
        EXPECT_FALSE(lastError(reader).empty()) << c.what;
    }
}

TEST(ClsAesInterop, AnEmptyPasswordIsRefusedWhileTheZeroKeyIsInForce)
{
    ClsAesInterop interop;
    // Without this call the object would encrypt under the zero key, as the first test shows. It
    // is the refused empty password that makes encrypt and decrypt fail from here on.
    EXPECT_FALSE(interop.setPassword(""));
    EXPECT_NE(lastError(interop).find("empty password"), std::string::npos);
    DataBuffer in = bufferOf("data"), out;
    EXPECT_FALSE(interop.encrypt(in, out));
    EXPECT_EQ(out.getSize(), 0u);
    // The input is one whole block, so its length cannot be the reason for the failure.
    EXPECT_FALSE(interop.decrypt(bufferOf(std::string(16, 'x')), out));
    EXPECT_FALSE(interop.setPassword(nullptr));

    // A real password lifts the refusal; an empty one afterwards keeps that key.
    ASSERT_TRUE(interop.setPassword("real"));
    ASSERT_TRUE(interop.encrypt(in, out));
    const std::string underReal = bytesOf(out);
    // The same call that failed at the start now returns true, because a key from a real password
    // is in place.
    EXPECT_TRUE(interop.setPassword(""));
    DataBuffer again;
    ASSERT_TRUE(interop.encrypt(in, again));
    // Equal output shows two things: the key was kept, and each encrypt call starts again from the
    // same IV.
    EXPECT_EQ(bytesOf(again), underReal);
}

TEST(ClsAesInterop, TaggedDataOfEveryCipherIsCutToItsPlaintextLength)
{
    // The object is only given the password. Cipher and key length come from the record in front
    // of each ciphertext, so one object reads all four kinds.
    ClsAesInterop interop;
    ASSERT_TRUE(interop.setPassword("tag pw"));
    const std::string key = derivedKey("tag pw");
    // 37 bytes end inside the third block, so the 11 zeros that tagged adds come off only if the
    // stated length is obeyed.
    const std::string plain = randomText(37, 4);
    // The ciphers are of different classes, so each case owns its cipher through a pointer to the
    // common base.
    struct Case {
        const char* name;
        std::unique_ptr<SymmetricAlgorithm2> cipher;
    };
    auto aes128 = std::make_unique<Rijndael2>();
    aes128->setKeyLength(128);
    auto aes256 = std::make_unique<Rijndael2>();
    auto blowfish = std::make_unique<BlowFish>();
    // 200 bits are 25 bytes, a key length that AES does not offer, so the length has to be taken
    // from the record.
    blowfish->setKeyLength(200);
    auto twofish = std::make_unique<TwoFish>();
    twofish->setKeyLength(192);
    Case cases[] = {{"aes-128", std::move(aes128)},
                    {"aes-256", std::move(aes256)},
                    {"blowfish-200", std::move(blowfish)},
                    {"twofish-192", std::move(twofish)}};
    for (Case& c : cases) {
        const std::string data = tagged(*c.cipher, key, plain, u32(plain.size()));
        DataBuffer out;
        ASSERT_TRUE(interop.decrypt(bufferOf(data), out)) << c.name << lastError(interop);
        EXPECT_EQ(bytesOf(out), plain) << c.name;
        // A shorter stated length cuts further.
        const std::string cut = tagged(*c.cipher, key, plain, 10);
        // decrypt recognises the tag by itself; here decodeTagged is called directly and must give
        // the same kind of result.
        ASSERT_TRUE(interop.decodeTagged(bufferOf(cut), out)) << c.name;
        EXPECT_EQ(bytesOf(out), plain.substr(0, 10)) << c.name;
    }
}

TEST(ClsAesInterop, UnusableTaggedDataLeavesTheOutputAlone)
{
    ClsAesInterop interop;
    ASSERT_TRUE(interop.setPassword("tag pw"));
    Rijndael2 aes;
    aes.setKeyLength(128);
    // The text is exactly one block, so 16 is the largest length the record can truthfully state.
    const std::string good = tagged(aes, derivedKey("tag pw"), "sixteen bytes!!!", 16);

    std::string unknownAlgorithm = good;
    unknownAlgorithm[CryptHeader::ALGORITHM_POS] = 4;
    std::string tooLong = good;
    // The stated length now exceeds the 16 bytes of ciphertext that follow, and the data must be
    // refused, not returned short.
    tooLong[CryptHeader::PLAIN_LENGTH_POS] = 17;
    const std::string shortRecord = good.substr(0, 23);
    for (const std::string& bad : {unknownAlgorithm, tooLong, shortRecord}) {
        DataBuffer out = bufferOf("kept");
        EXPECT_FALSE(interop.decrypt(bufferOf(bad), out));
        EXPECT_EQ(bytesOf(out), "kept");
    }
    // Data that begins with the tag is never deciphered as plain AES data, even when it was
    // written as such.
    ClsAesInterop plain;
    // Only the input of decrypt is looked at for the tag. This plaintext begins with it but its
    // ciphertext does not, so the round trip works.
    DataBuffer looksTagged = bufferOf("varnock and then some text"), enc, back;
    ASSERT_TRUE(plain.encrypt(looksTagged, enc));
    ASSERT_TRUE(plain.decrypt(enc, back));
    EXPECT_EQ(bytesOf(back), "varnock and then some text");
    DataBuffer out = bufferOf("kept");
    EXPECT_FALSE(plain.decrypt(bufferOf("varnock!"), out));
    EXPECT_EQ(bytesOf(out), "kept");
}
