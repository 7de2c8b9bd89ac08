// StagedOutputFile: what is at the path before the commit is all that is there after a failure or
// a discard; the name changes hands only at the commit, and never to replace what a caller said
// must not be replaced.

#include <varnock/platform/StagedOutputFile.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

std::string listing(const TempDir& dir)
{
    std::string out;
    runCommand("ls -A " + dir.path(), &out);
    return out;
}

void writeAll(int fd, const std::string& bytes)
{
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

TEST(StagedOutputFile, TheNameChangesOnlyAtTheCommit)
{
    TempDir dir;
    const std::string target = dir.file("out");
    writeFileBytes(target, "old");
    const std::string before = listing(dir);
    {
        // Discarded explicitly, and by the destructor.
        StagedOutputFile f;
        ASSERT_EQ(f.open(target.c_str(), true), 0);
        writeAll(f.fd(), "new");
        EXPECT_EQ(readFileBytes(target), "old");
        f.discard();
        StagedOutputFile g;
        ASSERT_EQ(g.open(target.c_str(), true), 0);
        writeAll(g.fd(), "new");
    }
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(readFileBytes(target), "old");

    StagedOutputFile f;
    ASSERT_EQ(f.open(target.c_str(), true), 0);
    EXPECT_FALSE(f.inPlace());
    writeAll(f.fd(), "new");
    EXPECT_EQ(f.commit(), 0);
    EXPECT_EQ(readFileBytes(target), "new");
    EXPECT_EQ(listing(dir), before);
}

TEST(StagedOutputFile, WhatMustNotBeReplacedIsNot)
{
    TempDir dir;
    const std::string target = dir.file("out");
    // Taken while the new file was written: the commit fails and leaves the intruder alone.
    StagedOutputFile f;
    ASSERT_EQ(f.open(target.c_str(), false), 0);
    writeAll(f.fd(), "mine");
    writeFileBytes(target, "theirs");
    EXPECT_EQ(f.commit(), EEXIST);
    EXPECT_EQ(readFileBytes(target), "theirs");
    EXPECT_EQ(listing(dir), "out\n");
    // Existing names, a link that leads nowhere, a directory.
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    struct Case {
        std::string path;
        bool mayReplace;
        int error;
    };
    const Case cases[] = {
        {target, false, EEXIST},
        {dir.file("dangling"), true, ENOENT},
        {dir.file("dangling"), false, ENOENT},
        {dir.file("sub"), true, EISDIR},
        {dir.file("missing/out"), true, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StagedOutputFile g;
        EXPECT_EQ(g.open(c.path.c_str(), c.mayReplace), c.error);
        EXPECT_EQ(g.fd(), -1);
    }
    EXPECT_EQ(listing(dir), "dangling\nout\nsub\n");
}

// A file its owner made read-only is not replaced, although the directory would let the rename
// through: an open for writing would have been refused. Run as a user without root's override.
TEST(StagedOutputFile, AFileTheCallerMayNotWriteIsNotReplaced)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string target = dir.file("locked");
    writeFileBytes(target, "kept");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(2);
        // The same user may make a new file there, so the refusal is the file's own.
        StagedOutputFile fresh;
        if (fresh.open(dir.file("fresh").c_str(), true) != 0) _exit(3);
        fresh.discard();
        StagedOutputFile f;
        _exit(f.open(target.c_str(), true) == EACCES && f.fd() == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFileBytes(target), "kept");
    EXPECT_EQ(listing(dir), "locked\n");
}

} // namespace
