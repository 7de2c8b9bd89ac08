/*
 * Checks that missing directories are created along a path, that paths may mix slashes and
 * backslashes, and that refusals are logged with the component at fault. Work happens in a
 * temporary directory, where the tests look at the file system after the calls and compare the
 * recorded log lines exactly. Some cases build on directories made by earlier ones in the same
 * table, so their order matters.
 */
#include <varnock/foundation/DirectoryPath.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include "support/CurrentDirKept.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

// False for a missing path as well as for a plain file, so it also serves to show that a file name
// was not made into a directory.
bool isDir(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class DirectoryPathTest : public varnock_test::CurrentDirKeptTest {};

} // namespace

TEST_F(DirectoryPathTest, NestedPathsWithEitherSeparator)
{
    struct Case {
        std::string path;
        std::vector<std::string> made; // relative to dir, each must be a directory afterwards
    };
    const std::string base = dir.path();
    // The cases run in order on one tree: the repeated a/b/c finds its directories in place, and
    // a/../r can pass through a because the first case made it.
    const Case cases[] = {
        {base + "/a/b/c", {"a", "a/b", "a/b/c"}},
        {base + "\\w\\x\\y", {"w/x/y"}},
        {base + "/m\\n/o\\", {"m/n/o"}},
        {base + "//p///q", {"p/q"}},
        {base + "/a/b/c", {"a/b/c"}}, // all there already
        {base + "/a/../r", {"r"}},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_TRUE(createDirectoryPath(c.path.c_str(), &log)) << c.path << "\n" << log.all();
        for (const std::string& m : c.made)
            EXPECT_TRUE(isDir(dir.file(m))) << c.path << " -> " << m;
        // Success is silent, even when there was nothing left to create.
        EXPECT_TRUE(log.lines.empty()) << log.all();
    }
    EXPECT_TRUE(ensureDirectoryExists((base + "\\e1/e2").c_str(), nullptr));
    EXPECT_TRUE(isDir(dir.file("e1/e2")));
}

TEST_F(DirectoryPathTest, RelativePathsGrowBelowTheCurrentDirectory)
{
    // The test itself steps into the temporary directory; the library must not step anywhere.
    std::string saved;
    ASSERT_TRUE(posixCurrentDir(saved));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The results are stored and checked after the return to the saved directory, so a failed
    // check cannot leave the process in the temporary one.
    bool ok = createDirectoryPath("rel1\\rel2/rel3", nullptr);
    // The last component is taken as a file name, so f1/f2 is created but name.txt is not.
    bool okFile = ensureFileDirectoryExists("f1/f2\\name.txt", nullptr);
    std::string inside;
    // Read before stepping back, to show that the two calls left the current directory alone.
    posixCurrentDir(inside);
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(okFile);
    EXPECT_EQ(inside, dir.path());
    EXPECT_TRUE(isDir(dir.file("rel1/rel2/rel3")));
    EXPECT_TRUE(isDir(dir.file("f1/f2")));
    EXPECT_FALSE(isDir(dir.file("f1/f2/name.txt")));
}

TEST_F(DirectoryPathTest, FailuresNameTheComponent)
{
    // A plain file in the middle of the path: creating a directory of that name fails with EEXIST,
    // and sub is not reached.
    writeFileBytes(dir.file("blocker"), "a file");
    struct Case {
        std::string path;
        // The whole expected log, in order. The path line holds just the failing component, such
        // as "blocker", not the full path.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {dir.file("blocker/sub"),
         {"E:Failed to create directory", "path=blocker",
          "E:CreateDirectory: " + lastErrorText(EEXIST)}},
        // A drive prefix means nothing here, and a component with ':' is refused.
        {dir.file("C:\\x"), {"I:Cannot set directory, bad path", "path=C:"}},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_FALSE(createDirectoryPath(c.path.c_str(), &log)) << c.path;
        EXPECT_EQ(log.lines, c.lines) << c.path << "\n" << log.all();
    }
    EXPECT_FALSE(createDirectoryPath(nullptr, nullptr));
    EXPECT_FALSE(isDir(dir.file("C:")));
}

TEST_F(DirectoryPathTest, EnterOrCreateStepsIntoOneChild)
{
    // The name must be a single component, so null, empty text, either separator and a colon are
    // refused. The repeated "child" is created the first time and merely entered the second.
    struct Case {
        const char* name;
        bool ok;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"child", true, {}},
        {"child", true, {}},
        {nullptr, false, {"I:Cannot set directory, bad path", "path=null"}},
        {"", false, {"I:Cannot set directory, bad path", "path="}},
        {"a\\b", false, {"I:Cannot set directory, bad path", "path=a\\b"}},
        {"a/b", false, {"I:Cannot set directory, bad path", "path=a/b"}},
        {"d:", false, {"I:Cannot set directory, bad path", "path=d:"}},
    };
    for (const Case& c : cases) {
        // Starts from the same directory in each case, because a successful call appends the name
        // to it.
        StringBuffer current(dir.path().c_str());
        RecordingLog log;
        EXPECT_EQ(enterOrCreateDirectory(current, c.name, &log), c.ok);
        EXPECT_EQ(log.lines, c.lines) << log.all();
        // A refused name must leave the path as it was. The condition also keeps the null name
        // from being added to a string, as just the chosen side is evaluated.
        EXPECT_STREQ(current.getString(),
                     c.ok ? (dir.path() + "/" + c.name).c_str() : dir.path().c_str());
    }
    EXPECT_TRUE(isDir(dir.file("child")));
}

TEST_F(DirectoryPathTest, FileDirectoriesOfBareNamesTouchNothing)
{
    struct Case {
        const char* path;
        bool ok;
    };
    // A bare name has no directory part and "/rooted.txt" has just the root, so there is nothing
    // to create and the call succeeds. A null path fails.
    const Case cases[] = {{"bare.txt", true}, {"/rooted.txt", true}, {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ensureFileDirectoryExists(c.path, nullptr), c.ok);
    EXPECT_TRUE(ensureFileDirectoryExists((dir.path() + "\\x\\y\\z.bin").c_str(), nullptr));
    EXPECT_TRUE(isDir(dir.file("x/y")));
    EXPECT_FALSE(isDir(dir.file("x/y/z.bin")));
}
