// The Xml object's compressed and encrypted content against independent peers: Python's zlib
// inflates the stored compressed bytes, Python's zipfile finds the same bytes as the data of the
// entry "data.dat" in a one-entry archive, openssl decrypts the encrypted forms (AES-128 CBC,
// zero IV, key MD5 of the password), and deflate data and ciphertext made by the peers are read
// back by the object.

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include "support/XmlText.h"
#include "support/ZipEntryHarness.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/ClsXml.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string words(size_t n)
{
    std::string s;
    // Whole entries are added until the size is reached and nothing is cut off, so the two-byte
    // accented letter is never split. The markup characters and CR LF pairs test how the object
    // escapes and keeps its content.
    for (int i = 0; s.size() < n; ++i)
        s += "<entry n=\"" + std::to_string(i % 97) + "\">deflate window caf\xC3\xA9</entry>\r\n";
    return s;
}

// Binary data, and texts that a content can hold (UTF-8 without NUL).
std::vector<std::string> binarySamples()
{
    // The first sample is a single NUL byte, which a text content could not hold.
    return {std::string(1, '\0'), words(40000), randomText(7000, 21),
            std::string(70000, 'a') + randomText(300, 22)};
}

std::vector<std::string> textSamples()
{
    // The last sample ends in a three-byte character, so losing even one byte at the end would
    // show.
    return {"x", words(40000), std::string(70000, 'a') + "\xE2\x82\xAC"};
}

// The accented letter takes two bytes in UTF-8, which makes 14 bytes in all. The peers hash
// exactly these bytes, so the object has to derive its key from the UTF-8 form; in Latin-1 there
// would be 13 bytes and a different key.
const char kPassword[] = "peer p\xC3\xA4ssword";

// The shared part of the peer scripts: the files of the test, the password's key and openssl's
// AES-128 CBC. Every name listed in the file "names" has NAME.raw beside it.
const char kPrelude[] = R"PY(
import base64, hashlib, os, struct, subprocess, sys, zipfile, zlib
d = sys.argv[1]
def path(name): return os.path.join(d, name)
def read(name): return open(path(name), 'rb').read()
def write(name, data): open(path(name), 'wb').write(data)
key = hashlib.md5(read('password')).hexdigest()
def aes(data, decrypt):
    args = ['openssl', 'enc', '-aes-128-cbc', '-K', key, '-iv', '00' * 16]
    if decrypt: args.append('-d')
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout
def deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
names = read('names').decode().split()
)PY";

class ClsXmlZipPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("python3"));
        ASSERT_TRUE(requirePeer("openssl"));
        // Written without the terminating NUL, which would otherwise change the MD5 that the
        // scripts compute.
        writeFileBytes(m_dir.file("password"), kPassword);
    }

    // The samples as NAME.raw files, their names listed for the scripts: "b<i>" for binary data,
    // "t<i>" for texts.
    std::vector<std::pair<std::string, std::string>> writeSamples()
    {
        // Gives b0 to b2 and t0 to t2. The first letter is more than a label: isText and the
        // scripts both use it to choose the additional checks for texts.
        std::vector<std::pair<std::string, std::string>> named;
        const std::vector<std::string> binary = binarySamples(), text = textSamples();
        for (size_t i = 0; i < binary.size(); ++i)
            named.emplace_back("b" + std::to_string(i), binary[i]);
        for (size_t i = 0; i < text.size(); ++i)
            named.emplace_back("t" + std::to_string(i), text[i]);
        std::string list;
        for (const auto& [name, data] : named) {
            writeFileBytes(m_dir.file(name + ".raw"), data);
            list += name + "\n";
        }
        // The prelude reads this list as soon as it starts, so writeSamples has to run before
        // python.
        writeFileBytes(m_dir.file("names"), list);
        return named;
    }

    static bool isText(const std::string& name) { return name[0] == 't'; }

    // Runs the prelude and the script over the directory; true when it ends with status 0 and
    // prints "ok".
    bool python(const std::string& script, std::string* out)
    {
        // Each call replaces the script file. The final print is appended at the left margin, so
        // the script passed in must end with a line break; a failed assertion stops the run before
        // it.
        const std::string file = m_dir.file("peer.py");
        writeFileBytes(file, std::string(kPrelude) + script + "print('ok')\n");
        // runCommand fills out before it is compared, which the order of && guarantees. out must
        // not be null, and after a failure it holds the Python traceback that the tests print.
        return runCommand("python3 " + file + " " + m_dir.path() + " 2>&1", out) == 0 &&
               *out == "ok\n";
    }

    void write(const std::string& name, const std::string& bytes)
    {
        writeFileBytes(m_dir.file(name), bytes);
    }
    std::string read(const std::string& name) { return readFileBytes(m_dir.file(name)); }

    TempDir m_dir;
};

} // namespace

TEST_F(ClsXmlZipPeerTest, StoredBytesInflateWithZlibAndAreTheDataOfTheArchiveEntry)
{
    XString none;
    for (const auto& [name, data] : writeSamples()) {
        SCOPED_TRACE(name);
        ClsXml doc;
        DataBuffer in = bufferOf(data);
        ASSERT_TRUE(doc.SetBinaryContent(in, true, false, none)) << lastError(doc);
        // The content is base64 text; the peers get the decoded bytes.
        write(name + ".stored", base64Decoded(contentOf(doc)));

        // The same data goes through the archive writer, so that the script can compare the
        // entry's compressed bytes with those the Xml object stored.
        ZipEntryHarness archive;
        archive.addData("data.dat", data);
        ASSERT_TRUE(archive.writeTo(m_dir.file(name + ".zip"))) << archive.logText();

        if (isText(name)) {
            // ZipContent and ZipTree store the same form of a content and of a subtree.
            ClsXml textDoc;
            XString text = xstr(data);
            textDoc.put_Content(text);
            ASSERT_TRUE(textDoc.ZipContent()) << lastError(textDoc);
            write(name + ".content", base64Decoded(contentOf(textDoc)));
            // ZipContent has replaced the text with its compressed form, so the text is put back
            // before the subtree is taken.
            textDoc.put_Content(text);
            // Overwrites text with the XML of the document. It must be taken before ZipTree, which
            // replaces what is in the document by the compressed form.
            ASSERT_TRUE(textDoc.GetXml(text));
            write(name + ".xml", text.getUtf8());
            ASSERT_TRUE(textDoc.ZipTree()) << lastError(textDoc);
            write(name + ".tree", base64Decoded(contentOf(textDoc)));
        }
    }
    std::string out;
    // The data's position is worked out from the local header, whose name and extra lengths stand
    // at offsets 26 and 28; the central record's extra field may have another length. With the
    // entry at offset 0, the 8 letters of "data.dat" and no extra field, the data starts at 30 + 8
    // = 38. The stored bytes must equal the entry's exactly, not just inflate to the same content.
    EXPECT_TRUE(python(R"PY(
for name in names:
    raw, stored = read(name + '.raw'), read(name + '.stored')
    assert zlib.decompress(stored, -15) == raw, name
    if name.startswith('t'):
        assert zlib.decompress(read(name + '.content'), -15) == raw, name
        assert zlib.decompress(read(name + '.tree'), -15) == read(name + '.xml'), name
    z = zipfile.ZipFile(path(name + '.zip'))
    info = z.getinfo('data.dat')
    assert info.compress_type == zipfile.ZIP_DEFLATED, name
    assert z.read('data.dat') == raw, name
    whole = read(name + '.zip')
    at = info.header_offset
    name_len, extra_len = struct.unpack('<HH', whole[at + 26:at + 30])
    start = at + 30 + name_len + extra_len
    assert whole[start:start + info.compress_size] == stored, name
)PY",
                       &out))
        << out;
}

TEST_F(ClsXmlZipPeerTest, EncryptedFormsDecryptWithOpenssl)
{
    XString password = xstr(kPassword);
    for (const auto& [name, data] : writeSamples()) {
        SCOPED_TRACE(name);
        ClsXml doc;
        DataBuffer in = bufferOf(data);
        ASSERT_TRUE(doc.SetBinaryContent(in, true, true, password)) << lastError(doc);
        write(name + ".both", base64Decoded(contentOf(doc)));
        // The same input buffer is used a second time, so the first call must not have changed it.
        // The new content replaces the compressed and encrypted one.
        ASSERT_TRUE(doc.SetBinaryContent(in, false, true, password)) << lastError(doc);
        write(name + ".encrypted", base64Decoded(contentOf(doc)));
        if (isText(name)) {
            XString text = xstr(data);
            doc.put_Content(text);
            ASSERT_TRUE(doc.EncryptContent(password)) << lastError(doc);
            write(name + ".content", base64Decoded(contentOf(doc)));
        }
    }
    std::string out;
    // For the combined form the script decrypts first and then inflates, which fixes the object's
    // order as compress, then encrypt. A padding error makes openssl fail, and check=True turns
    // that into an exception.
    EXPECT_TRUE(python(R"PY(
for name in names:
    raw = read(name + '.raw')
    assert zlib.decompress(aes(read(name + '.both'), True), -15) == raw, name
    assert aes(read(name + '.encrypted'), True) == raw, name
    if name.startswith('t'):
        assert aes(read(name + '.content'), True) == raw, name
)PY",
                       &out))
        << out;
}

TEST_F(ClsXmlZipPeerTest, DeflateDataAndCiphertextOfThePeersAreRead)
{
    const auto named = writeSamples();
    write("tree.xml", "<r><a k=\"v\">one</a><b><c>two</c></b></r>");
    std::string out;
    // ASSERT, because everything below reads files this script makes. The .zipped form has line
    // breaks inside its base64 text, which the object must skip; the other forms are one unbroken
    // line. Levels alternate between 1 and 9 over the list.
    ASSERT_TRUE(python(R"PY(
for i, name in enumerate(names):
    raw = read(name + '.raw')
    # encodebytes writes 76-character lines ended by LF alone.
    write(name + '.zipped', base64.encodebytes(deflate(raw, 9 if i % 2 else 1)))
    write(name + '.both', base64.b64encode(aes(deflate(raw, 6), False)))
    write(name + '.encrypted', base64.b64encode(aes(raw, False)))
write('tree.zipped', base64.b64encode(deflate(read('tree.xml'), 6)))
)PY",
                       &out))
        << out;

    XString password = xstr(kPassword), none;
    for (const auto& [name, data] : named) {
        SCOPED_TRACE(name);
        // Ties each file ending to the flags that undo it. The password is passed for ".zipped" as
        // well, where it must have no effect.
        const struct {
            const char* file;
            bool zip, encrypt;
        } forms[] = {{".zipped", true, false}, {".both", true, true}, {".encrypted", false, true}};
        // One object serves all forms; each put_Content replaces what the step before left behind.
        ClsXml doc;
        for (const auto& form : forms) {
            XString stored = xstr(read(name + form.file));
            doc.put_Content(stored);
            DataBuffer back;
            ASSERT_TRUE(doc.GetBinaryContent(form.zip, form.encrypt, password, back))
                << form.file << ": " << lastError(doc);
            // Compared inside EXPECT_TRUE, so a mismatch prints the form's name and not tens of
            // thousands of bytes.
            EXPECT_TRUE(bytesOf(back) == data) << form.file;
        }
        if (isText(name)) {
            XString zipped = xstr(read(name + ".zipped"));
            doc.put_Content(zipped);
            ASSERT_TRUE(doc.UnzipContent()) << lastError(doc);
            EXPECT_TRUE(contentOf(doc) == data);
            XString encrypted = xstr(read(name + ".encrypted"));
            doc.put_Content(encrypted);
            ASSERT_TRUE(doc.DecryptContent(password)) << lastError(doc);
            EXPECT_TRUE(contentOf(doc) == data);
        }
    }

    ClsXml holder;
    XString tree = xstr(read("tree.zipped"));
    holder.put_Content(tree);
    ASSERT_TRUE(holder.UnzipTree()) << lastError(holder);
    // The compressed tree had the root r with the children a and b. Finding two children directly
    // under holder shows that it took the place of r and did not receive r as a child.
    ASSERT_EQ(holder.get_NumChildren(), 2);
    XString tag = xstr("b"), found;
    // FindChild returns an object that the caller owns, so the unique_ptr releases it. The check
    // for null has to come before its use below.
    std::unique_ptr<ClsXml> b(holder.FindChild(tag));
    ASSERT_TRUE(b);
    XString c = xstr("c");
    ASSERT_TRUE(b->GetChildContent(c, found));
    EXPECT_STREQ(found.getUtf8(), "two");
}
