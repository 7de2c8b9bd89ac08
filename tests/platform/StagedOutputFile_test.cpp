// StagedOutputFile: what is at the path before the commit is all that is there after a failure or
// a discard; the name changes hands only at the commit, and never to replace what a caller said
// must not be replaced.

#include <varnock/platform/StagedOutputFile.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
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

std::string listing(const std::string& dir)
{
    std::string out;
    runCommand("ls -A " + dir, &out);
    return out;
}

std::string listing(const TempDir& dir)
{
    return listing(dir.path());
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

// In a sticky, world-writable directory (a private stand-in for /tmp) anyone may create the name
// the caller is about to write. What another user put there is refused before a byte reaches it;
// what the caller or the directory's owner put there is used as anywhere else.
TEST(StagedOutputFile, NamesAnotherUserPlantedInASharedDirectoryAreRefused)
{
    constexpr uid_t kOther = 65534;
    TempDir dir;
    writeFileBytes(dir.file("mine"), "my own file");
    enum Kind { Fifo, File, Link, Chain };
    struct Case {
        const char* name;
        Kind kind;
        mode_t dirMode;
        uid_t dirOwner;
        uid_t owner;
        bool refused;
    };
    const uid_t me = geteuid();
    const Case cases[] = {
        {"fifo of another user", Fifo, 01777, me, kOther, true},
        {"fifo of the caller", Fifo, 01777, me, me, false},
        {"fifo of the directory's owner", Fifo, 01777, kOther, kOther, false},
        {"fifo in a directory without the sticky bit", Fifo, 0777, me, kOther, false},
        {"file of another user", File, 01777, me, kOther, true},
        {"file of the caller", File, 01777, me, me, false},
        {"link of another user", Link, 01777, me, kOther, true},
        {"link of the caller", Link, 01777, me, me, false},
        // The caller's link leads to one of another user's.
        {"chain through a link of another user", Chain, 01777, me, kOther, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shared = dir.file("shared" + std::to_string(n++));
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
        ASSERT_EQ(chown(shared.c_str(), c.dirOwner, c.dirOwner), 0);
        const std::string target = shared + "/out";
        int reader = -1;
        if (c.kind == Fifo) {
            ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
            reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        } else if (c.kind == File) {
            writeFileBytes(target, "planted");
            ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        } else if (c.kind == Link) {
            ASSERT_EQ(symlink(dir.file("mine").c_str(), target.c_str()), 0);
        }
        const std::string planted = c.kind == Chain ? shared + "/hop" : target;
        if (c.kind == Chain) {
            ASSERT_EQ(symlink(dir.file("mine").c_str(), (shared + "/hop").c_str()), 0);
            ASSERT_EQ(lchown((shared + "/hop").c_str(), c.owner, c.owner), 0);
            ASSERT_EQ(symlink("hop", target.c_str()), 0);
        } else {
            ASSERT_EQ(lchown(target.c_str(), c.owner, c.owner), 0);
        }

        StagedOutputFile f;
        const int rc = f.open(target.c_str(), true);
        if (c.refused) {
            EXPECT_EQ(rc, EACCES);
            EXPECT_EQ(f.fd(), -1);
            EXPECT_NE(f.refusal().find(planted), std::string::npos) << f.refusal();
            EXPECT_NE(f.refusal().find("uid 65534"), std::string::npos) << f.refusal();
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_TRUE(f.refusal().empty());
            writeAll(f.fd(), "secret");
            EXPECT_EQ(f.commit(), 0);
        }
        const std::string written = c.refused ? "" : "secret";
        if (c.kind == Fifo) {
            char got[16] = {};
            const ssize_t r = read(reader, got, sizeof got);
            EXPECT_EQ(std::string(got, r > 0 ? size_t(r) : 0), written);
            close(reader);
        } else if (c.kind == File) {
            EXPECT_EQ(readFileBytes(target), c.refused ? "planted" : "secret");
        } else {
            EXPECT_EQ(readFileBytes(dir.file("mine")), c.refused ? "my own file" : "secret");
            writeFileBytes(dir.file("mine"), "my own file");
        }
        EXPECT_EQ(listing(shared), c.kind == Chain ? "hop\nout\n" : "out\n");
    }
}

} // namespace
