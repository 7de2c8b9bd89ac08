// Attachments and related items against Python's email package, both ways. What the Email
// object adds (names with non-ASCII characters, long ones among them, and binary content) is read
// by Python with the same file names and byte-equal payloads; attachments of messages Python
// builds come out of the Email object, and out of the files it saves, byte for byte.
#include "EmailTestUtil.h"
#include "PythonEmailView.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/DirTree.h>
#include <support/HexText.h>
#include <support/RandomBytes.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// GoogleTest builds a new fixture for each test, so both tests start with a TempDir of their own.
// A fatal failure in SetUp keeps the test body from running, so nothing below has to check for
// Python again.
class ClsEmailAttachmentsPeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(requirePeer("python3")); }
    TempDir m_dir;
};

} // namespace

TEST_F(ClsEmailAttachmentsPeer, PythonReadsTheNamesAndBytesWeAdd)
{
    // The name comes to 40 * 6 + 4 = 244 bytes of UTF-8, far more than the 75 characters an RFC
    // 2047 encoded word may have.
    std::string longName;
    for (int i = 0; i < 40; ++i)
        longName += "\xE8\xB3\x87\xE6\x96\x99"; // two CJK characters, 40 times
    longName += ".pdf";
    const std::string fileName = "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82 2024.bin";
    const std::string fileBytes = randomText(70000, 7);
    writeFileBytes(m_dir.file(fileName), fileBytes);

    // The literal for the first name is split because a hex escape takes in following hex digits:
    // \x9F and the e of "e.bin" would become one escape. The second content passes its length, 11,
    // since its first byte is NUL. Its lone CRs, lone LFs and dots would show any line-end or dot
    // handling applied to binary data.
    const struct {
        std::string name;
        std::string bytes;
    } data[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e.bin",
         randomText(3000, 1)},
        {"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.dat", std::string("\x00\r\n\n\r\x00.\r\n.\xFF", 11)},
        {longName, randomText(512, 2)},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.zip", std::string(4096, '\0')},
        {"empty.bin", ""},
    };

    ClsEmail e;
    e.getEmail2()->setHtmlBody(bytes("<p>logo <img src=\"cid:x\"></p>"));
    for (const auto& d : data) {
        XString name = XString::fromUtf8(d.name.c_str());
        ASSERT_TRUE(e.AddDataAttachmentX(name, bytes(d.bytes))) << d.name;
    }
    // Only the full path goes in, yet the part is looked up below by fileName alone, so the
    // directory must not end up in the attachment's name.
    XString path = XString::fromUtf8(m_dir.file(fileName).c_str()), type;
    ASSERT_TRUE(e.AddFileAttachmentX(path, type));
    const std::string logo = randomText(900, 3);
    XString logoName = XString::fromUtf8("\xC3\xA9mblem.png"), cid;
    ASSERT_TRUE(e.AddRelatedDataX(logoName, bytes(logo), cid));

    const std::string mimePath = m_dir.file("ours.eml");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file. Binary mode keeps the CRLFs as rendered.
    std::ofstream(mimePath, std::ios::binary) << render(*e.getEmail2());
    const PythonView py = readWithPython(mimePath);
    // The streamed text is evaluated only when the check fails, so defects[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(py.defects.empty()) << py.defects[0];

    for (const auto& d : data) {
        // Parts are found by name, not by position, so their order in the message is not checked
        // here.
        const PythonPart* p = py.named(d.name);
        ASSERT_NE(p, nullptr) << "Python finds no part named " << d.name;
        EXPECT_EQ(hexDigits(p->payload), hexDigits(d.bytes)) << d.name;
    }
    const PythonPart* file = py.named(fileName);
    ASSERT_NE(file, nullptr);
    // A plain comparison keeps 70000 bytes out of the failure message, which EXPECT_EQ would
    // print.
    EXPECT_TRUE(file->payload == fileBytes) << "the 70000 bytes of the file differ";
    const PythonPart* image = py.named("\xC3\xA9mblem.png");
    ASSERT_NE(image, nullptr);
    // The call passed a name and filler bytes but no type, so image/png has to come from the .png
    // extension.
    EXPECT_EQ(image->type, "image/png");
    EXPECT_EQ(hexDigits(image->payload), hexDigits(logo));
}

TEST_F(ClsEmailAttachmentsPeer, AttachmentsOfPythonMessagesComeOutByteEqual)
{
    ASSERT_EQ(runCommand("python3 " + dataPath("email/make_emails.py") + " " + m_dir.path()), 0);
    for (const char* name : {"full", "lf8bit"}) {
        SCOPED_TRACE(name);
        ClsEmail e(load(readFileBytes(m_dir.file(std::string(name) + ".eml"))));
        std::vector<std::pair<std::string, std::string>> expected;
        std::istringstream facts(readFileBytes(m_dir.file(std::string(name) + ".facts")));
        std::string line;
        // A facts line holds four fields split at blanks. Name and payload are in hex, so a space
        // or line end inside them cannot break the split. Lines of a kind other than ATT are
        // skipped.
        while (std::getline(facts, line)) {
            std::istringstream f(line);
            std::string kind, fn, type, payload;
            f >> kind >> fn >> type >> payload;
            if (kind == "ATT") expected.emplace_back(bytesFromHex(fn), bytesFromHex(payload));
        }
        // This must stop the test on a mismatch, because the loop pairs attachment i with the i-th
        // ATT line.
        ASSERT_EQ(e.get_NumAttachments(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            XString fn;
            DataBuffer d;
            EXPECT_TRUE(e.GetAttachmentFilenameX(static_cast<int>(i), fn));
            EXPECT_EQ(std::string(fn.getUtf8()), expected[i].first);
            EXPECT_TRUE(e.GetAttachmentData(static_cast<int>(i), d));
            EXPECT_EQ(hexDigits(str(d)), hexDigits(expected[i].second)) << expected[i].first;
        }

        // Each message saves into a directory of its own, so the listing compared at the end holds
        // the files of one message.
        const std::string out = m_dir.path() + "/saved-" + name;
        XString dir = XString::fromUtf8(out.c_str());
        ASSERT_TRUE(e.SaveAllAttachmentsX(dir));
        std::vector<std::string> names;
        for (const auto& x : expected) {
            names.push_back(x.first);
            EXPECT_EQ(hexDigits(readFileBytes(out + "/" + x.first)), hexDigits(x.second))
                << x.first;
        }
        if (e.get_NumRelatedItems() > 0) {
            // Python's related image has no file name: it is saved under its index.
            ASSERT_TRUE(e.SaveRelatedItem(0, dir));
            // The expected image is 3 * 256 + 3 = 771 bytes: the values 0 to 255 three times, then
            // 00 00 FF.
            std::string png;
            for (int k = 0; k < 3; ++k)
                for (int b = 0; b < 256; ++b)
                    png += static_cast<char>(b);
            png += std::string("\x00\x00\xFF", 3);
            EXPECT_EQ(hexDigits(readFileBytes(out + "/relatedItem0")), hexDigits(png));
            names.push_back("relatedItem0");
        }
        // Vectors compare in order, so the names are sorted to match the listing. A file saved in
        // excess fails here, which the checks by name above would miss.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(treeOf(out), names);
    }
}
