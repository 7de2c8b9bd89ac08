// What the adding members put into an archive, as the independent tools read it: a tree added
// with recursion lists the same names as Info-ZIP's zip -r gives the same tree, and the archive
// passes zipinfo, unzip -t, 7zz t and Python's testzip with every file's bytes; the members of an
// archive made by Info-ZIP and by Python, appended to another archive, come out of the written
// archive as the tools put them in; and the archive writer (WriteZip, WriteToMemory) writes what
// was added, after which the appended archive is no longer needed.

#include "support/CurrentDirKept.h"
#include "support/LogText.h"
#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipPeerCheck.h"

#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

XString x(const std::string& s)
{
    XString out;
    out.setFromUtf8(s.c_str());
    return out;
}

std::string shellWord(const std::string& s)
{
    return "'" + s + "'";
}

std::string logOf(ClsZip2& zip)
{
    return textLogOf(*zip.getLog());
}

PeerArchive plain(const std::string& path)
{
    PeerArchive a;
    a.path = path;
    return a;
}

// The names Python's zipfile lists, in order.
std::vector<std::string> pythonNames(const std::string& archive)
{
    std::string out;
    runCommand("python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1])"
               ".namelist()))' " +
                   shellWord(archive),
               &out);
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) names.push_back(line);
    return names;
}

std::set<std::string> withoutTrailingSlash(const std::vector<std::string>& names)
{
    std::set<std::string> out;
    for (std::string n : names) {
        if (!n.empty() && n.back() == '/') n.pop_back();
        out.insert(n);
    }
    return out;
}

class ClsZip2AppendPeer : public CurrentDirKeptTest {
protected:
    void SetUp() override
    {
        CurrentDirKeptTest::SetUp();
        for (const char* peer : {"zip", "zipinfo", "unzip", "7zz", "python3"})
            ASSERT_TRUE(requirePeer(peer));
        tree = dir.file("tree");
        for (const char* d : {"tree", "tree/top", "tree/top/a", "tree/top/a/deep", "tree/top/b"})
            mkdir(dir.file(d).c_str(), 0755);
        files = {
            {"top/readme.txt", "read me\n"},
            {"top/a/one.bin", std::string(70000, '\x01') + "tail"},
            {"top/a/deep/two.txt", "two"},
            {"top/a/deep/empty.txt", ""},
            {"top/b/three.txt", std::string(5000, 'b')},
        };
        for (const auto& f : files)
            writeFileBytes(tree + "/" + f.first, f.second);
    }

    std::string tree;
    std::map<std::string, std::string> files;
};

TEST_F(ClsZip2AppendPeer, ARecursiveTreeMatchesWhatZipMakesOfIt)
{
    ZipEntryHarness h;
    XString from = x(tree);
    h.zip().put_AppendFromDir(from);
    XString pattern = x("top/*");
    int count = 0;
    ASSERT_TRUE(h.zip().AppendFiles(pattern, true, nullptr, count)) << h.logText();
    EXPECT_EQ(count, 8);

    h.useArchiveList();
    const std::string ours = dir.file("ours.zip");
    ASSERT_TRUE(h.writeTo(ours)) << h.logText();
    EXPECT_EQ(checkWithPeers(plain(ours)), "");
    EXPECT_EQ(peerContents(plain(ours)), files);

    const std::string theirs = dir.file("theirs.zip");
    ASSERT_EQ(runCommand("cd " + shellWord(tree) + " && zip -qr " + shellWord(theirs) + " top"), 0);
    // The counted entries and the pattern's directory "top".
    ASSERT_EQ(pythonNames(ours).size(), 9u);
    EXPECT_EQ(withoutTrailingSlash(pythonNames(ours)), withoutTrailingSlash(pythonNames(theirs)));
}

TEST_F(ClsZip2AppendPeer, MembersOfArchivesMadeByOtherToolsSurviveAppendZip)
{
    const std::string byZip = dir.file("byzip.zip");
    ASSERT_EQ(runCommand("cd " + shellWord(tree) + " && zip -qr -X " + shellWord(byZip) +
                         " top/a top/readme.txt"),
              0);
    // A stored member and a deflated one, with a data descriptor on each.
    const std::string byPython = dir.file("bypython.zip");
    ASSERT_EQ(runCommand("python3 -c 'import sys, zipfile\n"
                         "with open(sys.argv[1], \"wb\") as f:\n"
                         "  z = zipfile.ZipFile(f, \"w\")\n"
                         "  z.writestr(zipfile.ZipInfo(\"py/stored.txt\"), b\"stored by python\")\n"
                         "  with z.open(\"py/streamed.txt\", \"w\") as m: m.write(b\"s\" * 9000)\n"
                         "  z.close()' " +
                         shellWord(byPython)),
              0);

    ZipEntryHarness h;
    XString p1 = x(byZip), p2 = x(byPython);
    ASSERT_TRUE(h.zip().AppendZip(p1)) << h.logText();
    ASSERT_TRUE(h.zip().AppendZip(p2)) << h.logText();
    XString name = x("mine.txt");
    DataBuffer data;
    data.append("my own", 6);
    ASSERT_NE(h.zip().appendDataEntry("AppendData", name, data), nullptr);

    h.useArchiveList();
    const std::string out = dir.file("appended.zip");
    ASSERT_TRUE(h.writeTo(out)) << h.logText();
    EXPECT_EQ(checkWithPeers(plain(out)), "");

    std::map<std::string, std::string> expected = {
        {"top/readme.txt", files["top/readme.txt"]},
        {"top/a/one.bin", files["top/a/one.bin"]},
        {"top/a/deep/two.txt", "two"},
        {"top/a/deep/empty.txt", ""},
        {"py/stored.txt", "stored by python"},
        {"py/streamed.txt", std::string(9000, 's')},
        {"mine.txt", "my own"},
    };
    EXPECT_EQ(peerContents(plain(out)), expected);
    // Directory members came along too, in their archive's order.
    std::vector<std::string> names = pythonNames(out);
    std::vector<std::string> zipNames = pythonNames(byZip);
    ASSERT_FALSE(zipNames.empty());
    ASSERT_GE(names.size(), zipNames.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + zipNames.size()), zipNames);
}

// Through the archive writer: what the adding members put in is written by WriteZip and
// WriteToMemory as every peer reads it, and a written archive no longer needs the archive its
// members were appended from.
TEST_F(ClsZip2AppendPeer, TheArchiveWriterWritesWhatWasAdded)
{
    const std::string source = dir.file("source.zip");
    ASSERT_EQ(runCommand("cd " + shellWord(tree) + " && zip -qr " + shellWord(source) + " top/b"),
              0);
    const std::string target = dir.file("written.zip");
    ZipEntryHarness h;
    ClsZip2& zip = h.zip();
    XString targetX = x(target), from = x(tree), pattern = x("top/a/*"), sourceX = x(source);
    ASSERT_TRUE(zip.NewZip(targetX));
    zip.put_AppendFromDir(from);
    int count = 0;
    ASSERT_TRUE(zip.AppendFiles(pattern, true, nullptr, count)) << logOf(zip);
    ASSERT_TRUE(zip.AppendZip(sourceX)) << logOf(zip);
    ASSERT_TRUE(zip.WriteZip(nullptr)) << logOf(zip);
    EXPECT_EQ(checkWithPeers(plain(target)), "");
    std::map<std::string, std::string> expected = {
        {"top/a/one.bin", files["top/a/one.bin"]},
        {"top/a/deep/two.txt", "two"},
        {"top/a/deep/empty.txt", ""},
        {"top/b/three.txt", files["top/b/three.txt"]},
    };
    EXPECT_EQ(peerContents(plain(target)), expected);

    // Reopened from what was written, the archive reads without the source.
    ASSERT_EQ(unlink(source.c_str()), 0);
    DataBuffer memory;
    ASSERT_TRUE(zip.WriteToMemory(memory)) << logOf(zip);
    const std::string copy = dir.file("copy.zip");
    writeFileBytes(copy,
                   std::string(reinterpret_cast<const char*>(memory.getData2()), memory.getSize()));
    EXPECT_EQ(peerContents(plain(copy)), expected);

    // Appended and not yet written, members whose archive has gone fail the write by name.
    ZipEntryHarness again;
    writeFileBytes(source, readFileBytes(target));
    ASSERT_TRUE(again.zip().AppendZip(sourceX)) << logOf(again.zip());
    ASSERT_EQ(unlink(source.c_str()), 0);
    DataBuffer none;
    EXPECT_FALSE(again.zip().WriteToMemory(none));
    EXPECT_NE(logOf(again.zip()).find("is gone"), std::string::npos) << logOf(again.zip());
}

} // namespace
