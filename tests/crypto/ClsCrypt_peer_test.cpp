// The Crypt facade against independent peers: its digests against Python's hashlib, its Base64,
// quoted-printable, hex and URL forms against Python's codecs both ways, its AES output against
// OpenSSL, and its signatures and public-key files against openssl cms.

#include "support/BufferText.h"
#include "support/CipherPeer.h"
#include "support/HexText.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Every byte value, text with line breaks and blanks at line ends, and an empty input.
std::vector<std::string> samples()
{
    // The entries are used by position as well as in loops: [0] must stay the sample with all byte
    // values and [2] the text with line breaks, since other tests here pick them by index. A new
    // sample therefore belongs at the end.
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // The run of 200 letters is longer than the 76 characters quoted-printable allows on a line,
    // so its encoding has to contain soft line breaks.
    return {all, "", "Hello, World! a+b=c&d e.\r\nline two  \r\n.dot\r\nFrom here\r\n",
            std::string(200, 'x') + "\xe9\xe8 tail", "ends with blank "};
}

class ClsCryptPeerTest : public SmimeEnvTest {
protected:
    // GoogleTest skips the test body after a fatal failure in SetUp, so no test here goes on to
    // run a tool that the ASSERTs found missing.
    void SetUp() override
    {
        SmimeEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("python3"));
        ASSERT_TRUE(requirePeer("openssl"));
    }

    // Python's value of the expression for each input, bound to `d` (one interpreter for all).
    std::vector<std::string> python(const std::string& expression,
                                    const std::vector<std::string>& inputs)
    {
        // The inputs travel in files, not on the command line, because they hold NUL bytes and
        // line breaks that a shell argument cannot carry. Each path is added with a leading blank,
        // so the list can be appended directly to the script's path.
        std::string args;
        for (size_t i = 0; i < inputs.size(); ++i)
            args += " " + writeTemp("py" + std::to_string(i) + ".in", inputs[i]);
        // The expression is pasted in as source, so it must be a single Python expression over
        // `d`. Its value may be bytes or str; a str is encoded first. Printing the result as hex
        // keeps each one on a single line whatever bytes it holds, and an empty result is an empty
        // line that still counts.
        const std::string script = writeTemp(
            "py.py", "import sys, hashlib, base64, quopri, urllib.parse\n"
                     "for path in sys.argv[1:]:\n"
                     "    d = open(path, 'rb').read()\n"
                     "    r = " +
                         expression +
                         "\n"
                         "    print((r if isinstance(r, bytes) else r.encode()).hex())\n");
        std::string out;
        // The checks here are EXPECT, not ASSERT, because a fatal assertion can only be used in a
        // function that returns void.
        EXPECT_EQ(runCommand("python3 " + script + args, &out), 0) << expression;
        std::vector<std::string> results;
        size_t start = 0;
        // Only text ended by a line feed is taken, so an empty line gives an empty result and
        // anything after the last line feed is dropped.
        for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            results.push_back(bytesFromHex(out.substr(start, end - start)));
        EXPECT_EQ(results.size(), inputs.size()) << expression;
        // If the script failed, the missing results become empty strings, so callers can index by
        // input without reading past the end.
        results.resize(inputs.size());
        return results;
    }
};

TEST_F(ClsCryptPeerTest, DigestsMatchHashlib)
{
    const char* names[] = {"sha1", "sha256", "sha384", "sha512", "md5"};
    const std::vector<std::string> inputs = samples();
    for (const char* name : names) {
        // Python writes hex digests in lower case, while the facade's hex mode writes upper case,
        // hence upper(). One call hashes all samples, so an interpreter is started once per
        // algorithm and not once per sample.
        const std::vector<std::string> theirs =
            python(std::string("hashlib.") + name + "(d).hexdigest().upper()", inputs);
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(inputs[i].size()) + " bytes");
            ClsCrypt crypt;
            XString hash = xstr(name), hex = xstr("hex"), out;
            ASSERT_TRUE(crypt.put_HashAlgorithmX(hash));
            crypt.put_EncodingModeX(hex);
            ASSERT_TRUE(crypt.HashBytesENCX(bufferOf(inputs[i]), out));
            EXPECT_EQ(out.getUtf8(), theirs[i]);
        }
    }
}

TEST_F(ClsCryptPeerTest, EncodingsAgreeWithPythonBothWays)
{
    struct Case {
        const char* mode;
        // Python's encoding of d, and Python's decoding of our text (bound to d).
        const char* encode;
        // unquote_to_bytes leaves a plus sign as it is, so the url row turns it into a blank
        // first, which undoes quote_plus.
        const char* decode;
        // It is false for qp and url because different texts can stand for the same bytes there.
        // For these modes only the decoded bytes are compared, not the spelling.
        bool exact; // our encoding equals Python's byte for byte
    } cases[] = {
        {"base64", "base64.b64encode(d)", "base64.b64decode(d, validate=True)", true},
        {"hex", "d.hex().upper()", "bytes.fromhex(d.decode())", true},
        {"qp", "quopri.encodestring(d)", "quopri.decodestring(d)", false},
        {"url", "urllib.parse.quote_plus(d)",
         "urllib.parse.unquote_to_bytes(d.replace(b'+', b' '))", false},
    };
    const std::vector<std::string> inputs = samples();
    for (const Case& c : cases) {
        // All samples are encoded before Python is called, so each mode needs two interpreter runs
        // however many samples there are.
        std::vector<std::string> ours;
        for (const std::string& data : inputs) {
            ClsCrypt crypt;
            XString mode = xstr(c.mode), none = xstr("none"), encoded;
            crypt.put_EncodingModeX(mode);
            // With the algorithm "none" no cipher runs, so EncryptBytesENCX and DecryptBytesENCX
            // show the encoding alone.
            crypt.put_CryptAlgorithmX(none);
            EXPECT_TRUE(crypt.EncryptBytesENCX(bufferOf(data), encoded));
            ours.push_back(encoded.getUtf8());
        }
        const std::vector<std::string> theirs = python(c.encode, inputs);
        const std::vector<std::string> decodedByThem = python(c.decode, ours);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string& data = inputs[i];
            SCOPED_TRACE(std::string(c.mode) + " of " + std::to_string(data.size()) + " bytes");
            if (c.exact) {
                EXPECT_EQ(ours[i], theirs[i]);
            }
            EXPECT_TRUE(decodedByThem[i] == data) << ours[i];
            ClsCrypt crypt;
            XString mode = xstr(c.mode), none = xstr("none"), given = xstr(theirs[i]);
            crypt.put_EncodingModeX(mode);
            crypt.put_CryptAlgorithmX(none);
            DataBuffer back;
            ASSERT_TRUE(crypt.DecryptBytesENCX(given, back));
            // Quoted-printable ends hard line breaks as CR LF when decoding.
            if (std::string(c.mode) != "qp" || data.find('\n') == std::string::npos) {
                // For qp this leaves the empty sample, the long line and the one ending in a
                // blank. The sample with all byte values is left out too, because it contains a
                // line feed.
                EXPECT_TRUE(bytesOf(back) == data) << theirs[i];
            }
        }
    }
    // The fixed members of the first form: Base64 on one line, the lenient decoder.
    ClsCrypt crypt;
    XString out;
    crypt.EncodeBase64X(bufferOf(samples()[0]), out);
    EXPECT_EQ(out.getUtf8(), python("base64.b64encode(d)", {samples()[0]})[0]);
    // The blank, the line break and the asterisk are skipped. The 16 remaining characters,
    // SGVsbG8sIFdvcmxk, decode to the 12 bytes expected below.
    XString spaced = xstr("SGVs bG8s\r\nIFdv*cmxk");
    DataBuffer decoded;
    crypt.DecodeBase64X(spaced, decoded);
    EXPECT_EQ(bytesOf(decoded), "Hello, World");
}

TEST_F(ClsCryptPeerTest, AesOutputIsOpenSslsCbcAndEcbWithPkcs7Padding)
{
    for (int bits : {128, 192, 256}) {
        for (bool ecb : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (ecb ? " ecb" : " cbc"));
            ClsCrypt crypt;
            // The same 32-byte key is set for all three lengths. The facade uses only its first
            // KeyLength bits, so OpenSSL is given the first 16, 24 or 32 bytes.
            const std::string key =
                bytesFromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
            crypt.put_SecretKey(bufferOf(key));
            crypt.put_KeyLength(bits);
            // These 16 characters are used as raw bytes, not read as hex. The IV is set for ECB
            // too, where OpenSSL gets none, so equal output also shows that ECB ignores it.
            const std::string iv = "fedcba9876543210";
            crypt.put_IV(bufferOf(iv));
            if (ecb) crypt.SetModeECB();
            // This sample has 55 bytes, so PKCS#7 adds 9 bytes to reach 64, and the comparison
            // covers a padded last block.
            const std::string data = samples()[2];
            DataBuffer ours;
            ASSERT_TRUE(crypt.EncryptBytes(bufferOf(data), ours));
            const std::string name = "AES-" + std::to_string(bits) + (ecb ? "-ECB" : "-CBC");
            EXPECT_EQ(hexDigits(bytesOf(ours)),
                      hexDigits(openSslEncrypt(name.c_str(), key.substr(0, size_t(bits / 8)),
                                               ecb ? "" : iv, data, true)));
        }
    }
}

TEST_F(ClsCryptPeerTest, EmptyInputIsTheBlockThatOpenSslEncWritesAndReads)
{
    // The key and IV are kept as hex because the openssl command line takes them in that form; the
    // facade gets the same values as bytes.
    const std::string keyHex = "000102030405060708090a0b0c0d0e0f";
    const std::string ivHex = "0f0e0d0c0b0a09080706050403020100";
    ClsCrypt crypt;
    crypt.put_SecretKey(bufferOf(bytesFromHex(keyHex)));
    crypt.put_KeyLength(128);
    crypt.put_IV(bufferOf(bytesFromHex(ivHex)));
    const std::string cipherArgs = "enc -aes-128-cbc -K " + keyHex + " -iv " + ivHex;

    DataBuffer ours;
    ASSERT_TRUE(crypt.EncryptBytes(DataBuffer(), ours));
    EXPECT_EQ(ours.getSize(), 16u);
    const std::string oursPath = writeTemp("ours.bin", bytesOf(ours));
    const std::string opened = m_dir.file("opened.bin");
    std::string output;
    // OpenSSL checks and strips the padding here, so an exit code of 0 with an empty output file
    // means that the block was one full block of valid padding.
    EXPECT_EQ(openssl(cipherArgs + " -d -in " + oursPath + " -out " + opened, &output), 0)
        << output;
    EXPECT_EQ(readFileBytes(opened), "");

    const std::string emptyPath = writeTemp("empty.bin", "");
    const std::string theirsPath = m_dir.file("theirs.bin");
    ASSERT_EQ(openssl(cipherArgs + " -in " + emptyPath + " -out " + theirsPath, &output), 0)
        << output;
    const std::string theirs = readFileBytes(theirsPath);
    EXPECT_EQ(hexDigits(theirs), hexDigits(bytesOf(ours)));
    // The buffer starts with old content, so a success that forgot to empty it would show up as a
    // size other than 0.
    DataBuffer back = bufferOf("stale");
    EXPECT_TRUE(crypt.DecryptBytes(bufferOf(theirs), back));
    EXPECT_EQ(back.getSize(), 0u);
}

TEST_F(ClsCryptPeerTest, SignaturesAndPublicKeyFilesWorkWithOpenSsl)
{
    const Party root = makeRoot("Peer Root");
    const Party alice = makeMailParty("Alice Peer", "alice@example.net", root);
    installWithKey(alice);
    addToSystemStore(root, true, "ROOT");
    std::unique_ptr<ClsCert> cert(new ClsCert(storedCertOf(alice).release(), false));

    ClsCrypt crypt;
    ASSERT_TRUE(crypt.SetSigningCert(*cert));
    const std::string data = samples()[2];
    DataBuffer sig;
    ASSERT_TRUE(crypt.SignBytes(bufferOf(data), sig));
    const std::string dataPath = writeTemp("signed.txt", data);
    const std::string sigPath = writeTemp("signed.p7s", bytesOf(sig));
    std::string output;
    // The signed bytes are passed separately with -content, and -binary keeps OpenSSL from
    // translating line ends, which could change the digest. The root is given as -CAfile so that
    // the signer's chain can be verified.
    EXPECT_EQ(openssl("cms -verify -binary -inform DER -in " + sigPath + " -content " + dataPath +
                          " -CAfile " + root.certPem + " -out " + m_dir.file("v.out"),
                      &output),
              0)
        << output;

    crypt.SetAlgorithmRSA();
    ASSERT_TRUE(crypt.SetEncryptCert(*cert));
    // At 900000 bytes the file is larger than the 800000 around which the file tests in
    // ClsCrypt_test.cpp choose their sizes, so it takes more than one piece.
    const std::string big(900000, 'B');
    XString in = xstr(writeTemp("big.txt", big)), enc = xstr(m_dir.file("big.p7m"));
    ASSERT_TRUE(crypt.VnEncryptFileX(in, enc));
    const std::string opened = m_dir.file("big.out");
    EXPECT_EQ(openssl("cms -decrypt -binary -inform DER -in " + std::string(enc.getUtf8()) +
                          " -recip " + alice.certPem + " -inkey " + alice.keyPem + " -out " +
                          opened,
                      &output),
              0)
        << output;
    // Comparing inside EXPECT_TRUE keeps a failure from printing 900000 bytes.
    EXPECT_TRUE(readFileBytes(opened) == big);
}

} // namespace
