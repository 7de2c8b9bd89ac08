// Hostile archives against extraction: names that climb out of the target, absolute names, drive
// prefixes, NUL bytes, a link member with a file "through" it, and a target tree that already
// holds a link leading outside. Nothing may appear outside the target, the harmless member
// beside the hostile one is still extracted, and the log names the reason.

#include "support/DirTree.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveOpen.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// The upper 16 bits of the external attributes hold the Unix st_mode: octal 0120000 is the type of
// a symbolic link and 0777 its permission bits, which makes the whole value 0xA1FF0000.
constexpr uint32_t kLinkMode = 0120777u << 16;

// One archive with the outcome it must have. expectedTree is compared as a whole vector, so its
// names must stand in the order treeOf returns them, and a planted link counts as one name,
// without what lies behind it.
struct SlipCase {
    const char* title;
    std::vector<ZipTestMember> members;
    // Links put into the target before extraction: name -> where it leads ("@" = the outside
    // directory).
    std::vector<std::pair<std::string, std::string>> plantedLinks;
    // A line the log must hold.
    std::string why;
    // What the target holds afterwards (planted links included).
    std::vector<std::string> expectedTree;
};

// A link member is a stored member whose data is the path the link leads to; only the attributes
// tell it from a regular file.
ZipTestMember linkMember(const std::string& name, const std::string& target)
{
    ZipTestMember m = storedMember(name, target);
    m.externalAttributes = kLinkMode;
    return m;
}

} // namespace

TEST(ZipSlip, NothingIsWrittenOutsideTheTarget)
{
    TempDir scratch;
    // The absolute name points into a second temporary directory, so a member written there would
    // be found by the lstat below and removed with the directory.
    const std::string absolute = scratch.file("abs-target");
    // The NUL case passes the length 10 to the string constructor, because a plain literal would
    // end at the NUL and leave the harmless name "x".
    const std::vector<SlipCase> cases = {
        {"parent",
         {storedMember("../x", "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it holds a \"..\" component",
         {"ok.txt"}},
        {"parent inside",
         {storedMember("a/../../x", "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it holds a \"..\" component",
         {"ok.txt"}},
        {"backslash parent",
         {storedMember("a\\..\\..\\x", "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it holds a \"..\" component",
         {"ok.txt"}},
        {"absolute",
         {storedMember(absolute, "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it is an absolute path",
         {"ok.txt"}},
        {"drive",
         {storedMember("C:\\x", "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it starts with a drive prefix",
         {"ok.txt"}},
        {"NUL",
         {storedMember(std::string("x\0/../../y", 10), "evil"), storedMember("ok.txt", "ok")},
         {},
         "Refused name: it holds a NUL byte",
         {"ok.txt"}},
        {"link member then a file through it",
         {linkMember("lnk", "@"), storedMember("lnk/x", "evil"), storedMember("ok.txt", "ok")},
         {},
         "A directory of the name is not a directory",
         {"lnk", "ok.txt"}},
        {"planted link on the way",
         {storedMember("out/x", "evil"), storedMember("ok.txt", "ok")},
         {{"out", "@"}},
         "A directory of the name is a symbolic link, which is never followed",
         {"ok.txt", "out"}},
        {"planted relative link on the way",
         {storedMember("rel/sub/x", "evil"), storedMember("ok.txt", "ok")},
         {{"rel", "../outside"}},
         "A directory of the name is a symbolic link, which is never followed",
         {"ok.txt", "rel"}},
        {"planted link as the name",
         {storedMember("victim", "evil"), storedMember("ok.txt", "ok")},
         {{"victim", "@/victim"}},
         "The name holds something other than a regular file, which is never replaced",
         {"ok.txt", "victim"}},
    };
    for (const SlipCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case gets new directories. root and outside are siblings, so "../outside" resolves
        // from a link in root, and "../x" would land beside root, where the checks look for it.
        TempDir dir;
        const std::string root = dir.file("root");
        const std::string outside = dir.file("outside");
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        writeFileBytes(outside + "/victim", "keep");
        std::vector<ZipTestMember> members = c.members;
        // The outside path is known only now, so a member whose data is exactly "@" is rebuilt as
        // a link to it. This works on a copy, since the table is const.
        for (ZipTestMember& m : members)
            if (m.stored == "@") m = linkMember(m.name, outside);
        for (const auto& link : c.plantedLinks) {
            std::string to = link.second;
            // "@/victim" becomes the outside path followed by "/victim"; a target without the
            // leading "@", such as "../outside", is planted as it stands.
            if (to[0] == '@') to = outside + to.substr(1);
            ASSERT_EQ(symlink(to.c_str(), (root + "/" + link.first).c_str()), 0);
        }
        ZipTestArchive archive;
        archive.members = members;

        ZipEntryHarness h;
        ASSERT_TRUE(openArchiveBytes(h.zip(), buildZip(archive))) << h.logText();
        XString target;
        target.setFromUtf8(root.c_str());
        // One refused member makes the whole call return -1, although ok.txt is still extracted.
        EXPECT_EQ(h.zip().Unzip(target, nullptr), -1);
        const std::string log = h.logText();
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        EXPECT_NE(log.find("Not all files extracted successfully."), std::string::npos) << log;

        EXPECT_EQ(treeOf(root), c.expectedTree);
        EXPECT_EQ(readFileBytes(root + "/ok.txt"), "ok");
        EXPECT_EQ(treeOf(outside), std::vector<std::string>{"victim"});
        EXPECT_EQ(readFileBytes(outside + "/victim"), "keep");
        // The 3 are root, outside and outside/victim. With ok.txt alone in root the count is 1 + 3
        // = 4; a file dropped beside root would make it 5.
        EXPECT_EQ(treeOf(dir.path()).size(), treeOf(root).size() + 3) << "root/ and outside/";
        struct stat st {};
        // lstat is used because it also reports a link that leads nowhere, which stat would give
        // as absent.
        EXPECT_NE(lstat(absolute.c_str(), &st), 0);
        EXPECT_NE(lstat(dir.file("x").c_str(), &st), 0);
        EXPECT_NE(lstat(scratch.file("x").c_str(), &st), 0);
    }
}

TEST(ZipSlip, ALinkMemberIsWrittenAsAFileHoldingItsText)
{
    TempDir dir;
    ZipTestArchive archive;
    archive.members = {linkMember("lnk", "/etc/passwd")};
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveBytes(h.zip(), buildZip(archive)));
    XString target;
    target.setFromUtf8(dir.path().c_str());
    // The one member is extracted, so the result is 1, where the refusals above give -1.
    EXPECT_EQ(h.zip().Unzip(target, nullptr), 1) << h.logText();
    struct stat st {};
    // stat would follow a link to /etc/passwd and see a regular file there, so only lstat can show
    // that lnk itself is no link.
    ASSERT_EQ(lstat(dir.file("lnk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a link's 0777 bits are not given to the file";
    EXPECT_EQ(readFileBytes(dir.file("lnk")), "/etc/passwd");
}
