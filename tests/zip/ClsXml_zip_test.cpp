// The Xml object's compressed content: binary content under every combination of the zip and
// encrypt flags (the stored form, the order of the steps, what mismatched flags and a wrong
// password do), the file forms, ZipContent / UnzipContent, and ZipTree / UnzipTree with children,
// attributes, an object still standing on a child, and failures that leave the node as it was.

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"
#include "support/XmlText.h"

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/ClsXml.h>
#include <varnock/zip/SingleEntryZip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Builds the reference that stored content is compared with, using the library's own compressor.
// EXPECT serves here and in decryptedWith because gtest's ASSERT macros return without a value and
// so compile only in void functions; a failure is recorded and the test goes on.
std::string deflatedOf(const std::string& bytes)
{
    DataBuffer out;
    Logger log;
    EXPECT_EQ(SingleEntryZip::compress(bufferOf(bytes), out, log), SingleEntryZip::Status::Ok);
    return bytesOf(out);
}

// Undoes the encryption outside the Xml object, so a test can look at the bytes that were
// encrypted and not just see GetBinaryContent reverse SetBinaryContent.
std::string decryptedWith(const char* password, const std::string& bytes)
{
    ClsAesInterop aes;
    EXPECT_TRUE(aes.setPassword(password));
    DataBuffer out;
    EXPECT_TRUE(aes.decryptVerified(bufferOf(bytes), out));
    return bytesOf(out);
}

// Repetitive markup of exactly n bytes, the same on each call.
std::string wordText(size_t n)
{
    static const char* words[] = {"<node>", "content ", "attribute ", "&amp; ", "\r\n"};
    std::string s;
    // As 3 and 5 share no factor, a run of five steps takes each word once, and i / 5 shifts the
    // order: 0, 3, 1, 4, 2, then 1, 4, 2, 0, 3. A run is 32 bytes and the order recurs after five
    // runs, so the text repeats every 160 bytes and compresses well.
    for (size_t i = 0; s.size() < n; ++i)
        s += words[(i * 3 + i / 5) % 5];
    // The loop stops at or past n, so the last word may be cut: wordText(10) is "<node>" followed
    // by "&amp".
    return s.substr(0, n);
}

std::string halfOf(const std::string& bytes)
{
    return bytes.substr(0, bytes.size() / 2);
}

// Every line of a Base64 content but the last is 72 characters, each ends with CRLF.
void expectBase64Lines(const std::string& text)
{
    // Keeps size() - 2 below from wrapping on a shorter text. A failed ASSERT leaves only this
    // helper; the calling test carries on.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // As an example, 100 bytes give 136 Base64 characters, a line of 72 and one of 64. The 64 is
    // accepted because its CRLF ends the text.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        // Must stop here: npos + 2 wraps to 1, and the loop would start over from there without
        // end.
        ASSERT_NE(end, std::string::npos);
        if (end + 2 < text.size()) {
            EXPECT_EQ(end - start, 72u) << "line at " << start;
        }
        start = end + 2;
    }
}

} // namespace

// The stored form is checked step by step before it is read back, since a round trip alone would
// also pass with compression and encryption swapped.
TEST(ClsXmlZip, BinaryContentUnderEveryFlagComesBackAndIsStoredCompressedThenEncrypted)
{
    // The explicit length keeps the bytes from the leading zero on; built from the bare literal,
    // the string would be empty.
    const std::string inputs[] = {std::string("\x00\x01\x02", 3), randomText(100, 5),
                                  wordText(30000), randomText(5000, 9)};
    XString password = xstr("p\xC3\xA4ssword");
    // Bit 0 is zip and bit 1 is encrypt, so 0 to 3 covers the four combinations; 2, for instance,
    // encrypts without zipping.
    for (int flags = 0; flags < 4; ++flags) {
        const bool zip = flags & 1, encrypt = flags & 2;
        for (const std::string& data : inputs) {
            SCOPED_TRACE("zip " + std::to_string(zip) + " encrypt " + std::to_string(encrypt) +
                         ", " + std::to_string(data.size()) + " bytes");
            ClsXml doc;
            DataBuffer in = bufferOf(data);
            ASSERT_TRUE(doc.SetBinaryContent(in, zip, encrypt, password)) << lastError(doc);
            EXPECT_EQ(bytesOf(in), data) << "the caller's data is not changed";
            // Unlike ZipContent, storing binary content does not turn the CDATA flag on.
            EXPECT_FALSE(doc.get_Cdata());
            const std::string stored = contentOf(doc);
            expectBase64Lines(stored);

            // The layers come off from the outside in: Base64, then encryption if it was asked
            // for. What remains has to be the deflated data, which holds only if zipping came
            // before encrypting.
            std::string expected = zip ? deflatedOf(data) : data;
            std::string carried = base64Decoded(stored);
            if (encrypt) carried = decryptedWith("p\xC3\xA4ssword", carried);
            EXPECT_EQ(carried, expected);
            // Only the large repetitive input is held to a size. The limit of 7500 characters
            // includes what Base64 and the line ends add.
            if (zip && data.size() == 30000) {
                EXPECT_LT(stored.size(), data.size() / 4);
            }

            DataBuffer back;
            ASSERT_TRUE(doc.GetBinaryContent(zip, encrypt, password, back)) << lastError(doc);
            EXPECT_EQ(bytesOf(back), data);
        }
    }
}

TEST(ClsXmlZip, GettingWithTheWrongFlagsOrPasswordFailsWithNoBytes)
{
    XString right = xstr("right"), wrong = xstr("wrong"), none;
    // Each row stores the same data under the password "right" with the first pair of flags, then
    // reads it with the second pair and the row's own password. Reading decrypts before it unzips,
    // so with both flags and a wrong password the log names decryption, while skipping decryption
    // hands encrypted bytes to the unzip step.
    const struct {
        const char* what;
        bool zip, encrypt;   // how the data was stored
        bool unzip, decrypt; // how it is read
        XString* password;
        const char* logged;
    } cases[] = {
        {"unzip of plain data", false, false, true, false, &right, "Failed to unzip data"},
        {"decrypt of plain data", false, false, false, true, &right, "Failed to decrypt data"},
        {"wrong password", false, true, false, true, &wrong, "Failed to decrypt data"},
        {"empty password", false, true, false, true, &none, "empty password"},
        {"unzip without decrypt", true, true, true, false, &right, "Failed to unzip data"},
        {"both flags, wrong password", true, true, true, true, &wrong, "Failed to decrypt data"},
    };
    const std::string data = wordText(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClsXml doc;
        DataBuffer in = bufferOf(data);
        ASSERT_TRUE(doc.SetBinaryContent(in, c.zip, c.encrypt, right));
        const std::string stored = contentOf(doc);
        // Filled beforehand so that a failed read has to clear the buffer; an empty one would
        // prove nothing.
        DataBuffer out = bufferOf("stale");
        EXPECT_FALSE(doc.GetBinaryContent(c.unzip, c.decrypt, *c.password, out));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(lastError(doc).find(c.logged), std::string::npos) << lastError(doc);
        // A failed read must leave the content alone, so that a later call with the right flags
        // can still succeed.
        EXPECT_EQ(contentOf(doc), stored);
    }

    // Storing with encryption needs a password; the content stays as it was.
    ClsXml doc;
    // Gives the node a content to lose: the new content may replace it only once every step has
    // succeeded.
    setContent(doc, "kept");
    DataBuffer in = bufferOf(data);
    EXPECT_FALSE(doc.SetBinaryContent(in, true, true, none));
    EXPECT_EQ(contentOf(doc), "kept");
    EXPECT_NE(lastError(doc).find("Failed to encrypt data"), std::string::npos);

    // An empty content reads as no bytes whatever the flags.
    ClsXml empty;
    DataBuffer out = bufferOf("stale");
    // Even the wrong password succeeds, as there is nothing to decrypt. The stale bytes must still
    // go.
    EXPECT_TRUE(empty.GetBinaryContent(true, true, wrong, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(ClsXmlZip, BinaryContentFromAndToFiles)
{
    TempDir dir;
    const std::string data = wordText(20000) + randomText(1000, 4);
    const std::string source = dir.file("in.bin"), target = dir.file("out.bin");
    writeFileBytes(source, data);
    XString password = xstr("file password"), sourceName = xstr(source), targetName = xstr(target);

    ClsXml doc;
    ASSERT_TRUE(doc.SetBinaryContentFromFile(sourceName, true, true, password)) << lastError(doc);
    ASSERT_TRUE(doc.SaveBinaryContent(targetName, true, true, password)) << lastError(doc);
    EXPECT_EQ(readFileBytes(target), data);

    // Taken before the failing calls, to compare with the content after them.
    const std::string stored = contentOf(doc);
    XString missing = xstr(dir.file("missing.bin"));
    EXPECT_FALSE(doc.SetBinaryContentFromFile(missing, false, false, password));
    EXPECT_EQ(contentOf(doc), stored);
    // This text is also the start of the name SetBinaryContentFromFile, so a log naming either
    // method satisfies it.
    EXPECT_NE(lastError(doc).find("SetBinaryContent"), std::string::npos);

    // A failed read writes no file; a file that cannot be created fails the call.
    XString wrong = xstr("wrong"), notWritten = xstr(dir.file("not-written.bin"));
    // The wrong password makes decryption fail, and that must happen before the target is created.
    EXPECT_FALSE(doc.SaveBinaryContent(notWritten, true, true, wrong));
    EXPECT_FALSE(std::ifstream(dir.file("not-written.bin")).good());
    // The password is right this time, so the missing directory is the only cause of failure.
    XString inMissingDir = xstr(dir.file("no/such/dir/out.bin"));
    EXPECT_FALSE(doc.SaveBinaryContent(inMissingDir, true, true, password));
    EXPECT_NE(lastError(doc).find("SaveBinaryContent"), std::string::npos);
}

TEST(ClsXmlZip, ZipContentAndBack)
{
    // The last text has two- and three-byte UTF-8 characters; what gets compressed is the UTF-8
    // form of the content.
    const std::string contents[] = {"hello", wordText(10000), "caf\xC3\xA9 \xE2\x82\xAC"};
    for (const std::string& text : contents) {
        SCOPED_TRACE(text.substr(0, 20));
        ClsXml doc;
        setContent(doc, text);
        ASSERT_TRUE(doc.ZipContent()) << lastError(doc);
        EXPECT_TRUE(doc.get_Cdata());
        const std::string stored = contentOf(doc);
        expectBase64Lines(stored);
        EXPECT_EQ(base64Decoded(stored), deflatedOf(text));
        ASSERT_TRUE(doc.UnzipContent()) << lastError(doc);
        EXPECT_EQ(contentOf(doc), text);
        EXPECT_TRUE(doc.get_Cdata()) << "UnzipContent leaves the flag";
    }

    // With nothing to compress, ZipContent succeeds without storing anything, so the CDATA flag
    // stays off too.
    ClsXml empty;
    EXPECT_TRUE(empty.ZipContent());
    EXPECT_TRUE(empty.UnzipContent());
    EXPECT_EQ(contentOf(empty), "");
    EXPECT_FALSE(empty.get_Cdata());

    // Each row gets one step further than a plain mistake would: bad characters stop the Base64
    // step, valid Base64 of 0xFF bytes stops at the first deflate block (type 3, which is
    // reserved), and a halved stream starts well but never ends. The last must fail as a whole,
    // not give back the part that was readable.
    const struct {
        const char* what;
        std::string content;
        const char* logged;
    } refused[] = {
        {"not Base64", "not *base64*", "Failed to decode base64 data"},
        {"not deflate data", base64Of(std::string(40, '\xFF')), "Failed to unzip data"},
        {"deflate data cut short", base64Of(halfOf(deflatedOf(randomText(5000, 2)))),
         "Failed to unzip data"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClsXml doc;
        setContent(doc, c.content);
        EXPECT_FALSE(doc.UnzipContent());
        EXPECT_EQ(contentOf(doc), c.content);
        EXPECT_NE(lastError(doc).find(c.logged), std::string::npos) << lastError(doc);
    }
}

TEST(ClsXmlZip, ZipTreeAndBackWithAnObjectStillOnAChild)
{
    ClsXml doc;
    XString xml = xstr("<r id=\"7\">top<a k=\"v\">A<deep>D</deep></a><b>B &amp; more</b></r>");
    ASSERT_TRUE(doc.LoadXml(xml));
    // Must be taken before ZipTree, which replaces the children and the content it describes.
    const std::string before = xmlOf(doc);
    // The caller owns the object FirstChild returns. Holding it across ZipTree is the point of the
    // test: the node under it must outlive its removal from the tree.
    std::unique_ptr<ClsXml> onA(doc.FirstChild());
    ASSERT_TRUE(onA);

    ASSERT_TRUE(doc.ZipTree()) << lastError(doc);
    EXPECT_EQ(doc.get_NumChildren(), 0);
    EXPECT_TRUE(doc.get_Cdata());
    // Only the content and the children move into the compressed text; the node keeps its own tag
    // and attributes.
    XString tag;
    doc.get_Tag(tag);
    EXPECT_STREQ(tag.getUtf8(), "r");
    XString id = xstr("id"), value;
    ASSERT_TRUE(doc.GetAttrValue(id, value));
    EXPECT_STREQ(value.getUtf8(), "7");
    // The stored text is the subtree as it was, declaration included for a root.
    DataBuffer stored = bufferOf(base64Decoded(contentOf(doc))), text;
    Logger log;
    ASSERT_EQ(SingleEntryZip::restore(stored, text, log), SingleEntryZip::Status::Ok);
    EXPECT_EQ(bytesOf(text), before);

    // The child with an object on it became a document of its own and is still usable.
    EXPECT_NE(onA->get_TreeId(), doc.get_TreeId());
    EXPECT_EQ(contentOf(*onA), "A");
    EXPECT_EQ(onA->get_NumChildren(), 1);

    // Restoring appends after the children the node has now.
    XString firstTag = xstr("first"), firstContent = xstr("1");
    // Puts a child in place before the restore, so the order first, a, b tells appending from
    // replacing or inserting in front.
    ASSERT_TRUE(doc.NewChild2(firstTag, firstContent));
    ASSERT_TRUE(doc.UnzipTree()) << lastError(doc);
    // The text from the zipped tree replaces the Base64 content, while the CDATA flag set by
    // ZipTree stays on.
    EXPECT_EQ(contentOf(doc), "top");
    EXPECT_TRUE(doc.get_Cdata());
    ASSERT_EQ(doc.get_NumChildren(), 3);
    const char* tags[] = {"first", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        XString t;
        ASSERT_TRUE(doc.GetChildTagByIndex(i, t));
        EXPECT_STREQ(t.getUtf8(), tags[i]);
    }
    // Index 0 is the added child "first", so the restored ones are 1 and 2.
    std::unique_ptr<ClsXml> a(doc.GetChild(1)), b(doc.GetChild(2));
    XString k = xstr("k"), kv;
    ASSERT_TRUE(a->GetAttrValue(k, kv));
    EXPECT_STREQ(kv.getUtf8(), "v");
    EXPECT_EQ(contentOf(*a), "A");
    ASSERT_EQ(a->get_NumChildren(), 1);
    std::unique_ptr<ClsXml> deep(a->FirstChild());
    EXPECT_EQ(contentOf(*deep), "D");
    EXPECT_EQ(contentOf(*b), "B & more");
    // There are now two separate nodes "a": the restored one belongs to this document, the one
    // under onA to its own.
    EXPECT_EQ(a->get_TreeId(), doc.get_TreeId());
    EXPECT_NE(onA->get_TreeId(), doc.get_TreeId()) << "the old child stays apart";
}

TEST(ClsXmlZip, ZipTreeOfAnInnerNodeAndRefusedRestores)
{
    ClsXml doc;
    XString xml = xstr("<root><inner x=\"1\"><c1>one</c1><c2/></inner><after>z</after></root>");
    ASSERT_TRUE(doc.LoadXml(xml));
    std::unique_ptr<ClsXml> inner(doc.FirstChild());
    ASSERT_TRUE(inner->ZipTree());
    EXPECT_EQ(inner->get_NumChildren(), 0);
    EXPECT_EQ(doc.get_NumChildren(), 2) << "the node stays in its tree";
    ASSERT_TRUE(inner->UnzipTree()) << lastError(*inner);
    EXPECT_EQ(inner->get_NumChildren(), 2);
    // The inner node had no text of its own, so the restore has to empty the content and not leave
    // the Base64 there.
    EXPECT_EQ(contentOf(*inner), "");

    // An empty content restores nothing and succeeds; the zipped tree of a childless node
    // without content comes back as it was.
    ClsXml leaf;
    EXPECT_TRUE(leaf.UnzipTree());
    ASSERT_TRUE(leaf.ZipTree());
    ASSERT_TRUE(leaf.UnzipTree()) << lastError(leaf);
    EXPECT_EQ(leaf.get_NumChildren(), 0);
    EXPECT_EQ(contentOf(leaf), "");

    // One row for each step of the restore: decoding, unzipping, parsing. The last row is sound
    // Base64 and sound deflate data, so only the parser can refuse it.
    const struct {
        const char* what;
        std::string content;
        const char* logged;
    } refused[] = {
        {"not Base64", "<not base64>", "Failed to decode base64 data"},
        {"not deflate data", base64Of(std::string(33, '\xEE')), "Failed to unzip compressed data"},
        {"not XML", base64Of(deflatedOf("no element in here")), "Failed to parse unzipped XML"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ClsXml node;
        XString childTag = xstr("child"), childContent = xstr("c");
        // The child is there to be lost if a restore changed the node before all its steps had
        // passed.
        ASSERT_TRUE(node.NewChild2(childTag, childContent));
        setContent(node, c.content);
        // Taken after the bad content is set, so the comparison covers the content and the child
        // together.
        const std::string before = xmlOf(node);
        EXPECT_FALSE(node.UnzipTree());
        EXPECT_EQ(xmlOf(node), before);
        EXPECT_NE(lastError(node).find(c.logged), std::string::npos) << lastError(node);
    }
}
