#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include "support/CurrentDirKept.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

std::string patternBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + i / 251) & 0xFF);
    return s;
}

int openWith(const std::string& path, bool read, bool write, OpenDisposition d,
             bool allowDirectory = false)
{
    PosixOpenOptions o;
    o.read = read;
    o.write = write;
    o.disposition = d;
    o.allowDirectory = allowDirectory;
    return posixOpenFile(path.c_str(), o);
}

u32 permissions(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return u32(st.st_mode & 07777);
}

// The library never moves the process's current directory; every test checks it.
class PosixFileTest : public varnock_test::CurrentDirKeptTest {};

} // namespace

TEST_F(PosixFileTest, ReadFullyCollectsEveryChunkOfAPipe)
{
    // A pipe hands out at most what the writer has put in so far: one read() is short, the loop
    // must keep going until the count or the end.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = patternBytes(300000);
    std::thread writer([&] {
        for (size_t off = 0; off < data.size(); off += 977) {
            size_t n = std::min<size_t>(977, data.size() - off);
            size_t w = 0;
            posixWriteFully(fds[1], data.data() + off, n, &w);
        }
        posixClose(fds[1]);
    });
    std::string got(data.size() + 10, '\0');
    size_t n = 0;
    EXPECT_TRUE(posixReadFully(fds[0], got.data(), 200000, &n));
    EXPECT_EQ(n, 200000u);
    size_t rest = 0;
    // Asking for more than is left ends at the end of the stream, not in a failure.
    EXPECT_TRUE(posixReadFully(fds[0], got.data() + n, got.size() - n, &rest));
    // Drain whatever a faulty loop left behind, so the writer always finishes.
    char sink[4096];
    while (read(fds[0], sink, sizeof sink) > 0) {
    }
    writer.join();
    EXPECT_EQ(n + rest, data.size());
    got.resize(n + rest);
    EXPECT_EQ(got, data);
    posixClose(fds[0]);
}

TEST_F(PosixFileTest, WriteFullyPushesPastThePipeCapacity)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string data = patternBytes(1 << 20);
    std::string received;
    std::thread reader([&] {
        char buf[3000];
        size_t n = 0;
        while (posixReadFully(fds[0], buf, sizeof buf, &n) && n > 0)
            received.append(buf, n);
    });
    size_t written = 0;
    EXPECT_TRUE(posixWriteFully(fds[1], data.data(), data.size(), &written));
    EXPECT_EQ(written, data.size());
    posixClose(fds[1]);
    reader.join();
    posixClose(fds[0]);
    EXPECT_EQ(received, data);
}

TEST_F(PosixFileTest, WriteFailureReportsWhatWasWritten)
{
    int fd = openWith("/dev/full", false, true, OpenDisposition::OpenExisting);
    ASSERT_NE(fd, kInvalidFileHandle);
    size_t written = 99;
    EXPECT_FALSE(posixWriteFully(fd, "abc", 3, &written));
    EXPECT_EQ(getLastError(), ENOSPC);
    EXPECT_EQ(written, 0u);
    posixClose(fd);
}

TEST_F(PosixFileTest, APipeWithoutAReaderFailsTheWriteInsteadOfEndingTheProcess)
{
    // SIGPIPE's default action would end this test program; the write must fail with EPIPE, and
    // the signal must neither stay pending nor stay blocked afterwards.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posixClose(fds[0]);
    size_t written = 99;
    EXPECT_FALSE(posixWriteFully(fds[1], "abc", 3, &written));
    EXPECT_EQ(getLastError(), EPIPE);
    EXPECT_EQ(written, 0u);
    posixClose(fds[1]);
    sigset_t pending, mask;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST_F(PosixFileTest, DispositionsOnExistingAndMissingFiles)
{
    struct Case {
        OpenDisposition disposition;
        bool exists;
        bool opens;
        const char* contentAfter; // null: the file must not exist afterwards
    };
    const Case cases[] = {
        {OpenDisposition::CreateNew, false, true, ""},
        {OpenDisposition::CreateNew, true, false, "old"},
        {OpenDisposition::CreateAlways, false, true, ""},
        {OpenDisposition::CreateAlways, true, true, ""},
        {OpenDisposition::OpenExisting, false, false, nullptr},
        {OpenDisposition::OpenExisting, true, true, "old"},
        {OpenDisposition::OpenAlways, false, true, ""},
        {OpenDisposition::OpenAlways, true, true, "old"},
        {OpenDisposition::TruncateExisting, false, false, nullptr},
        {OpenDisposition::TruncateExisting, true, true, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = dir.file("f" + std::to_string(i++));
        if (c.exists) writeFileBytes(path, "old");
        int fd = openWith(path, true, true, c.disposition);
        EXPECT_EQ(fd != kInvalidFileHandle, c.opens) << i;
        if (fd == kInvalidFileHandle) {
            EXPECT_EQ(getLastError(), c.exists ? EEXIST : ENOENT) << i;
        }
        posixClose(fd);
        struct stat st {};
        bool existsAfter = stat(path.c_str(), &st) == 0;
        EXPECT_EQ(existsAfter, c.contentAfter != nullptr) << i;
        if (existsAfter) {
            EXPECT_EQ(readFileBytes(path), c.contentAfter) << i;
        }
    }
}

TEST_F(PosixFileTest, DirectoriesOpenOnlyWhenAdmitted)
{
    EXPECT_EQ(openWith(dir.path(), true, false, OpenDisposition::OpenExisting), kInvalidFileHandle);
    EXPECT_EQ(getLastError(), EISDIR);
    int fd = openWith(dir.path(), true, true, OpenDisposition::OpenExisting, true);
    ASSERT_NE(fd, kInvalidFileHandle);
    PosixFileStat st;
    EXPECT_TRUE(posixStatHandle(fd, &st));
    EXPECT_TRUE(st.isDirectory);
    posixClose(fd);
}

TEST_F(PosixFileTest, BothSeparatorsReachTheSameFile)
{
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    writeFileBytes(dir.file("sub/x.txt"), "data");
    std::string back = dir.path() + "\\sub\\x.txt";
    PosixFileStat st;
    ASSERT_TRUE(posixStatPath(back.c_str(), &st));
    EXPECT_EQ(st.size, 4u);
    EXPECT_EQ(posixOsPath("a\\b/c\\"), "a/b/c/");
}

TEST_F(PosixFileTest, PositionedTransfersLeaveThePositionAlone)
{
    std::string path = dir.file("p");
    int fd = openWith(path, true, true, OpenDisposition::CreateAlways);
    ASSERT_NE(fd, kInvalidFileHandle);
    size_t n = 0;
    ASSERT_TRUE(posixWriteFully(fd, "0123456789", 10, &n));
    ASSERT_TRUE(posixWriteAt(fd, 2, "ab", 2, &n));
    char buf[8] = {};
    ASSERT_TRUE(posixReadAt(fd, 1, buf, 4, &n));
    EXPECT_EQ(std::string(buf, n), "1ab4");
    ASSERT_TRUE(posixReadAt(fd, 8, buf, 8, &n));
    EXPECT_EQ(std::string(buf, n), "89");
    u64 pos = 0;
    ASSERT_TRUE(posixSeek(fd, 0, SeekOrigin::Current, &pos));
    EXPECT_EQ(pos, 10u);
    posixClose(fd);
}

TEST_F(PosixFileTest, SeekFromEachOrigin)
{
    std::string path = dir.file("s");
    writeFileBytes(path, "0123456789");
    int fd = openWith(path, true, false, OpenDisposition::OpenExisting);
    ASSERT_NE(fd, kInvalidFileHandle);
    struct Case {
        s64 offset;
        SeekOrigin origin;
        bool ok;
        u64 position;
    };
    const Case cases[] = {
        {3, SeekOrigin::Begin, true, 3},   {2, SeekOrigin::Current, true, 5},
        {-1, SeekOrigin::End, true, 9},    {-20, SeekOrigin::Current, false, 9},
        {-1, SeekOrigin::Begin, false, 9}, {5, SeekOrigin::End, true, 15},
    };
    for (const Case& c : cases) {
        u64 pos = 12345;
        EXPECT_EQ(posixSeek(fd, c.offset, c.origin, &pos), c.ok) << c.offset;
        if (!c.ok) {
            EXPECT_EQ(getLastError(), EINVAL);
        }
        u64 now = 0;
        posixSeek(fd, 0, SeekOrigin::Current, &now);
        EXPECT_EQ(now, c.position) << c.offset;
    }
    posixClose(fd);
}

TEST_F(PosixFileTest, ExclusiveCreationIsPrivateAndNeverFollowsALink)
{
    // Exactly 0600 under any umask: a lax one cannot widen it, a strict one cannot lock the
    // owner out.
    std::string path;
    for (mode_t mask : {mode_t(0), mode_t(0022), mode_t(0277)}) {
        path = dir.file("t" + std::to_string(mask));
        mode_t old = umask(mask);
        int fd = posixCreateExclusive(path.c_str());
        umask(old);
        ASSERT_NE(fd, kInvalidFileHandle);
        posixClose(fd);
        EXPECT_EQ(permissions(path), 0600u) << mask;
    }

    EXPECT_EQ(posixCreateExclusive(path.c_str()), kInvalidFileHandle);
    EXPECT_EQ(getLastError(), EEXIST);

    // A planted link to a file elsewhere must not make us create or write that file.
    std::string target = dir.file("target");
    std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(posixCreateExclusive(link.c_str()), kInvalidFileHandle);
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0);
}

TEST_F(PosixFileTest, MoveNeverReplacesATarget)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    std::string other = "/dev/shm";
    PosixFileStat shm;
    bool haveOtherFs =
        posixStatPath(other.c_str(), &shm) && shm.isDirectory && access(other.c_str(), W_OK) == 0;
    std::vector<Case> cases = {
        {"file", dir.file("a"), dir.file("a2")},
        {"directory", dir.file("d"), dir.file("d2")},
    };
    if (haveOtherFs)
        cases.push_back({"other file system", dir.file("x"),
                         other + "/varnock-move-" + std::to_string(getpid())});
    for (const Case& c : cases) {
        bool isDir = std::string(c.name) == "directory";
        if (!isDir) writeFileBytes(c.from, "payload");
        writeFileBytes(c.to, "keep");
        EXPECT_FALSE(posixMoveNoReplace(c.from.c_str(), c.to.c_str())) << c.name;
        EXPECT_EQ(getLastError(), EEXIST) << c.name;
        EXPECT_EQ(readFileBytes(c.to), "keep") << c.name;
        unlink(c.to.c_str());
        EXPECT_TRUE(posixMoveNoReplace(c.from.c_str(), c.to.c_str())) << c.name;
        struct stat st {};
        EXPECT_NE(lstat(c.from.c_str(), &st), 0) << c.name;
        if (!isDir) {
            EXPECT_EQ(readFileBytes(c.to), "payload") << c.name;
        }
        if (!isDir && c.to.rfind(other, 0) == 0) unlink(c.to.c_str());
    }
}

TEST_F(PosixFileTest, CopyKeepsBytesModeAndWriteTime)
{
    std::string src = dir.file("src");
    const std::string data = patternBytes(700001);
    writeFileBytes(src, data);
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    FILETIME when = u64ToFileTime(132000000001234560ull);
    ASSERT_TRUE(posixSetTimesPath(src.c_str(), nullptr, &when));

    std::vector<std::string> targets = {dir.file("dst")};
    PosixFileStat shm;
    if (posixStatPath("/dev/shm", &shm) && access("/dev/shm", W_OK) == 0)
        targets.push_back("/dev/shm/varnock-copy-" + std::to_string(getpid()));
    for (const std::string& dst : targets) {
        ASSERT_TRUE(posixCopyFile(src.c_str(), dst.c_str(), true)) << dst;
        EXPECT_EQ(readFileBytes(dst), data) << dst;
        EXPECT_EQ(permissions(dst), 0640u) << dst;
        PosixFileStat st;
        ASSERT_TRUE(posixStatPath(dst.c_str(), &st));
        EXPECT_EQ(fileTimeToU64(st.lastWriteTime), fileTimeToU64(when)) << dst;

        writeFileBytes(dst, "other");
        EXPECT_FALSE(posixCopyFile(src.c_str(), dst.c_str(), true)) << dst;
        EXPECT_EQ(getLastError(), EEXIST);
        EXPECT_EQ(readFileBytes(dst), "other");
        EXPECT_TRUE(posixCopyFile(src.c_str(), dst.c_str(), false)) << dst;
        EXPECT_EQ(readFileBytes(dst), data) << dst;
        if (dst.rfind("/dev/shm", 0) == 0) unlink(dst.c_str());
    }
}

TEST_F(PosixFileTest, CopyOntoItselfKeepsTheFile)
{
    std::string src = dir.file("self");
    writeFileBytes(src, "precious");
    std::string same = dir.path() + "/./self";
    EXPECT_FALSE(posixCopyFile(src.c_str(), same.c_str(), false));
    EXPECT_EQ(getLastError(), EINVAL);
    std::string hard = dir.file("hard");
    ASSERT_EQ(link(src.c_str(), hard.c_str()), 0);
    EXPECT_FALSE(posixCopyFile(src.c_str(), hard.c_str(), false));
    EXPECT_EQ(readFileBytes(src), "precious");
}

TEST_F(PosixFileTest, TimesRoundTripTo100Nanoseconds)
{
    std::string path = dir.file("t");
    writeFileBytes(path, "x");
    struct Case {
        u64 access;
        u64 write;
    };
    const Case cases[] = {
        {116444736000000000ull, 116444736000000001ull}, // 1970, one unit after
        {132223104000000000ull, 132223104009999999ull}, // 2020, just short of a second
        {110133216000000000ull, 110133216000000000ull}, // 1950, before the Unix epoch
    };
    for (const Case& c : cases) {
        FILETIME a = u64ToFileTime(c.access), w = u64ToFileTime(c.write);
        ASSERT_TRUE(posixSetTimesPath(path.c_str(), &a, &w));
        PosixFileStat st;
        ASSERT_TRUE(posixStatPath(path.c_str(), &st));
        EXPECT_EQ(fileTimeToU64(st.lastAccessTime), c.access);
        EXPECT_EQ(fileTimeToU64(st.lastWriteTime), c.write);
    }
    // A null time stays as it is.
    FILETIME w2 = u64ToFileTime(132223104000000000ull);
    int fd = openWith(path, true, true, OpenDisposition::OpenExisting);
    ASSERT_TRUE(posixSetTimesHandle(fd, nullptr, &w2));
    PosixFileStat st;
    ASSERT_TRUE(posixStatHandle(fd, &st));
    EXPECT_EQ(fileTimeToU64(st.lastAccessTime), 110133216000000000ull);
    EXPECT_EQ(fileTimeToU64(st.lastWriteTime), 132223104000000000ull);
    posixClose(fd);
}

TEST_F(PosixFileTest, ReadOnlyTakesEveryWritePermission)
{
    std::string path = dir.file("r");
    writeFileBytes(path, "x");
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    ASSERT_TRUE(posixSetReadOnly(path.c_str(), true));
    EXPECT_EQ(permissions(path), 0444u);
    ASSERT_TRUE(posixSetReadOnly(path.c_str(), false));
    EXPECT_EQ(permissions(path), 0644u);
    EXPECT_FALSE(posixSetReadOnly(dir.file("missing").c_str(), true));
}

TEST_F(PosixFileTest, FullPathsAreCleanedWithoutTouchingTheDisk)
{
    std::string cwd;
    ASSERT_TRUE(posixCurrentDir(cwd));
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"/a/b/../c/./d/", "/a/c/d"},
        {"\\x\\\\y", "/x/y"},
        {"/../..", "/"},
        {"rel/file", (cwd == "/" ? "" : cwd) + "/rel/file"},
        {"", cwd},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(posixFullPath(c.in, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST_F(PosixFileTest, TempDirComesFromTheEnvironmentWhenItIsADirectory)
{
    const char* saved = getenv("TMPDIR");
    std::string keep = saved ? saved : "";
    struct Case {
        const char* value; // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "/tmp/"},
        {"", "/tmp/"},
        {dir.path().c_str(), dir.path() + "/"},
        {"/nonexistent-varnock-dir", "/tmp/"},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv("TMPDIR", c.value, 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(posixTempDir(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(PosixFileTest, ExecutablePathNamesThisProgram)
{
    std::string exe;
    ASSERT_TRUE(posixExecutablePath(exe));
    EXPECT_NE(exe.find("PosixFile_test"), std::string::npos) << exe;
}
