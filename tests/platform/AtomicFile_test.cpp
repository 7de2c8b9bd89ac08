// Putting a finished file in place: a regular file that another user planted under the name in a
// sticky, world-writable directory (a private stand-in for /tmp) is not replaced, since the new
// file would take over its permission bits; the caller's own file and a file in a private
// directory are replaced as before.

#include <varnock/platform/AtomicFile.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

constexpr uid_t kOther = 65534; // nobody

TEST(AtomicFile, APlantedFileInASharedDirectoryIsNotReplaced)
{
    ASSERT_EQ(geteuid(), 0u) << "giving a file to another user needs root, as in CI";
    struct Case {
        const char* what;
        mode_t dirMode;
        uid_t fileOwner;
        int expected;
    } cases[] = {
        {"file of another user in a shared directory", 01777, kOther, EACCES},
        {"file of the caller in a shared directory", 01777, 0, 0},
        {"file of another user in a directory without the sticky bit", 0755, kOther, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), c.dirMode), 0);
        const std::string target = dir.file("out.zip"), fresh = dir.file("fresh");
        writeFileBytes(target, "planted");
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(chown(target.c_str(), c.fileOwner, c.fileOwner), 0);
        writeFileBytes(fresh, "new archive");
        EXPECT_EQ(moveFileIntoPlace(fresh.c_str(), target.c_str()), c.expected);
        EXPECT_EQ(readFileBytes(target), c.expected == 0 ? "new archive" : "planted");
    }
}

} // namespace
