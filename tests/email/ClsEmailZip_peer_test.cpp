// The Email object's Zip and attached-message members against independent peers: the archive
// ZipAttachments makes passes Info-ZIP's unzip -t and extracts to the attachments' bytes;
// archives Info-ZIP's zip makes unzip into attachments byte for byte; messages Python's email
// package builds with message/rfc822 parts are counted, handed out and decomposed as Python
// itself reads them.
#include "AttachedPartsTestUtil.h"

#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <support/HexText.h>
#include <support/RandomBytes.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// The hexadecimal digits of bytes, "-" for none (as the Python side writes an empty text).
std::string hexOrDash(const std::string& bytes)
{
    // The dash keeps a place for empty content in the space-separated facts: "AB" gives "4142", an
    // empty text "-". It also keeps binary data readable in failure messages.
    return bytes.empty() ? "-" : hexDigits(bytes);
}

// Empty lines are dropped: "a\n\nb\n" gives "a" and "b". Callers rely on this when they look at
// the first or last character of a line without checking its length.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// "docs/deep/b.bin" gives "b.bin", and "c.txt" stays as it is. A path that ends in a slash gives
// an empty name, so directory entries have to be skipped beforehand.
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files a test archives: nested folders, text, binary, compressible and empty content.
const NamedBytes& sampleFiles()
{
    // The last name parts must stay distinct, because both Zip tests flatten the folders. The
    // length 8 for nul.bin is needed: without it the string would end at its first zero byte and
    // the file would be empty.
    static const NamedBytes files = {
        {"docs/a.txt", "Line one.\r\nLine two.\n"},
        {"docs/deep/b.bin", randomText(70000, 11)},
        {"c.txt", compressibleText(300000, 5)},
        {"empty.dat", ""},
        {"nul.bin", std::string("\0\0\0PK\x03\x04\0", 8)},
    };
    return files;
}

} // namespace

TEST(ClsEmailZipPeer, ZipAttachmentsOutputPassesUnzipTest)
{
    ASSERT_TRUE(requirePeer("unzip"));
    NamedBytes files;
    for (const auto& [path, data] : sampleFiles())
        files.emplace_back(baseName(path), data);
    auto email = emailWith(files);
    XString name;
    name.setFromUtf8("files.zip");
    ASSERT_TRUE(email->ZipAttachments(name)) << logOf(*email);
    const NamedBytes after = attachmentsOf(*email);
    // All the attachments must have been replaced by the one archive; the check also guards the
    // access to after[0].
    ASSERT_EQ(after.size(), 1u);

    TempDir dir;
    const std::string archive = dir.file("files.zip");
    writeFileBytes(archive, after[0].second);
    std::string out;
    // unzip -t inflates each entry and checks its CRC without writing files.
    EXPECT_EQ(runCommand("unzip -tq " + archive + " 2>&1", &out), 0) << out;
    out.clear();
    EXPECT_EQ(runCommand("unzip -Z1 " + archive, &out), 0);
    std::vector<std::string> listed;
    for (const auto& [n, data] : files)
        listed.push_back(n);
    // -Z1 prints one name per line in the archive's order, so this compares names, order and
    // number at once. It also proves that the empty file has an entry, which comparing its bytes
    // alone might not.
    EXPECT_EQ(lines(out), listed);
    ASSERT_EQ(runCommand("unzip -q " + archive + " -d " + dir.file("x")), 0);
    for (const auto& [n, data] : files)
        EXPECT_EQ(hexOrDash(readFileBytes(dir.file("x/" + n))), hexOrDash(data)) << n;
}

TEST(ClsEmailZipPeer, ArchivesMadeByZipUnzipIntoTheirFiles)
{
    ASSERT_TRUE(requirePeer("zip"));
    ASSERT_TRUE(requirePeer("unzip"));
    // The rows vary how zip writes: default compression, stored without compression (-0),
    // strongest compression without directory entries (-9 -D), and encrypted (-e -P). Only the
    // last is expected to be refused.
    struct Case {
        const char* options;
        bool readable;
    } cases[] = {
        {"-r -X", true},
        {"-r -X -0", true},
        {"-r -9 -D", true},
        {"-r -X -e -P secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        for (const auto& [path, data] : sampleFiles()) {
            // The folders of a nested path must exist before the file can be written.
            ASSERT_EQ(runCommand("mkdir -p \"$(dirname " + dir.file("in/" + path) + ")\""), 0);
            writeFileBytes(dir.file("in/" + path), data);
        }
        // The upper-case extension checks that an archive is recognised whatever the case of its
        // name.
        const std::string archive = dir.file("REPORT.ZIP");
        ASSERT_EQ(
            runCommand("cd " + dir.file("in") + " && zip -q " + c.options + " " + archive + " ."),
            0);
        const std::string bytes = readFileBytes(archive);
        // The plain attachment comes first and must keep its name, bytes and place whether or not
        // the archive is unpacked.
        auto email = emailWith({{"notes.txt", "kept as it is"}, {"REPORT.ZIP", bytes}});

        if (!c.readable) {
            // Encrypted entries do not inflate without a password: the archive stays.
            EXPECT_FALSE(email->UnzipAttachments());
            EXPECT_EQ(attachmentsOf(*email),
                      (NamedBytes{{"notes.txt", "kept as it is"}, {"REPORT.ZIP", bytes}}));
            continue;
        }
        ASSERT_TRUE(email->UnzipAttachments()) << logOf(*email);
        // Expected: the archive's files in its own order, directories and empty files left out,
        // each under its last name part.
        std::string listing;
        // The order is taken from unzip, since zip walks the folders in an order that need not be
        // that of sampleFiles.
        ASSERT_EQ(runCommand("unzip -Z1 " + archive, &listing), 0);
        NamedBytes expected = {{"notes.txt", "kept as it is"}};
        for (const std::string& entry : lines(listing)) {
            if (entry.back() == '/') continue;
            const std::string data = readFileBytes(dir.file("in/" + entry));
            if (!data.empty()) expected.emplace_back(baseName(entry), data);
        }
        // notes.txt and the four sample files that are not empty. The fixed number keeps a failed
        // listing from passing as an archive with nothing in it; it changes with sampleFiles.
        ASSERT_EQ(expected.size(), 5u);
        const NamedBytes after = attachmentsOf(*email);
        ASSERT_EQ(after.size(), expected.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].first, expected[i].first);
            EXPECT_EQ(hexOrDash(after[i].second), hexOrDash(expected[i].second))
                << expected[i].first;
        }
    }
}

TEST(ClsEmailZipPeer, AttachedMessagesMadeByPythonAreFoundAndDecomposed)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // The script leaves two files for each name in the folder: the message as .eml and what Python
    // read from it as .facts.
    ASSERT_EQ(
        runCommand("/usr/bin/python3 " + dataPath("email/attached_messages.py") + " " + dir.path()),
        0);
    for (const char* name : {"forward", "bounce", "digest", "nested"}) {
        SCOPED_TRACE(name);
        auto email = emailFromMime(readFileBytes(dir.file(std::string(name) + ".eml")));
        std::vector<std::string> messages, leaves;
        std::vector<int> innerCounts;
        // A fact is a letter, one separator and a value, so "N 2" gives 2. M is an attached
        // message's subject and file name, N the number of messages attached to that one, L the
        // media type and content of a leaf part.
        for (const std::string& fact :
             lines(readFileBytes(dir.file(std::string(name) + ".facts")))) {
            if (fact[0] == 'M') messages.push_back(fact.substr(2));
            if (fact[0] == 'N') innerCounts.push_back(std::stoi(fact.substr(2)));
            if (fact[0] == 'L') leaves.push_back(fact.substr(2));
        }

        // Fatal on a mismatch, because the loop indexes by this count. The facts must hold one N
        // line for each M line, in the same order, for innerCounts[i] to belong to messages[i].
        ASSERT_EQ(email->get_NumAttachedMessages(), static_cast<int>(messages.size()));
        for (size_t i = 0; i < messages.size(); ++i) {
            std::unique_ptr<ClsEmail> inner(email->GetAttachedMessage(static_cast<int>(i)));
            ASSERT_NE(inner, nullptr) << logOf(*email);
            XString filename;
            EXPECT_TRUE(email->GetAttachedMessageFilenameX(static_cast<int>(i), filename));
            // Rebuilt in the form of an M fact, with the dash standing for a missing subject or
            // file name.
            EXPECT_EQ(hexOrDash(field(*inner->getEmail2(), "Subject")) + " " +
                          hexOrDash(filename.getUtf8()),
                      messages[i]);
            EXPECT_EQ(inner->get_NumAttachedMessages(), innerCounts[i]);
        }

        int count = 0;
        std::unique_ptr<std::unique_ptr<ClsMime>[]> parts = email->Decompose(count);
        ASSERT_NE(parts, nullptr);
        std::vector<std::string> ours;
        for (int i = 0; i < count; ++i) {
            ClsMime& part = *parts[static_cast<size_t>(i)];
            StringBuffer type;
            part.GetHeaderField("Content-Type", type);
            // "text/plain; charset=utf-8" becomes "text/plain". Without a semicolon find gives
            // npos and substr keeps the whole value.
            std::string media = str(type).substr(0, str(type).find(';'));
            for (char& ch : media)
                ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            DataBuffer body;
            EXPECT_TRUE(part.GetBodyBinary(body));
            std::string data = str(body);
            // Text is compared without carriage returns and final line feeds, so "Hi\r\n\r\n"
            // counts as "Hi" and differing line ends do not matter. Other media types must match
            // byte for byte.
            if (media.rfind("text/", 0) == 0) {
                data.erase(std::remove(data.begin(), data.end(), '\r'), data.end());
                while (!data.empty() && data.back() == '\n')
                    data.pop_back();
            }
            ours.push_back(media + " " + hexOrDash(data));
        }
        // Comparing the whole lists also checks the number of parts and their order.
        EXPECT_EQ(ours, leaves);
    }
}
