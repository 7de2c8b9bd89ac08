// The Crypt facade: its name tables, defaults and settings, the encoded members in every encoding
// mode, the rules that keep a cipher from running without a key or on damaged blocks, whole files
// around the piece boundaries, the bzip2 members, digests and the certificate members.

#include "support/BufferText.h"
#include "support/FileSizeLimit.h"
#include "support/HexText.h"
#include "support/LogText.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/ClsCertStore.h>
#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string logOf(ClsCrypt& c)
{
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

// Makes bytes that look random but are the same on each run. The start value is fixed, so a
// shorter result is a prefix of a longer one.
std::string patterned(size_t n)
{
    std::string s(n, '\0');
    unsigned x = 12345;
    for (char& ch : s) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of this kind of generator repeat after very
        // few steps; the lowest one merely alternates.
        ch = char(x >> 16);
    }
    return s;
}

// Sets a key derived from the password and returns the same object, so it can be used inside an
// expression. Two objects given the same password hold the same key, which is how tests let one
// object open what another sealed.
ClsCrypt& keyed(ClsCrypt& c, const char* password = "secret")
{
    XString p = xstr(password);
    c.SetSecretKeyViaPassPhraseX(p);
    return c;
}

TEST(ClsCryptNames, EachNameSelectsAndReportsItsSetting)
{
    using Get = void (ClsCrypt::*)(XString&);
    using Put = bool (ClsCrypt::*)(XString&);
    // Each row pairs a getter and a setter of the same setting. The accepted rows show that case,
    // hyphens and blanks in a name don't matter ("Blow-Fish", " twofish ", "base 64") and that the
    // getter reports one fixed spelling whichever alias was given.
    struct Case {
        Get get;
        Put put;
        const char* given;
        const char* reported; // null: refused, the setting stays as it was
    } cases[] = {
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "AES", "rijndael"},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "Blow-Fish", "blowfish"},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, " twofish ", "twofish"},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "PKI", "pki"},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "none", "none"},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "des", nullptr},
        {&ClsCrypt::get_CryptAlgorithmX, &ClsCrypt::put_CryptAlgorithmX, "3des", nullptr},
        {&ClsCrypt::get_HashAlgorithmX, &ClsCrypt::put_HashAlgorithmX, "SHA-256", "sha256"},
        {&ClsCrypt::get_HashAlgorithmX, &ClsCrypt::put_HashAlgorithmX, "SHA-512", "sha512"},
        {&ClsCrypt::get_HashAlgorithmX, &ClsCrypt::put_HashAlgorithmX, "Haval", "haval"},
        {&ClsCrypt::get_HashAlgorithmX, &ClsCrypt::put_HashAlgorithmX, "md4", nullptr},
        {&ClsCrypt::get_EncodingModeX, &ClsCrypt::put_EncodingModeX, "quoted-printable", "qp"},
        {&ClsCrypt::get_EncodingModeX, &ClsCrypt::put_EncodingModeX, "URL", "url"},
        {&ClsCrypt::get_EncodingModeX, &ClsCrypt::put_EncodingModeX, "base 64", "base64"},
        {&ClsCrypt::get_EncodingModeX, &ClsCrypt::put_EncodingModeX, "HTML", "html"},
        {&ClsCrypt::get_EncodingModeX, &ClsCrypt::put_EncodingModeX, "uuencode", nullptr},
        {&ClsCrypt::get_CipherModeX, &ClsCrypt::put_CipherModeX, "ECB", "ecb"},
        {&ClsCrypt::get_CipherModeX, &ClsCrypt::put_CipherModeX, "CB", "cbc"},
        {&ClsCrypt::get_CipherModeX, &ClsCrypt::put_CipherModeX, "", nullptr},
        {&ClsCrypt::get_CompressionAlgorithmX, &ClsCrypt::put_CompressionAlgorithmX, "BZip2",
         "bzip2"},
        {&ClsCrypt::get_CompressionAlgorithmX, &ClsCrypt::put_CompressionAlgorithmX, "zlib",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // A new object for each row keeps one row's setting from standing in for the next one's
        // result.
        ClsCrypt crypt;
        XString before, after, given = xstr(c.given);
        (crypt.*c.get)(before);
        EXPECT_EQ((crypt.*c.put)(given), c.reported != nullptr);
        (crypt.*c.get)(after);
        // For a refused name the value read before the call is expected again, so a setter that
        // returned false but had already changed or cleared the setting would fail here.
        EXPECT_STREQ(after.getUtf8(), c.reported ? c.reported : before.getUtf8());
        if (!c.reported) {
            EXPECT_NE(logOf(crypt).find("Unknown "), std::string::npos);
        }
    }
}

TEST(ClsCryptNames, NewObjectHasTheDefaults)
{
    ClsCrypt crypt;
    XString s;
    crypt.get_CryptAlgorithmX(s);
    EXPECT_STREQ(s.getUtf8(), "rijndael");
    crypt.get_HashAlgorithmX(s);
    EXPECT_STREQ(s.getUtf8(), "sha1");
    crypt.get_EncodingModeX(s);
    EXPECT_STREQ(s.getUtf8(), "base64");
    crypt.get_CipherModeX(s);
    EXPECT_STREQ(s.getUtf8(), "cbc");
    // The last algorithm is already reported as the default cipher although no operation has run
    // yet.
    crypt.get_LastAlgorithmX(s);
    EXPECT_STREQ(s.getUtf8(), "rijndael");
    crypt.get_CharsetX(s);
    EXPECT_STREQ(s.getUtf8(), "windows-1252");
    EXPECT_EQ(crypt.get_KeyLength(), 128);
    EXPECT_EQ(crypt.get_PaddingScheme(), 0);
    DataBuffer b;
    // A missing IV is told by the return value, whereas a missing key below is told by an empty
    // buffer.
    EXPECT_FALSE(crypt.get_IV(b));
    crypt.get_SecretKey(b);
    EXPECT_EQ(b.getSize(), 0u);

    // An unknown charset leaves the earlier one in place. Only the getter is checked, since it
    // shows the charset that later text conversions would use.
    XString unknown = xstr("no-such-charset");
    crypt.put_CharsetX(unknown);
    crypt.get_CharsetX(s);
    EXPECT_STREQ(s.getUtf8(), "windows-1252");
}

TEST(ClsCryptKeys, IvAndDerivedKeys)
{
    ClsCrypt crypt;
    // An IV of 15 bytes is one short of a block and is not accepted, so the object still has none.
    // A longer one is cut: of the 20 bytes set next, the first 16 are kept.
    crypt.put_IV(bufferOf(std::string(15, 'a')));
    DataBuffer iv;
    EXPECT_FALSE(crypt.get_IV(iv));
    crypt.put_IV(bufferOf("0123456789abcdefXYZW"));
    ASSERT_TRUE(crypt.get_IV(iv));
    EXPECT_EQ(bytesOf(iv), "0123456789abcdef");

    // Random IVs differ, also within one second.
    crypt.GenerateRandomIV();
    DataBuffer first, second;
    crypt.get_IV(first);
    crypt.GenerateRandomIV();
    crypt.get_IV(second);
    EXPECT_EQ(first.getSize(), 16u);
    EXPECT_NE(bytesOf(first), bytesOf(second));

    XString password = xstr("p");
    DataBuffer full, cut;
    crypt.SetSecretKeyViaPassPhraseX(password);
    crypt.get_SecretKey(full);
    // The pass phrase gives a key of 32 bytes although KeyLength is still 128; the stored key is
    // not cut. GenerateSecretKeyX derives the same bytes but returns only KeyLength / 8 of them,
    // here 16.
    ASSERT_EQ(full.getSize(), 32u);
    ASSERT_TRUE(crypt.GenerateSecretKeyX(password, cut));
    EXPECT_EQ(bytesOf(cut), bytesOf(full).substr(0, 16));
    // 1000 bits would be 125 bytes, more than the derived key has, so the result is the whole 32
    // bytes and not a read beyond them.
    crypt.put_KeyLength(1000);
    ASSERT_TRUE(crypt.GenerateSecretKeyX(password, cut));
    EXPECT_EQ(bytesOf(cut), bytesOf(full));
}

TEST(ClsCryptEncoded, EveryEncodingModeRoundTripsEveryCipher)
{
    // The byte 0xFF cannot occur in valid UTF-8, so these bytes would not survive a member that
    // treated its binary input as text.
    const std::string plain = "Grüße, \x01\xff and a line\r\nmore";
    // The html mode is missing from this list because it can be selected but is refused when used,
    // as HtmlModeIsRefusedNotEmptySuccess checks.
    for (const char* mode : {"base64", "qp", "hex", "url"}) {
        for (const char* cipher : {"rijndael", "blowfish", "twofish", "none"}) {
            for (const char* cipherMode : {"cbc", "ecb"}) {
                SCOPED_TRACE(std::string(mode) + " " + cipher + " " + cipherMode);
                ClsCrypt crypt;
                XString m = xstr(mode), a = xstr(cipher), cm = xstr(cipherMode);
                ASSERT_TRUE(crypt.put_EncodingModeX(m));
                ASSERT_TRUE(crypt.put_CryptAlgorithmX(a));
                ASSERT_TRUE(crypt.put_CipherModeX(cm));
                keyed(crypt);
                // The IV is random, so the round trip works only because the same object, with the
                // same IV, does the decrypting.
                crypt.GenerateRandomIV();
                XString encoded, decoded;
                ASSERT_TRUE(crypt.EncryptBytesENCX(bufferOf(plain), encoded)) << logOf(crypt);
                EXPECT_FALSE(encoded.isEmpty());
                DataBuffer back;
                ASSERT_TRUE(crypt.DecryptBytesENCX(encoded, back)) << logOf(crypt);
                EXPECT_EQ(bytesOf(back), plain);

                // The string members convert between text and bytes through the object's charset.
                // It is set before the first of the two calls so that both directions use UTF-8
                // and not the default windows-1252.
                XString utf = xstr("Grüße €");
                XString charset = xstr("utf-8");
                crypt.put_CharsetX(charset);
                ASSERT_TRUE(crypt.EncryptStringENCX(utf, encoded));
                ASSERT_TRUE(crypt.DecryptStringENCX(encoded, decoded));
                EXPECT_STREQ(decoded.getUtf8(), "Grüße €");
            }
        }
    }
}

TEST(ClsCryptEncoded, QuotedPrintableKeepsBlanksAndBreaksAtTheEnds)
{
    // The encoded text is trimmed before decoding; what stands at its ends must survive that.
    const std::string cases[] = {" leading blank",
                                 "\tleading tab",
                                 "ends in a break\r\n",
                                 "\r\nstarts with a break",
                                 std::string(75, 'x') + "\r\n",
                                 std::string(200, 'y')};
    // The line of 75 characters followed by a break sits just under the 76-character limit of
    // quoted-printable, and the 200 characters need soft breaks. A wrongly placed break would show
    // up as extra or lost bytes.
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        ClsCrypt crypt;
        XString qp = xstr("qp"), none = xstr("none"), encoded;
        crypt.put_EncodingModeX(qp);
        crypt.put_CryptAlgorithmX(none);
        ASSERT_TRUE(crypt.EncryptBytesENCX(bufferOf(data), encoded));
        DataBuffer back;
        ASSERT_TRUE(crypt.DecryptBytesENCX(encoded, back));
        EXPECT_EQ(bytesOf(back), data) << encoded.getUtf8();
    }
}

TEST(ClsCryptEncoded, TextThatIsNotBase64FailsEveryDecodingMember)
{
    ClsCrypt crypt;
    keyed(crypt);
    // The asterisk and exclamation mark are not in the Base64 alphabet. These members refuse such
    // text, unlike DecodeBase64X, which skips foreign characters.
    XString bad = xstr("not*base64!");
    DataBuffer bytes = bufferOf("stale");
    XString text = xstr("stale");
    // The braced list runs its four calls in the order written, before any result is checked. The
    // buffer and the string are each used by two of the calls, so the checks after the loop see
    // what the later call left in them.
    const struct {
        const char* what;
        bool ok;
    } results[] = {
        {"DecryptBytesENC", crypt.DecryptBytesENCX(bad, bytes)},
        {"DecryptStringENC", crypt.DecryptStringENCX(bad, text)},
        {"InflateBytesENC", crypt.InflateBytesENCX(bad, bytes)},
        {"InflateStringENC", crypt.InflateStringENCX(bad, text)},
    };
    for (const auto& r : results)
        EXPECT_FALSE(r.ok) << r.what;
    EXPECT_EQ(bytes.getSize(), 0u);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_NE(logOf(crypt).find("The text is not valid Base64."), std::string::npos);
}

TEST(ClsCryptEncoded, HtmlModeIsRefusedNotEmptySuccess)
{
    // Setting the mode to html succeeds; the refusal comes only from the members that need an
    // encoding. Each of them must return false, because an empty result with true would look like
    // a valid answer.
    ClsCrypt crypt;
    XString html = xstr("html"), out;
    crypt.put_EncodingModeX(html);
    keyed(crypt);
    EXPECT_FALSE(crypt.HashBytesENCX(bufferOf("abc"), out));
    EXPECT_NE(logOf(crypt).find("html names no encoding"), std::string::npos);
    EXPECT_FALSE(crypt.EncryptBytesENCX(bufferOf("abc"), out));
    DataBuffer b;
    XString in = xstr("abc");
    EXPECT_FALSE(crypt.DecryptBytesENCX(in, b));
    EXPECT_EQ(b.getSize(), 0u);
}

TEST(ClsCryptCipher, KeysPaddingAndBlocksAreChecked)
{
    struct Case {
        const char* what;
        int padding;
        std::string data;
        bool withKey;
        bool encryptOk;
        const char* text;
    } cases[] = {
        {"no key", 0, "abc", false, false, "No secret key has been set.  Need a secret key"},
        {"scheme adding nothing, partial block", 3, "abc", true, false, "whole number of 16-byte"},
        {"scheme adding nothing, whole blocks", 3, std::string(32, 'x'), true, true, nullptr},
        {"scheme 1", 1, "abc", true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsCrypt crypt;
        if (c.withKey) keyed(crypt);
        crypt.put_PaddingScheme(c.padding);
        DataBuffer enc, dec;
        EXPECT_EQ(crypt.EncryptBytes(bufferOf(c.data), enc), c.encryptOk);
        if (c.text) {
            EXPECT_NE(logOf(crypt).find(c.text), std::string::npos) << logOf(crypt);
            EXPECT_EQ(enc.getSize(), 0u);
            // A refused encryption has no ciphertext, so there is nothing to decrypt for this row.
            continue;
        }
        ASSERT_TRUE(crypt.DecryptBytes(enc, dec)) << logOf(crypt);
        EXPECT_EQ(bytesOf(dec), c.data);
    }
    // No key for decrypting either; a damaged block; padding scheme 2 cannot come off.
    ClsCrypt crypt;
    DataBuffer out;
    EXPECT_FALSE(crypt.DecryptBytes(bufferOf(std::string(32, 'x')), out));
    EXPECT_NE(logOf(crypt).find("No secret key"), std::string::npos);
    keyed(crypt);
    // 33 bytes are two blocks and one byte more, which no block cipher output can be.
    EXPECT_FALSE(crypt.DecryptBytes(bufferOf(std::string(33, 'x')), out));
    EXPECT_NE(logOf(crypt).find("not a whole number of cipher blocks"), std::string::npos);
    // Scheme 2 works in one direction only: "abc" is padded with 13 bytes to one block, but
    // decrypting that block is refused with a text that names the scheme.
    crypt.put_PaddingScheme(2);
    DataBuffer enc;
    ASSERT_TRUE(crypt.EncryptBytes(bufferOf("abc"), enc));
    EXPECT_EQ(enc.getSize(), 16u);
    EXPECT_FALSE(crypt.DecryptBytes(enc, out));
    EXPECT_NE(logOf(crypt).find("Padding scheme 2"), std::string::npos);
}

TEST(ClsCryptCipher, SizesOfTheWholeBufferForms)
{
    ClsCrypt crypt;
    keyed(crypt);
    DataBuffer out;
    // Nothing is one block of padding (PKCS#7), which decrypts to nothing again.
    ASSERT_TRUE(crypt.Encrypt(DataBuffer(), out));
    EXPECT_EQ(out.getSize(), 16u);
    // Old content is put in first, to show that a successful empty result replaces what the buffer
    // held.
    DataBuffer nothing = bufferOf("stale");
    ASSERT_TRUE(crypt.Decrypt(out, nothing));
    EXPECT_EQ(nothing.getSize(), 0u);
    // No ciphertext at all is accepted as well and gives an empty result, although encrypting
    // nothing makes a block of 16 bytes.
    ASSERT_TRUE(crypt.Decrypt(DataBuffer(), nothing));
    EXPECT_EQ(nothing.getSize(), 0u);
    // Input that already fills its blocks gets a whole block of padding more, 16 + 16 = 32 bytes;
    // otherwise the padding could not be told from data when it is taken off.
    ASSERT_TRUE(crypt.Encrypt(bufferOf(std::string(16, 'a')), out));
    EXPECT_EQ(out.getSize(), 32u);
    EXPECT_NE(logOf(crypt).find("encryptedDataSize: 32"), std::string::npos) << logOf(crypt);
    DataBuffer back;
    ASSERT_TRUE(crypt.Decrypt(out, back));
    EXPECT_EQ(bytesOf(back), std::string(16, 'a'));
    XString none = xstr("none");
    crypt.put_CryptAlgorithmX(none);
    // This object has not been given a key, so success proves that "none" skips the key check, and
    // the output must be the input unchanged.
    ClsCrypt fresh;
    fresh.put_CryptAlgorithmX(none);
    ASSERT_TRUE(fresh.Encrypt(bufferOf("plain"), out)) << "none needs no key";
    EXPECT_EQ(bytesOf(out), "plain");
}

TEST(ClsCryptCipher, WrongKeyOrTamperedLastBlockFailsWithOneText)
{
    const char* ciphers[] = {"rijndael", "twofish", "blowfish"};
    for (const char* name : ciphers) {
        SCOPED_TRACE(name);
        XString algorithm = xstr(name);
        ClsCrypt sealer;
        sealer.put_CryptAlgorithmX(algorithm);
        keyed(sealer);
        DataBuffer sealed;
        // Data and passwords are fixed, and with no IV set CBC starts from a fixed one, so the
        // outcome is the same on each run. With random values a wrong key would now and then end
        // in a byte that passes as padding, about once in 256 times.
        ASSERT_TRUE(sealer.EncryptBytes(bufferOf(patterned(100)), sealed));
        std::string tampered = bytesOf(sealed);
        // One changed bit in the last ciphertext byte scrambles the whole last block when it is
        // decrypted, and that block holds the padding.
        tampered.back() ^= 0x20;

        ClsCrypt wrongKey;
        wrongKey.put_CryptAlgorithmX(algorithm);
        keyed(wrongKey, "not the secret");
        ClsCrypt rightKey;
        rightKey.put_CryptAlgorithmX(algorithm);
        keyed(rightKey);
        // The two failures must give the same log text, so a caller cannot tell from it whether
        // the key was wrong or the data was changed.
        for (auto [crypt, input] :
             {std::make_pair(&wrongKey, bytesOf(sealed)), std::make_pair(&rightKey, tampered)}) {
            DataBuffer out = bufferOf("stale");
            EXPECT_FALSE(crypt->DecryptBytes(bufferOf(input), out));
            // The output must end up empty on failure: neither the old content nor partly
            // decrypted bytes may be left for a caller who ignores the return value.
            EXPECT_EQ(out.getSize(), 0u);
            const std::string log = logOf(*crypt);
            EXPECT_NE(log.find("does not end in valid padding"), std::string::npos) << log;
            EXPECT_NE(log.find("Failed to decrypt data"), std::string::npos) << log;
        }
    }
}

class ClsCryptFileTest : public SmimeEnvTest {};

TEST_F(ClsCryptFileTest, FilesAroundThePieceBoundariesMatchTheBufferForm)
{
    // The sizes surround a piece of 800000 bytes: nothing, one byte, one below, exactly one piece,
    // one above, and two pieces and a byte. 800000 is 50000 blocks of 16 bytes, so at exactly that
    // size the padding is a block of its own after a full piece.
    const size_t sizes[] = {0, 1, 799999, 800000, 800001, 1600001};
    const std::string content = patterned(1600001);
    struct Setup {
        const char* cipher;
        const char* mode;
    } setups[] = {{"rijndael", "cbc"},
                  {"rijndael", "ecb"},
                  {"twofish", "cbc"},
                  {"twofish", "ecb"},
                  {"blowfish", "ecb"}};
    for (const Setup& s : setups) {
        for (size_t n : sizes) {
            SCOPED_TRACE(std::string(s.cipher) + " " + s.mode + " " + std::to_string(n));
            ClsCrypt crypt;
            XString a = xstr(s.cipher), m = xstr(s.mode);
            crypt.put_CryptAlgorithmX(a);
            crypt.put_CipherModeX(m);
            keyed(crypt);
            // The IV stays the same for the file and buffer calls of this round. Equal output
            // therefore also shows that one call leaves no chaining state behind that would change
            // the next.
            crypt.GenerateRandomIV();
            const std::string data = content.substr(0, n);
            XString in = xstr(writeTemp("plain.bin", data).c_str());
            XString enc = xstr(m_dir.file("enc.bin").c_str());
            XString dec = xstr(m_dir.file("dec.bin").c_str());
            ASSERT_TRUE(crypt.VnEncryptFileX(in, enc)) << logOf(crypt);
            DataBuffer whole;
            ASSERT_TRUE(crypt.EncryptBytes(bufferOf(data), whole));
            const std::string written = readFileBytes(enc.getUtf8());
            // The sizes are compared on their own so that a failure shows the two numbers. The
            // contents are compared inside EXPECT_TRUE because printing over a megabyte of bytes
            // would help nobody.
            EXPECT_EQ(written.size(), whole.getSize());
            EXPECT_TRUE(written == bytesOf(whole));
            ASSERT_TRUE(crypt.VnDecryptFileX(enc, dec)) << logOf(crypt);
            EXPECT_TRUE(readFileBytes(dec.getUtf8()) == data);
        }
    }
}

TEST_F(ClsCryptFileTest, AFailedFileOperationRemovesItsOutput)
{
    ClsCrypt crypt;
    keyed(crypt);
    // 33 bytes are not a whole number of blocks, so the decryption must fail whatever the key is.
    XString in = xstr(writeTemp("bad.bin", std::string(33, 'x')).c_str());
    XString out = xstr(m_dir.file("out.bin").c_str());
    EXPECT_FALSE(crypt.VnDecryptFileX(in, out));
    // Opening the file for reading serves as the test for its existence: a null result means that
    // no output was left under that name.
    FILE* f = fopen(out.getUtf8(), "rb");
    EXPECT_EQ(f, nullptr) << "the partial output is removed";
    if (f) fclose(f);
    XString missing = xstr(m_dir.file("missing.bin").c_str());
    EXPECT_FALSE(crypt.VnEncryptFileX(missing, out));
    // A write that fails (here: past the process's file-size limit) fails the call and removes
    // the partial output.
    XString small = xstr(writeTemp("small.bin", std::string(40000, 's')).c_str());
    // The result is declared outside the block so that it can be checked after the limit has gone
    // out of scope.
    bool written = false;
    {
        FileSizeLimit limit(20000);
        // Without this check a limit that could not be set would look like a fault of the
        // encryption, which would then simply succeed. The 40000 bytes of input are twice what the
        // limit lets a file hold.
        ASSERT_TRUE(limit.held());
        written = crypt.VnEncryptFileX(small, out);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(logOf(crypt).find("Failed to write to the output file"), std::string::npos)
        << logOf(crypt);
    f = fopen(out.getUtf8(), "rb");
    EXPECT_EQ(f, nullptr) << "the partial output is removed";
    if (f) fclose(f);
}

// The output takes its name only when it is whole: a failure leaves what the name held and no
// file of its own, a device is written in place and never removed or replaced, and an output that
// is the input is read before it is replaced.
TEST_F(ClsCryptFileTest, AWrongKeyFailsTheFileDecryptionInOneOrManyPieces)
{
    // The padding is at the very end of the data. With 100 bytes the wrong key is noticed in the
    // only piece, but with 800001 bytes an earlier piece has already been decrypted by then, and
    // that output must not be left behind.
    for (size_t n : {size_t(100), size_t(800001)}) {
        SCOPED_TRACE(n);
        ClsCrypt sealer;
        keyed(sealer);
        XString plain = xstr(writeTemp("plain.bin", patterned(n)).c_str());
        XString sealed = xstr(m_dir.file("sealed.bin").c_str());
        ASSERT_TRUE(sealer.VnEncryptFileX(plain, sealed)) << logOf(sealer);
        ClsCrypt wrong;
        // A key derived from another password has the right length, so only the padding at the end
        // can give it away.
        keyed(wrong, "not the secret");
        XString out = xstr(m_dir.file("opened.bin").c_str());
        EXPECT_FALSE(wrong.VnDecryptFileX(sealed, out));
        EXPECT_NE(logOf(wrong).find("does not end in valid padding"), std::string::npos)
            << logOf(wrong);
        FILE* f = fopen(out.getUtf8(), "rb");
        EXPECT_EQ(f, nullptr) << "no output is left";
        if (f) fclose(f);
    }
}

TEST_F(ClsCryptFileTest, AFailedFileOperationLeavesWhatTheOutputNameHeld)
{
    ClsCrypt crypt;
    keyed(crypt);
    const std::string plain = patterned(40000);
    XString bad = xstr(writeTemp("bad.bin", std::string(33, 'x')).c_str());
    XString in = xstr(writeTemp("in.bin", plain).c_str());
    XString out = xstr(m_dir.file("out.bin").c_str());
    // The output name holds a file before the calls, so the test can tell a failure that keeps the
    // old file from one that empties or deletes it.
    writeFileBytes(out.getUtf8(), "old content");
    std::string listing;
    // The listing is taken once all files of this part exist. ls -A also shows names that begin
    // with a dot, so a hidden temporary file would be found by the comparison below.
    runCommand("ls -A " + m_dir.path(), &listing);

    // This failure comes from the input, whose 33 bytes are no whole blocks; the next one comes
    // from writing the output. The old content must outlive each of them.
    EXPECT_FALSE(crypt.VnDecryptFileX(bad, out));
    EXPECT_EQ(readFileBytes(out.getUtf8()), "old content");
    bool written = false;
    {
        FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.held());
        written = crypt.VnEncryptFileX(in, out);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readFileBytes(out.getUtf8()), "old content");
    std::string after;
    runCommand("ls -A " + m_dir.path(), &after);
    EXPECT_EQ(after, listing) << "no temporary file is left";

    struct Case {
        const char* device;
        bool ok;
    };
    // On Linux each write to /dev/full fails for lack of space, while /dev/null accepts
    // everything, so the pair covers failure and success on a device.
    for (const Case& c : {Case{"/dev/full", false}, Case{"/dev/null", true}}) {
        SCOPED_TRACE(c.device);
        XString device = xstr(c.device);
        EXPECT_EQ(crypt.VnEncryptFileX(in, device), c.ok) << logOf(crypt);
        struct stat st {};
        ASSERT_EQ(stat(c.device, &st), 0);
        // Had the call deleted the name or moved a finished file onto it, stat would find nothing
        // or a regular file here instead of a character device.
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.device << " must stay a device";
    }

    // In place: the file is encrypted and decrypted under its own name.
    XString same = xstr(writeTemp("same.bin", plain).c_str());
    ASSERT_TRUE(crypt.VnEncryptFileX(same, same)) << logOf(crypt);
    // This shows that the encryption did change the file; without it, two calls that did nothing
    // would pass the round trip.
    EXPECT_NE(readFileBytes(same.getUtf8()), plain);
    ASSERT_TRUE(crypt.VnDecryptFileX(same, same)) << logOf(crypt);
    EXPECT_TRUE(readFileBytes(same.getUtf8()) == plain);
}

TEST(ClsCryptBzip2, CompressedBytesRoundTripAndBadInputFails)
{
    ClsCrypt crypt;
    DataBuffer packed, back;
    // The first half hardly compresses and the second is one repeated letter, so both kinds of
    // data pass through the same stream.
    const std::string data = patterned(5000) + std::string(5000, 'a');
    ASSERT_TRUE(crypt.CompressBytes(bufferOf(data), packed));
    // This has to be a fatal check, because the next statement reads the first byte of the buffer.
    ASSERT_GE(packed.getSize(), 8u);
    EXPECT_EQ(packed.getData2()[0], 0xE1);
    ASSERT_TRUE(crypt.InflateBytes(packed, back));
    EXPECT_TRUE(bytesOf(back) == data);

    // Nothing compresses to nothing, without any header, and inflating an empty buffer is a
    // success too. The text below that is no container must fail, so only the empty input has this
    // exception.
    ASSERT_TRUE(crypt.CompressBytes(DataBuffer(), packed));
    EXPECT_EQ(packed.getSize(), 0u);
    EXPECT_TRUE(crypt.InflateBytes(packed, back));
    EXPECT_EQ(back.getSize(), 0u);

    EXPECT_FALSE(crypt.InflateBytes(bufferOf("not a container"), back));
    EXPECT_EQ(back.getSize(), 0u);
    ASSERT_TRUE(crypt.CompressBytes(bufferOf(data), packed));
    std::string broken = bytesOf(packed);
    // The byte in the middle is changed so that the start of the container stays intact and the
    // error is found in the compressed stream itself, as the expected log text says.
    broken[broken.size() / 2] ^= 0x55;
    EXPECT_FALSE(crypt.InflateBytes(bufferOf(broken), back));
    EXPECT_NE(logOf(crypt).find("stream is damaged"), std::string::npos);

    // The text members add an encoding around the compression, here the default Base64, so the
    // packed bytes can be held in a string.
    XString encoded, textBack, source = xstr("Text to squeeze, squeeze, squeeze");
    ASSERT_TRUE(crypt.CompressStringENCX(source, encoded));
    ASSERT_TRUE(crypt.InflateStringENCX(encoded, textBack));
    EXPECT_STREQ(textBack.getUtf8(), "Text to squeeze, squeeze, squeeze");
}

// Every member that takes its input and output as two buffers gives the same result when a
// caller passes one buffer as both (the output used to be emptied before the input was read).
TEST(ClsCryptInPlace, OneBufferAsInputAndOutputGivesTheSeparateResult)
{
    using Member = bool (ClsCrypt::*)(const DataBuffer&, DataBuffer&);
    struct Case {
        const char* name;
        Member member;
        bool packedInput; // the input is what CompressBytes or Encrypt made
        // The default value lets rows that don't hash, or that use the default algorithm, leave
        // this field out.
        const char* hash = nullptr;
    };
    const Case cases[] = {
        {"Encrypt", &ClsCrypt::Encrypt, false},
        {"Decrypt", &ClsCrypt::Decrypt, true},
        {"EncryptBytes", &ClsCrypt::EncryptBytes, false},
        {"DecryptBytes", &ClsCrypt::DecryptBytes, true},
        {"ZipAndEncrypt", &ClsCrypt::ZipAndEncrypt, false},
        {"CompressBytes", &ClsCrypt::CompressBytes, false},
        {"InflateBytes", &ClsCrypt::InflateBytes, true},
        {"HashBytes", &ClsCrypt::HashBytes, false},
        {"HashBytes sha384", &ClsCrypt::HashBytes, false, "sha384"},
        {"HashBytes sha256", &ClsCrypt::HashBytes, false, "sha256"},
        {"HashBytes haval", &ClsCrypt::HashBytes, false, "haval"},
        {"HashSHA1", &ClsCrypt::HashSHA1, false},
        {"DigestMD5", &ClsCrypt::DigestMD5, false},
        {"DigestMD2", &ClsCrypt::DigestMD2, false},
    };
    const std::string data = patterned(1000) + std::string(3000, 'z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsCrypt crypt;
        keyed(crypt);
        if (c.hash != nullptr) {
            XString hash = xstr(c.hash);
            ASSERT_TRUE(crypt.put_HashAlgorithmX(hash));
        }
        std::string input = data;
        if (c.packedInput) {
            DataBuffer packed;
            // InflateBytes needs what CompressBytes made; the two decrypting members need
            // ciphertext. ZipAndEncrypt starts from plain data, so it is not marked as packed.
            const bool inflating = std::string(c.name) == "InflateBytes";
            ASSERT_TRUE(inflating ? crypt.CompressBytes(bufferOf(data), packed)
                                  : crypt.Encrypt(bufferOf(data), packed));
            input = bytesOf(packed);
        }
        // The expected result comes from the same object with the same key and IV, so the two
        // calls can differ only in whether the buffers are shared.
        DataBuffer separate;
        ASSERT_TRUE((crypt.*c.member)(bufferOf(input), separate));
        // The reference result must not be empty, or a member that empties its output before
        // reading the input could match it with another empty result.
        ASSERT_GT(separate.getSize(), 0u);
        DataBuffer both = bufferOf(input);
        // The member receives the same object as its const input and as its output. One that
        // cleared the output first would be reading an empty input.
        ASSERT_TRUE((crypt.*c.member)(both, both));
        EXPECT_TRUE(bytesOf(both) == bytesOf(separate));
    }
}

TEST(ClsCryptDigests, DigestsByAlgorithmAndLength)
{
    // Only haval takes its digest length from KeyLength, rounded down to a supported size: 128
    // bits give 16 bytes, 200 give 24 (192 bits) and 100000 give the largest, 32. The other
    // algorithms ignore it, as sha256 with 128 still gives 32 bytes.
    struct Case {
        const char* hash;
        int keyLength;
        std::string data;
        const char* hex; // upper-case hex of the digest; null: only the length is checked
        size_t length;
    } cases[] = {
        {"sha1", 128, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", 20},
        {"sha256", 128, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
         32},
        {"sha256", 128, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855", 32},
        {"md5", 128, "", "D41D8CD98F00B204E9800998ECF8427E", 16},
        {"md2", 128, "abc", "DA853B0D3F88D99B30283A69E6DED6BB", 16},
        {"haval", 128, "abc", nullptr, 16},
        {"haval", 200, "abc", nullptr, 24},
        {"haval", 100000, "abc", nullptr, 32},
        {"sha384", 128, "abc", nullptr, 48},
        {"sha512", 128, "abc", nullptr, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hash) + " " + std::to_string(c.keyLength));
        ClsCrypt crypt;
        XString h = xstr(c.hash), hex = xstr("hex"), out;
        crypt.put_HashAlgorithmX(h);
        crypt.put_EncodingModeX(hex);
        crypt.put_KeyLength(c.keyLength);
        ASSERT_TRUE(crypt.HashBytesENCX(bufferOf(c.data), out)) << logOf(crypt);
        // Each byte is two hex digits, so a 20-byte SHA-1 digest must give 40 characters. This
        // also checks the rows that have no expected value.
        EXPECT_EQ(std::string(out.getUtf8()).size(), 2 * c.length);
        if (c.hex) {
            EXPECT_STREQ(out.getUtf8(), c.hex);
        }
    }
}

TEST(ClsCryptDigests, EveryDigestOfTheEmptyMessage)
{
    // FIPS 180-4, RFC 1321, RFC 1319 and the published HAVAL (3 passes) values for no data, through
    // every member that hashes: by algorithm, bytes and text, and the fixed SHA-1, MD5 and MD2.
    struct Case {
        const char* hash;
        int keyLength;
        const char* hex;
    } cases[] = {
        {"sha1", 128, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"sha256", 128, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"sha384", 128,
         "38B060A751AC96384CD9327EB1B1E36A21FDB71114BE07434C0CC7BF63F6E1DA274EDEBFE76F65FBD51AD2F14"
         "8"
         "98B95B"},
        {"sha512", 128,
         "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE47D0D13C5D85F2B0FF8318D28"
         "7"
         "7EEC2F63B931BD47417A81A538327AF927DA3E"},
        {"md5", 128, "D41D8CD98F00B204E9800998ECF8427E"},
        {"md2", 128, "8350E5A3E24C153DF2275C9F80692773"},
        {"haval", 128, "C68F39913F901F3DDF44C707357A7D70"},
        {"haval", 256, "4F6938531F0BC8991F62DA7BBD6F7DE3FAD44562B8C6F4EBF146D5B4E46F7C17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hash) + " " + std::to_string(c.keyLength));
        ClsCrypt crypt;
        // The string named none is left unset on purpose: it is the empty text for HashStringENCX,
        // which must give the same digest as an empty buffer.
        XString h = xstr(c.hash), hex = xstr("hex"), none, out;
        crypt.put_HashAlgorithmX(h);
        crypt.put_EncodingModeX(hex);
        crypt.put_KeyLength(c.keyLength);
        ASSERT_TRUE(crypt.HashBytesENCX(DataBuffer(), out)) << logOf(crypt);
        EXPECT_STREQ(out.getUtf8(), c.hex);
        ASSERT_TRUE(crypt.HashStringENCX(none, out)) << logOf(crypt);
        EXPECT_STREQ(out.getUtf8(), c.hex);
        // A digest has to replace the old content; if it were appended to it, the comparison would
        // fail.
        DataBuffer digest = bufferOf("stale");
        ASSERT_TRUE(crypt.HashBytes(DataBuffer(), digest));
        EXPECT_EQ(bytesOf(digest), bytesFromHex(c.hex));
    }
    // The fixed members are called on an object whose hash algorithm is still the default, so MD5
    // and MD2 must come from the member called and not from the setting.
    ClsCrypt crypt;
    DataBuffer digest;
    ASSERT_TRUE(crypt.HashSHA1(DataBuffer(), digest));
    EXPECT_EQ(bytesOf(digest), bytesFromHex(cases[0].hex));
    ASSERT_TRUE(crypt.DigestMD5(DataBuffer(), digest));
    EXPECT_EQ(bytesOf(digest), bytesFromHex(cases[4].hex));
    ASSERT_TRUE(crypt.DigestMD2(DataBuffer(), digest));
    EXPECT_EQ(bytesOf(digest), bytesFromHex(cases[5].hex));
}

class ClsCryptCertTest : public SmimeEnvTest {
protected:
    // The order matters: the root must exist before it can issue Alice's certificate, and the root
    // is placed in the ROOT store so that her chain ends in a trusted certificate. Alice is
    // installed together with her private key, which decrypting and signing need.
    void SetUp() override
    {
        SmimeEnvTest::SetUp();
        m_root = makeRoot("Crypt Root");
        m_alice = makeMailParty("Alice Example", "alice@example.com", m_root);
        installWithKey(m_alice);
        addToSystemStore(m_root, true, "ROOT");
    }
    Party m_root, m_alice;
};

TEST_F(ClsCryptCertTest, PublicKeyEncryptionFindsTheRecipientBySubject)
{
    ClsCrypt crypt;
    crypt.SetAlgorithmRSA();
    // No certificate is handed over here. The mail address is enough for the facade to look one up
    // in the certificate stores, and the log and the last-certificate members then report Alice by
    // her common name.
    XString subject = xstr("alice@example.com");
    crypt.put_EncryptCertSubjectX(subject);
    DataBuffer enc, dec;
    ASSERT_TRUE(crypt.EncryptBytes(bufferOf("for alice"), enc)) << logOf(crypt);
    XString last;
    crypt.get_LastCertSubjectX(last);
    EXPECT_STREQ(last.getUtf8(), "Alice Example");
    crypt.get_LastAlgorithmX(last);
    EXPECT_STREQ(last.getUtf8(), "RSA");

    // The second object is told neither a subject nor a certificate, so it has to find the
    // recipient's certificate and private key from the message and the installed stores.
    ClsCrypt opener;
    opener.SetAlgorithmRSA();
    ASSERT_TRUE(opener.DecryptBytes(enc, dec)) << logOf(opener);
    EXPECT_EQ(bytesOf(dec), "for alice");
    // The returned certificate belongs to the caller, so the smart pointer is there to delete it.
    std::unique_ptr<ClsCert> lastCert(opener.GetLastCert());
    ASSERT_TRUE(lastCert);
    XString cn;
    lastCert->get_SubjectCNX(cn);
    EXPECT_STREQ(cn.getUtf8(), "Alice Example");

    // A subject matched only in part finds nothing.
    ClsCrypt partial;
    partial.SetAlgorithmRSA();
    // This is the address without its first letter. A substring search would find Alice and
    // encrypt for someone the caller did not name, so the lookup must fail instead.
    XString part = xstr("lice@example.com");
    partial.put_EncryptCertSubjectX(part);
    EXPECT_FALSE(partial.EncryptBytes(bufferOf("x"), enc));
    EXPECT_NE(logOf(partial).find("Failed to find certificate in certificate stores"),
              std::string::npos);
    EXPECT_NE(logOf(partial).find("searchingForCert: lice@example.com"), std::string::npos);
    EXPECT_NE(logOf(partial).find("certStore:"), std::string::npos);
}

TEST_F(ClsCryptCertTest, PublicKeyFilesOfAnySizeRoundTrip)
{
    ClsCrypt crypt;
    crypt.SetAlgorithmRSA();
    std::unique_ptr<ClsCert> cert(new ClsCert(storedCertOf(m_alice).release(), false));
    ASSERT_TRUE(crypt.SetEncryptCert(*cert));
    // Besides the empty file, the sizes are one byte more than one and two pieces of 800000 bytes,
    // so the last piece holds a single byte.
    for (size_t n : {size_t(0), size_t(800001), size_t(1600001)}) {
        SCOPED_TRACE(n);
        const std::string data = patterned(n);
        XString in = xstr(writeTemp("p.bin", data).c_str());
        XString enc = xstr(m_dir.file("p.p7m").c_str());
        XString dec = xstr(m_dir.file("p.out").c_str());
        ASSERT_TRUE(crypt.VnEncryptFileX(in, enc)) << logOf(crypt);
        ASSERT_TRUE(crypt.VnDecryptFileX(enc, dec)) << logOf(crypt);
        EXPECT_TRUE(readFileBytes(dec.getUtf8()) == data);
    }
}

TEST_F(ClsCryptCertTest, SignaturesWithACertificateOrASubject)
{
    ClsCrypt signer;
    std::unique_ptr<ClsCert> cert(new ClsCert(storedCertOf(m_alice).release(), false));
    ASSERT_TRUE(signer.SetSigningCert(*cert));
    DataBuffer sig;
    ASSERT_TRUE(signer.SignBytes(bufferOf("signed words"), sig)) << logOf(signer);

    // The verifier has no certificate set, so the signer must be found from the signature itself.
    ClsCrypt verifier;
    EXPECT_TRUE(verifier.VerifyBytes(bufferOf("signed words"), sig)) << logOf(verifier);
    // One letter differs from the signed text, which changes the digest while the signature stays
    // intact.
    EXPECT_FALSE(verifier.VerifyBytes(bufferOf("signed wordz"), sig));
    std::unique_ptr<ClsCert> last(verifier.LastCert());
    ASSERT_TRUE(last) << "the signer is reported after a failed verification too";

    ClsCrypt bySubject;
    XString subject = xstr("Alice Example"), encoded, hex = xstr("hex");
    bySubject.put_EncodingModeX(hex);
    // Here the signer is found by common name, not by mail address, and the signature travels as
    // hex text through the string members.
    bySubject.put_SigningCertSubjectX(subject);
    XString words = xstr("signed words");
    ASSERT_TRUE(bySubject.SignStringENCX(words, encoded)) << logOf(bySubject);
    EXPECT_TRUE(bySubject.VerifyStringENCX(words, encoded)) << logOf(bySubject);

    // A subject that matches nothing drops the certificate set before.
    XString nobody = xstr("Nobody");
    // The object signed successfully above, so a failure now shows that the earlier certificate is
    // no longer used. Signing on with it would put a name on the data that the caller had just
    // replaced.
    signer.put_SigningCertSubjectX(nobody);
    EXPECT_FALSE(signer.SignBytes(bufferOf("x"), sig));
    // The buffer still held the first signature, and a failed call must not leave it there to be
    // taken for the new one.
    EXPECT_EQ(sig.getSize(), 0u);
    ClsCrypt empty;
    // A default-constructed certificate object holds no certificate, so it is refused as a signer
    // when it is set, not later when something is signed.
    ClsCert none;
    EXPECT_FALSE(empty.SetSigningCert(none));
    EXPECT_FALSE(empty.VerifyBytes(bufferOf("x"), DataBuffer()));
    EXPECT_NE(logOf(empty).find("Signature is empty"), std::string::npos);
}

TEST_F(ClsCryptCertTest, AddedStoresReplaceTheStandardOnesWhenAsked)
{
    ClsCrypt crypt;
    EXPECT_FALSE(crypt.AddSearchCertStore(nullptr));
    EXPECT_NE(logOf(crypt).find("Input parameter is NULL"), std::string::npos);
    // This object exists but has no store behind it, which is a different error from the null
    // pointer above and has its own log text.
    ClsCertStore noStore;
    EXPECT_FALSE(crypt.AddSearchCertStore(&noStore));
    EXPECT_NE(logOf(crypt).find("Certificate store is missing"), std::string::npos);

    ClsCertStore memory(CertificateStore::createMemoryStore(nullptr));
    ASSERT_TRUE(crypt.AddSearchCertStore(&memory));
    // With the standard stores switched off only the added, empty store is searched. Alice is
    // installed in the system, so finding her would mean that the switch was ignored.
    crypt.put_UseStandardSearchCertStores(false);
    crypt.SetAlgorithmRSA();
    XString subject = xstr("Alice Example");
    crypt.put_EncryptCertSubjectX(subject);
    DataBuffer enc;
    EXPECT_FALSE(crypt.EncryptBytes(bufferOf("x"), enc)) << "the added store is empty";
    EXPECT_NE(logOf(crypt).find("certStore: [In-Memory Certificate Store]"), std::string::npos)
        << logOf(crypt);
    // The same subject is found once the standard stores are searched again, which proves that the
    // failure above came from the choice of stores and not from the name.
    crypt.put_UseStandardSearchCertStores(true);
    crypt.put_EncryptCertSubjectX(subject);
    EXPECT_TRUE(crypt.EncryptBytes(bufferOf("x"), enc)) << logOf(crypt);
}

TEST_F(ClsCryptCertTest, CspChoicesReachThePublicKeyWork)
{
    ClsCSP csp;
    XString sha1 = xstr("SHA-1");
    // The call returns the digest length in bits, 160 for SHA-1.
    ASSERT_EQ(csp.SetHashAlgorithmX(sha1), 160);
    ClsCrypt crypt;
    ASSERT_TRUE(crypt.SetCSP(&csp));
    // The text is copied before the signing calls below write their own messages to the object's
    // log.
    const std::string log = logOf(crypt);
    for (const char* line :
         {"Timestamp-1", "Timestamp-2", "Timestamp-3", "EncryptAlgorithm", "EncryptNumBits",
          "HashAlgorithm: SHA-1", "ProviderName", "KeyContainerName"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    std::unique_ptr<ClsCert> cert(new ClsCert(storedCertOf(m_alice).release(), false));
    crypt.SetSigningCert(*cert);
    DataBuffer sig;
    ASSERT_TRUE(crypt.SignBytes(bufferOf("data"), sig)) << logOf(crypt);
    // The Csp's provider and algorithms are applied to the signing.
    EXPECT_NE(logOf(crypt).find("using_algorithm"), std::string::npos) << logOf(crypt);
    // This object identifier is the one for SHA-1, so the hash chosen on the Csp is the one that
    // the signing used.
    EXPECT_NE(logOf(crypt).find("hashOid: 1.3.14.3.2.26"), std::string::npos) << logOf(crypt);
}

} // namespace
