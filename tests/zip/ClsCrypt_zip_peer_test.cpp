// The Crypt object's compress-then-encrypt members against independent peers: openssl decrypts
// what ZipAndEncrypt made under AES (both key lengths, CBC and ECB) and Python's zlib inflates
// the result as raw deflate data; in the other direction, raw deflate data that zlib made and
// openssl encrypted comes back through DecryptAndUnzip.

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string logOf(ClsCrypt& c)
{
    XString out;
    c.get_LastErrorText(out);
    return out.getUtf8();
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes. The
    // byte 0x69, for example, gives "69".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// 32 bytes, enough for the longest key. Its halves differ in letter case, so a 128-bit key taken
// from the wrong half would not match the one given to openssl.
const std::string kKey = "0123456789abcdef0123456789ABCDEF";
// Exactly 16 bytes, the AES block size, which CBC needs for its initial vector.
const std::string kIv = "initial vector16";

// The same cipher in two notations: name is for openssl, mode and keyLength are for the object.
// The three have to agree, or the two sides encrypt differently.
struct Setting {
    const char* name; // openssl's cipher name
    const char* mode;
    int keyLength;
};

const Setting kSettings[] = {{"aes-128-cbc", "cbc", 128},
                             {"aes-256-cbc", "cbc", 256},
                             {"aes-128-ecb", "ecb", 128},
                             {"aes-256-ecb", "ecb", 256}};

// Returns void because it uses ASSERT. The object gets all 32 key bytes and the vector whatever
// the setting; with 128 bits it has to use the first 16 bytes, and under ECB the vector must have
// no effect.
void configure(ClsCrypt& crypt, const Setting& s)
{
    XString mode = xstr(s.mode);
    ASSERT_TRUE(crypt.put_CipherModeX(mode));
    crypt.put_KeyLength(s.keyLength);
    crypt.put_SecretKey(bufferOf(kKey));
    crypt.put_IV(bufferOf(kIv));
}

std::vector<std::string> samples()
{
    std::string text;
    for (int i = 0; text.size() < 50000; ++i)
        text += "line " + std::to_string(i % 113) + " of the archive text\r\n";
    // A single byte, repetitive text, less regular text and a long run of zeros. The position in
    // this list becomes part of the file names and, in the second test, picks the compression
    // level.
    return {"x", text, randomText(4000, 31), std::string(100000, '\0')};
}

class ClsCryptZipPeerTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so a missing peer
    // shows up here and not as a failed comparison.
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("python3"));
        ASSERT_TRUE(requirePeer("openssl"));
    }

    // openssl enc with the setting's cipher over the file, into the other file.
    bool openssl(const Setting& s, bool decrypt, const std::string& in, const std::string& out)
    {
        // The key is cut to keyLength / 8 bytes: 128 bits take 16 bytes, written as 32 hex digits.
        // The vector is passed for CBC alone. No padding option is given, so openssl applies its
        // default PKCS#7 padding, and the object has to use the same.
        std::string command = std::string("openssl enc -") + s.name + " -K " +
                              hexOf(kKey.substr(0, size_t(s.keyLength / 8))) +
                              (std::string(s.mode) == "cbc" ? " -iv " + hexOf(kIv) : "") +
                              (decrypt ? " -d" : "") + " -in " + in + " -out " + out;
        return runCommand(command + " 2>&1") == 0;
    }

    TempDir m_dir;
};

} // namespace

TEST_F(ClsCryptZipPeerTest, OpensslDecryptsAndZlibInflatesWhatZipAndEncryptMade)
{
    const std::vector<std::string> inputs = samples();
    std::string list;
    for (const Setting& s : kSettings) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(s.name) + " sample " + std::to_string(i));
            ClsCrypt crypt;
            configure(crypt, s);
            DataBuffer sealed;
            ASSERT_TRUE(crypt.ZipAndEncrypt(bufferOf(inputs[i]), sealed)) << logOf(crypt);
            // Setting and sample together make the name unique, as in "aes-128-cbc_0". It must
            // contain no spaces, since the script splits the list at white space.
            const std::string name = std::string(s.name) + "_" + std::to_string(i);
            writeFileBytes(m_dir.file(name + ".enc"), bytesOf(sealed));
            writeFileBytes(m_dir.file(name + ".raw"), inputs[i]);
            ASSERT_TRUE(openssl(s, true, m_dir.file(name + ".enc"), m_dir.file(name + ".z")));
            list += name + "\n";
        }
    }
    writeFileBytes(m_dir.file("names"), list);
    // A window value of -15 makes zlib expect raw deflate data without its own header and
    // checksum. A mismatch raises an assertion, so the script ends with a nonzero status and never
    // prints "ok".
    writeFileBytes(m_dir.file("check.py"), R"PY(
import os, sys, zlib
d = sys.argv[1]
for name in open(os.path.join(d, 'names')).read().split():
    z = open(os.path.join(d, name + '.z'), 'rb').read()
    raw = open(os.path.join(d, name + '.raw'), 'rb').read()
    assert zlib.decompress(z, -15) == raw, name
print('ok')
)PY");
    std::string out;
    // One Python run checks all 4 * 4 = 16 results; the assertion text names the file that
    // differs.
    EXPECT_EQ(runCommand("python3 " + m_dir.file("check.py") + " " + m_dir.path() + " 2>&1", &out),
              0);
    EXPECT_EQ(out, "ok\n");
}

TEST_F(ClsCryptZipPeerTest, DecryptAndUnzipReadsWhatZlibAndOpensslMade)
{
    const std::vector<std::string> inputs = samples();
    for (size_t i = 0; i < inputs.size(); ++i)
        writeFileBytes(m_dir.file(std::to_string(i) + ".raw"), inputs[i]);
    // Even samples are compressed at level 1 and odd ones at level 9, so the object reads streams
    // from both ends of zlib's range.
    writeFileBytes(m_dir.file("deflate.py"), R"PY(
import os, sys, zlib
d = sys.argv[1]
for i in range(int(sys.argv[2])):
    raw = open(os.path.join(d, '%d.raw' % i), 'rb').read()
    c = zlib.compressobj(9 if i % 2 else 1, zlib.DEFLATED, -15)
    open(os.path.join(d, '%d.z' % i), 'wb').write(c.compress(raw) + c.flush())
print('ok')
)PY");
    std::string out;
    // ASSERT, because the loop below reads the .z files made here. They serve all settings.
    ASSERT_EQ(runCommand("python3 " + m_dir.file("deflate.py") + " " + m_dir.path() + " " +
                             std::to_string(inputs.size()) + " 2>&1",
                         &out),
              0)
        << out;
    for (const Setting& s : kSettings) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(std::string(s.name) + " sample " + std::to_string(i));
            const std::string base = m_dir.file(std::to_string(i));
            // The .enc file is written anew for each setting, so it has to be decrypted before the
            // next setting replaces it.
            ASSERT_TRUE(openssl(s, false, base + ".z", base + ".enc"));
            ClsCrypt crypt;
            configure(crypt, s);
            DataBuffer back;
            ASSERT_TRUE(crypt.DecryptAndUnzip(bufferOf(readFileBytes(base + ".enc")), back))
                << logOf(crypt);
            EXPECT_TRUE(bytesOf(back) == inputs[i]);
        }
    }
}
