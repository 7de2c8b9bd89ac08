// The Crypt object's compress-then-encrypt members: round trips under every cipher and mode, the
// order of the steps (what Decrypt gives back is the raw deflate data of a one-entry Zip), the
// text forms, and the failures: a wrong key, damaged or truncated ciphertext, no secret key.

#include "support/BufferText.h"
#include "support/RandomBytes.h"

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/SingleEntryZip.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string logOf(ClsCrypt& c)
{
    XString out;
    c.get_LastErrorText(out);
    return out.getUtf8();
}

std::string wordText(size_t n)
{
    // The i / 3 term keeps the words from repeating in a plain cycle of six: the first indexes are
    // 0, 1, 2, 4, 5, 0, 2. The text is the same in every run and compresses well.
    static const char* words[] = {"archive ", "entry ", "deflate ", "window ", "\r\n", "the "};
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += words[(i * 7 + i / 3) % 6];
    // The loop may overshoot by part of a word; the cut makes the length exactly n.
    return s.substr(0, n);
}

struct Setting {
    const char* algorithm;
    const char* mode;
    int keyLength;
};

// The key is a parameter because the failure cases need a wrong one and an empty one. It goes in
// whole, whatever the key length.
void configure(ClsCrypt& crypt, const Setting& s, const std::string& key)
{
    XString algorithm = xstr(s.algorithm), mode = xstr(s.mode);
    ASSERT_TRUE(crypt.put_CryptAlgorithmX(algorithm));
    ASSERT_TRUE(crypt.put_CipherModeX(mode));
    crypt.put_KeyLength(s.keyLength);
    crypt.put_SecretKey(bufferOf(key));
    crypt.put_IV(bufferOf("0123456789ABCDEF"));
}

const std::string kKey = "k3y of thirty-two bytes, exactly";

} // namespace

TEST(ClsCryptZip, RoundTripsUnderEveryCipherAndDecryptGivesTheEntrysDeflateData)
{
    // The "none" cipher runs the same path without encryption, so what comes out there is the
    // deflate data itself.
    const Setting settings[] = {{"rijndael", "cbc", 128}, {"rijndael", "ecb", 256},
                                {"blowfish", "cbc", 128}, {"twofish", "cbc", 192},
                                {"twofish", "ecb", 128},  {"none", "cbc", 128}};
    // The empty input must survive the round trip as well, and 65537 is one byte more than 64 KiB.
    const std::string inputs[] = {"", "x", wordText(20000), randomText(3000, 11),
                                  std::string(65537, '\0')};
    for (const Setting& s : settings) {
        for (const std::string& data : inputs) {
            SCOPED_TRACE(std::string(s.algorithm) + " " + s.mode + ", " +
                         std::to_string(data.size()) + " bytes");
            ClsCrypt crypt;
            configure(crypt, s, kKey);
            DataBuffer sealed;
            ASSERT_TRUE(crypt.ZipAndEncrypt(bufferOf(data), sealed)) << logOf(crypt);
            DataBuffer back;
            // sealed is read again by Decrypt below, so this call must leave its input as it was.
            ASSERT_TRUE(crypt.DecryptAndUnzip(sealed, back)) << logOf(crypt);
            EXPECT_EQ(bytesOf(back), data);

            // Compressed first, then encrypted: the decryption is the entry's deflate data.
            DataBuffer deflated, expected;
            ASSERT_TRUE(crypt.Decrypt(sealed, deflated));
            Logger log;
            // Comparing byte by byte requires ZipAndEncrypt to use the same compressor and level
            // as SingleEntryZip; data that merely inflates to the same content would not be
            // enough.
            ASSERT_EQ(SingleEntryZip::compress(bufferOf(data), expected, log),
                      SingleEntryZip::Status::Ok);
            EXPECT_EQ(bytesOf(deflated), bytesOf(expected));
            // This applies to the 20000 bytes of words and the 65537 zeros, which must shrink to
            // less than 5000 and 16384 bytes. Encrypting first would leave nothing for the
            // compressor to gain.
            if (data.size() >= 20000) {
                EXPECT_LT(sealed.getSize(), data.size() / 4);
            }
        }
    }
}

TEST(ClsCryptZip, TextFormsUseTheCharsetAndOneBufferMayBeInAndOut)
{
    // The accented letters of the text exist in all three charsets; a character missing from
    // windows-1252 could not come back.
    const char* charsets[] = {"utf-8", "windows-1252", "utf-16"};
    for (const char* charset : charsets) {
        SCOPED_TRACE(charset);
        ClsCrypt crypt;
        configure(crypt, {"rijndael", "cbc", 128}, kKey);
        XString name = xstr(charset);
        crypt.put_CharsetX(name);
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows: written in one piece, \x9Fe would be read as a single escape.
        XString text = xstr("Gr\xC3\xBC\xC3\x9F"
                            "e aus der Zip-Welt, " +
                            wordText(500)),
                back;
        DataBuffer sealed;
        ASSERT_TRUE(crypt.ZipAndEncryptStrX(text, sealed)) << logOf(crypt);
        ASSERT_TRUE(crypt.DecryptAndUnzipStrX(sealed, back)) << logOf(crypt);
        // Both sides are compared as UTF-8, whichever charset the bytes had before compression.
        EXPECT_EQ(back.getUtf8(), std::string(text.getUtf8()));
    }

    ClsCrypt crypt;
    configure(crypt, {"twofish", "cbc", 256}, kKey);
    const std::string data = wordText(3000);
    DataBuffer buffer = bufferOf(data);
    // Input and output are the same object, so the member must have finished reading before it
    // clears or fills its output.
    ASSERT_TRUE(crypt.ZipAndEncrypt(buffer, buffer)) << logOf(crypt);
    // Without this check, two calls that did nothing would pass as a round trip.
    EXPECT_NE(bytesOf(buffer), data);
    ASSERT_TRUE(crypt.DecryptAndUnzip(buffer, buffer)) << logOf(crypt);
    EXPECT_EQ(bytesOf(buffer), data);
}

TEST(ClsCryptZip, WrongKeysAndDamagedDataFailWithAReason)
{
    const std::string data = wordText(5000) + randomText(500, 3);
    ClsCrypt sealer;
    configure(sealer, {"rijndael", "cbc", 128}, kKey);
    DataBuffer sealedBuffer;
    ASSERT_TRUE(sealer.ZipAndEncrypt(bufferOf(data), sealedBuffer));
    const std::string sealed = bytesOf(sealedBuffer);
    std::string flipped = sealed;
    // Under CBC a changed ciphertext byte garbles its own block and one byte of the next. In the
    // middle of the data the last block and its padding stay intact, so decryption succeeds and
    // the damage is noticed by the inflater.
    flipped[sealed.size() / 2] ^= 0x5A;

    // Gives the bare deflate data for the last two kinds of failure. With no cipher there is no
    // padding to check, so bad input reaches the inflater directly.
    ClsCrypt plainSealer;
    configure(plainSealer, {"none", "cbc", 128}, kKey);
    DataBuffer deflatedBuffer;
    ASSERT_TRUE(plainSealer.ZipAndEncrypt(bufferOf(data), deflatedBuffer));
    const std::string deflated = bytesOf(deflatedBuffer);

    // Each row names the step that must report the failure: decryption refuses a missing key or
    // partial blocks, the padding check catches a wrong key or cipher, and inflation catches the
    // rest. A garbled last block ends in valid padding about once in 256 times, so new keys or
    // data can move a row to a different message.
    const struct {
        const char* what;
        Setting setting;
        std::string key;
        std::string input;
        const char* logged;
    } cases[] = {
        {"wrong key",
         {"rijndael", "cbc", 128},
         "another key of thirty-two bytes!",
         sealed,
         "does not end in valid padding"},
        {"wrong key length",
         {"rijndael", "cbc", 256},
         kKey,
         sealed,
         "does not end in valid padding"},
        {"wrong cipher", {"twofish", "cbc", 128}, kKey, sealed, "does not end in valid padding"},
        {"a byte changed",
         {"rijndael", "cbc", 128},
         kKey,
         flipped,
         "Invalid compressed data to inflate"},
        {"not whole blocks",
         {"rijndael", "cbc", 128},
         kKey,
         sealed.substr(0, sealed.size() - 1),
         "Decrypt failed"},
        {"no secret key", {"rijndael", "cbc", 128}, "", sealed, "Decrypt failed"},
        {"deflate data cut short",
         {"none", "cbc", 128},
         kKey,
         deflated.substr(0, deflated.size() / 2),
         "Invalid compressed data to inflate"},
        {"not deflate data",
         {"none", "cbc", 128},
         kKey,
         std::string(64, '\xFF'),
         "Invalid compressed data to inflate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClsCrypt crypt;
        configure(crypt, c.setting, c.key);
        // Starts with old content so that the size check shows the failed call emptied it; the
        // string form below is tested the same way.
        DataBuffer out = bufferOf("stale");
        EXPECT_FALSE(crypt.DecryptAndUnzip(bufferOf(c.input), out));
        EXPECT_EQ(out.getSize(), 0u);
        // Checked before the string form is called, so the reason found belongs to the call on
        // buffers.
        EXPECT_NE(logOf(crypt).find(c.logged), std::string::npos) << logOf(crypt);
        XString text = xstr("stale");
        EXPECT_FALSE(crypt.DecryptAndUnzipStrX(bufferOf(c.input), text));
        EXPECT_TRUE(text.isEmpty());
    }

    // An object with no settings at all. Encryption must refuse with its own message about the key
    // and leave the output empty, not hand out compressed but unencrypted data.
    ClsCrypt keyless;
    DataBuffer out;
    EXPECT_FALSE(keyless.ZipAndEncrypt(bufferOf(data), out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_NE(logOf(keyless).find("No secret key has been set"), std::string::npos);
}
