/*
 * Checks that files and directories made through an opened root stay below it, whatever the names
 * or links on the way say. A name is split into parts, the parts are walked from the root, and a
 * new file is filled through a handle whose content takes the name only on commit. The tests look
 * at both sides of each refusal: the status returned, and the disk, where neither the target
 * outside nor a leftover temporary file may show a change. Most cases share a fixture with a root
 * and a sibling directory that plays the outside world.
 */
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/LastError.h>

#include "support/DirTree.h"
#include "support/TestEnv.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::namesIn;
using varnock_test::readFileBytes;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

using Parts = std::vector<std::string>;

// Runs the whole create, write and commit sequence and returns the first status that is not Ok.
// When the write fails, the function returns without committing, so the handle is destroyed and
// the name keeps what it held before.
BeneathStatus writeFile(BeneathDirectory& root, const Parts& parts, const std::string& bytes,
                        u32 mode = 0666)
{
    BeneathFile f;
    BeneathStatus s = root.createFile(parts, mode, f);
    if (s != BeneathStatus::Ok) return s;
    if (!f.write(bytes.data(), bytes.size())) return BeneathStatus::SystemError;
    return f.commit();
}

// Root and outside are siblings, so a link in the root can reach the outside directory as
// "../outside". The temporary directory is declared first and is therefore destroyed last, after
// the handle on the root.
struct Tree {
    TempDir dir;
    std::string root;
    std::string outside;
    BeneathDirectory beneath;
    Tree()
    {
        root = dir.file("root");
        outside = dir.file("outside");
        mkdir(root.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        // A fatal assertion cannot be used in a constructor because it expands to a return with a
        // value expression, so a failure here is recorded and the test goes on.
        EXPECT_TRUE(beneath.open(root.c_str()));
    }
};

} // namespace

TEST(BeneathDirectory, SplitNameRefusesWhatCouldLeaveTheRoot)
{
    struct Case {
        // Held as a std::string because one case contains a zero byte: built with length 3 it
        // stays "a\0b", while a plain C string would end at "a" and be accepted.
        std::string name;
        bool ok;
        Parts parts;
    } cases[] = {
        {"a", true, {"a"}},     {"a/b/c.txt", true, {"a", "b", "c.txt"}},
        {"..", false, {}},      {"a/../b", false, {}},
        {"./a", false, {}},     {"/abs", false, {}},
        {"a//b", false, {}},    {"a/", false, {}},
        {"", false, {}},        {std::string("a\0b", 3), false, {}},
        {"...", true, {"..."}},
    };
    for (const Case& c : cases) {
        // Starts with an old entry so that the refused names, which expect an empty list, also
        // prove that the output is cleared on failure.
        Parts out{"stale"};
        BeneathStatus s = BeneathDirectory::splitName(c.name.data(), c.name.size(), out);
        EXPECT_EQ(s == BeneathStatus::Ok, c.ok) << c.name;
        EXPECT_EQ(out, c.parts) << c.name;
    }
}

TEST(BeneathDirectory, CreatesFilesAndDirectoriesUnderTheRootOnly)
{
    Tree t;
    ASSERT_EQ(writeFile(t.beneath, {"a", "b", "c.txt"}, "hello"), BeneathStatus::Ok);
    EXPECT_EQ(readFileBytes(t.root + "/a/b/c.txt"), "hello");
    ASSERT_EQ(t.beneath.makeDirectories({"d", "e"}), BeneathStatus::Ok);
    struct stat st {};
    ASSERT_EQ(stat((t.root + "/d/e").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No temporary file is left beside what was committed.
    EXPECT_EQ(namesIn(t.root + "/a/b"), std::vector<std::string>{"c.txt"});
}

TEST(BeneathDirectory, ReplacesARegularFileButNeverALinkOrDirectory)
{
    Tree t;
    ASSERT_EQ(writeFile(t.beneath, {"f"}, "old"), BeneathStatus::Ok);
    ASSERT_EQ(writeFile(t.beneath, {"f"}, "new"), BeneathStatus::Ok);
    EXPECT_EQ(readFileBytes(t.root + "/f"), "new");

    // The link points at a file with known content, so a write that went through it would show up
    // as a changed victim.
    writeFileBytes(t.outside + "/victim", "keep");
    ASSERT_EQ(symlink((t.outside + "/victim").c_str(), (t.root + "/link").c_str()), 0);
    EXPECT_EQ(writeFile(t.beneath, {"link"}, "evil"), BeneathStatus::NotRegularFile);
    EXPECT_EQ(readFileBytes(t.outside + "/victim"), "keep");

    mkdir((t.root + "/dir").c_str(), 0755);
    EXPECT_EQ(writeFile(t.beneath, {"dir"}, "x"), BeneathStatus::NotRegularFile);
    std::vector<std::string> left = namesIn(t.root);
    // The three names are f, link and dir; a fourth would be the temporary file of one of the
    // refused writes.
    EXPECT_EQ(left.size(), 3u) << "a temporary file was left behind";
}

TEST(BeneathDirectory, NeverFollowsALinkOnTheWay)
{
    Tree t;
    ASSERT_EQ(symlink(t.outside.c_str(), (t.root + "/out").c_str()), 0);
    // Resolved from the root, this relative link leads to the same directory as the absolute one,
    // so both forms are covered.
    ASSERT_EQ(symlink("../outside", (t.root + "/rel").c_str()), 0);
    for (const char* top : {"out", "rel"}) {
        EXPECT_EQ(writeFile(t.beneath, {top, "x"}, "evil"), BeneathStatus::LinkInPath) << top;
        EXPECT_EQ(t.beneath.makeDirectories({top, "sub"}), BeneathStatus::LinkInPath) << top;
        BeneathEntryInfo info;
        EXPECT_EQ(t.beneath.inspect({top, "x"}, &info), BeneathStatus::LinkInPath) << top;
    }
    // The refusals must come before anything is created, so neither x nor sub may exist behind the
    // links.
    EXPECT_TRUE(namesIn(t.outside).empty());

    // A regular file in the middle of a path has its own status, distinct from that of a link.
    writeFileBytes(t.root + "/plain", "p");
    EXPECT_EQ(writeFile(t.beneath, {"plain", "x"}, "y"), BeneathStatus::NotDirectory);
}

TEST(BeneathDirectory, ModeDropsSetIdBitsAndFollowsTheUmask)
{
    Tree t;
    // The umask belongs to the whole process, so it is fixed for known results and put back
    // afterwards. The two writes use EXPECT, since an ASSERT could return before the old value is
    // restored.
    const mode_t old = umask(022);
    EXPECT_EQ(writeFile(t.beneath, {"tool"}, "#!", 07777), BeneathStatus::Ok);
    EXPECT_EQ(writeFile(t.beneath, {"ro"}, "r", 0444), BeneathStatus::Ok);
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat((t.root + "/tool").c_str(), &st), 0);
    // 07777 without the set-id and sticky bits is 0777, and the umask 022 takes that to 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((t.root + "/ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(readFileBytes(t.root + "/ro"), "r");
}

TEST(BeneathDirectory, UncommittedFilesVanishAndKeepWhatTheNameHeld)
{
    Tree t;
    ASSERT_EQ(writeFile(t.beneath, {"f"}, "old"), BeneathStatus::Ok);
    {
        // The inner block ends the life of the handle without a commit. While it is open the root
        // holds two names, f and the temporary file.
        BeneathFile f;
        ASSERT_EQ(t.beneath.createFile({"f"}, 0644, f), BeneathStatus::Ok);
        ASSERT_TRUE(f.write("partial", 7));
        EXPECT_EQ(namesIn(t.root).size(), 2u);
    }
    EXPECT_EQ(namesIn(t.root), std::vector<std::string>{"f"});
    EXPECT_EQ(readFileBytes(t.root + "/f"), "old");

    BeneathFile g;
    ASSERT_EQ(t.beneath.createFile({"g"}, 0644, g), BeneathStatus::Ok);
    // Here the handle is still alive when the names are read, so it is discard and not the
    // destructor that removes the file.
    EXPECT_TRUE(g.discard());
    EXPECT_EQ(namesIn(t.root), std::vector<std::string>{"f"});
}

TEST(BeneathDirectory, InspectAndTimes)
{
    Tree t;
    BeneathEntryInfo info;
    // A missing parent is not an error: the status is Ok and the kind says that nothing is there.
    EXPECT_EQ(t.beneath.inspect({"missing", "x"}, &info), BeneathStatus::Ok);
    EXPECT_EQ(info.kind, BeneathEntryInfo::Kind::None);

    BeneathFile f;
    ASSERT_EQ(t.beneath.createFile({"d", "t"}, 0644, f), BeneathStatus::Ok);
    FILETIME when{};
    ASSERT_TRUE(unixSecondsToFileTime(1000000000, 0, &when));
    // Times are set before the commit and must survive it, down to the same whole second.
    ASSERT_TRUE(f.setTimes(&when, &when));
    ASSERT_EQ(f.commit(), BeneathStatus::Ok);
    ASSERT_EQ(t.beneath.inspect({"d", "t"}, &info), BeneathStatus::Ok);
    EXPECT_EQ(info.kind, BeneathEntryInfo::Kind::RegularFile);
    EXPECT_EQ(fileTimeToUnixSeconds(info.lastWriteTime), 1000000000);
    ASSERT_EQ(t.beneath.inspect({"d"}, &info), BeneathStatus::Ok);
    EXPECT_EQ(info.kind, BeneathEntryInfo::Kind::Directory);
}

TEST(BeneathDirectory, ReadOnlyDirectoryOrFileIsASystemError)
{
    TempDir dir;
    varnock_test::openForEveryone(dir.path());
    const std::string root = dir.file("root");
    // Root is not bound by permission bits, so the body runs as an ordinary user. Each return
    // value marks the step that failed, and 0 means that all passed.
    int rc = varnock_test::runUnprivileged([&] {
        if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/ro").c_str(), 0555) != 0) return 1;
        BeneathDirectory beneath;
        if (!beneath.open(root.c_str())) return 2;
        if (writeFile(beneath, {"ro", "x"}, "") != BeneathStatus::SystemError) return 3;
        // Read straight after the failed call, before another call can replace the error code.
        if (getLastError() != EACCES) return 4;
        if (!namesIn(root + "/ro").empty()) return 5;
        // A file the user may not write is not replaced, though the directory would allow it.
        writeFileBytes(root + "/locked", "old");
        chmod((root + "/locked").c_str(), 0444);
        if (writeFile(beneath, {"locked"}, "new") != BeneathStatus::SystemError) return 6;
        if (getLastError() != EACCES || readFileBytes(root + "/locked") != "old") return 7;
        if (namesIn(root) != std::vector<std::string>{"locked", "ro"}) return 8;
        chmod((root + "/ro").c_str(), 0755);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
