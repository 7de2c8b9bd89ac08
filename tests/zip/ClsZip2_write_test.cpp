// The archive writer: writing to a file (reopened or closed afterwards) and to memory, the
// events (exclusion, abort), failed entries, the encryption checks and the verifier comment, the
// limits of the format, the same bytes from one thread and from several, and above all that no
// failure (abort, full disk, a directory that refuses the new name, a limit) changes the old
// archive or leaves a temporary file behind, while the final move also works across file systems.

#include "support/BufferText.h"
#include "support/FileSizeLimit.h"
#include "support/RandomBytes.h"
#include "support/ScopedEnv.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveHolder.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipCallback.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string contentOf(ClsZipEntry2* e)
{
    DataBuffer out;
    if (e == nullptr || !e->inflate(out)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Points TMPDIR-like settings of the archive at a directory of the test.
void useTempDir(ZipArchiveHolder& z, const std::string& dir)
{
    XString t = xstr(dir);
    z->put_TempDir(t);
}

class Events : public ZipCallback {
public:
    std::function<void(const char*, bool*)> toBeZipped;
    std::function<void(const char*, bool*)> fileZipped;
    std::vector<std::string> zipped;
    int begin = 0, end = 0;
    void ToBeZipped(const char* name, u32, bool* exclude) override
    {
        if (toBeZipped) toBeZipped(name, exclude);
    }
    void FileZipped(const char* name, u32, u32, bool* abort) override
    {
        zipped.push_back(name);
        if (fileZipped) fileZipped(name, abort);
    }
    void WriteZipBegin() override { ++begin; }
    void WriteZipEnd() override { ++end; }
};

// A directory in which no name can be made or replaced: mode 0555, or for root (who ignores the
// mode) the immutable attribute. Undone at the end.
class ReadOnlyDir {
public:
    explicit ReadOnlyDir(const std::string& dir) : m_dir(dir)
    {
        if (geteuid() != 0) {
            m_ok = chmod(dir.c_str(), 0555) == 0;
            return;
        }
        m_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        m_ok = m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_IMMUTABLE_FL, ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~ReadOnlyDir()
    {
        if (m_fd >= 0) {
            int flags = 0;
            if (ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
            }
            close(m_fd);
        } else {
            chmod(m_dir.c_str(), 0755);
        }
    }
    bool ok() const { return m_ok; }

private:
    std::string m_dir;
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace

TEST(ClsZip2Write, WritesReopensAndCloses)
{
    TempDir dir;
    writeFileBytes(dir.file("f.txt"), compressibleText(70000, 1));
    for (bool close : {false, true}) {
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        XString path = xstr(dir.file(close ? "c.zip" : "w.zip"));
        ASSERT_TRUE(z->NewZip(path));
        z.addData("a/data.txt", "data entry");
        z.addFile("a/f.txt", dir.file("f.txt"));
        ClsZipEntry2* d = z.addData("a/", "");
        d->setDirectory(true);
        XString comment = xstr("my comment");
        z->put_Comment(comment);
        Events ev;
        ASSERT_TRUE(close ? z->WriteZipAndClose(&ev) : z->WriteZip(&ev)) << z.log();
        EXPECT_EQ(ev.begin, 1);
        EXPECT_EQ(ev.end, 1);
        EXPECT_EQ(ev.zipped, (std::vector<std::string>{"a\\data.txt", "a\\f.txt"}));
        if (close) {
            EXPECT_EQ(z->get_NumEntries(), 0);
            ASSERT_TRUE(z->OpenZip(path)) << z.log();
        }
        EXPECT_EQ(z.names(), "a/data.txt\na/f.txt\na/\n");
        EXPECT_EQ(z->GetEntryByIndex(0)->getEntryType(), ClsZipEntry2::kMapped);
        EXPECT_EQ(contentOf(z->GetEntryByIndex(0)), "data entry");
        EXPECT_EQ(contentOf(z->GetEntryByIndex(1)), compressibleText(70000, 1));
        EXPECT_TRUE(z->GetEntryByIndex(2)->isDirectory());
        z->get_Comment(comment);
        EXPECT_STREQ(comment.getUtf8(), "my comment");
        // Only the archives and the source are left: no temporary file.
        EXPECT_EQ(filesIn(dir.path()).size(), close ? 3u : 2u);
    }
}

TEST(ClsZip2Write, WriteToMemoryLeavesArchiveAndFile)
{
    TempDir dir;
    ZipArchiveHolder z;
    XString path = xstr(dir.file("m.zip"));
    z->NewZip(path);
    z.addData("one.txt", compressibleText(5000, 2));
    z.addData("two.txt", "two");
    ASSERT_TRUE(z->WriteZip(nullptr)) << z.log();
    const std::string before = readFileBytes(dir.file("m.zip"));
    DataBuffer mem;
    ASSERT_TRUE(z->WriteToMemory(mem)) << z.log();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.getData2()), mem.getSize()), before);
    EXPECT_EQ(readFileBytes(dir.file("m.zip")), before);
    EXPECT_EQ(z.names(), "one.txt\ntwo.txt\n");
    ZipArchiveHolder other;
    ASSERT_TRUE(other->OpenFromMemory(mem));
    EXPECT_EQ(contentOf(other->GetEntryByIndex(0)), compressibleText(5000, 2));
}

TEST(ClsZip2Write, ExclusionFailedEntriesAndDiscardPaths)
{
    TempDir dir;
    writeFileBytes(dir.file("keep.txt"), "keep");
    writeFileBytes(dir.file("gone.txt"), "gone");
    ZipArchiveHolder z;
    useTempDir(z, dir.path());
    XString path = xstr(dir.file("e.zip"));
    z->NewZip(path);
    z.addFile("d/keep.txt", dir.file("keep.txt"));
    z.addFile("d/gone.txt", dir.file("gone.txt"));
    z.addData("d/skip.txt", "skip");
    ClsZipEntry2* d = z.addData("d/", "");
    d->setDirectory(true);
    unlink(dir.file("gone.txt").c_str());
    Events ev;
    ev.toBeZipped = [](const char* name, bool* exclude) {
        if (std::string(name) == "d\\skip.txt") *exclude = true;
    };
    XString on;
    z->put_DiscardPaths(true);
    // A failed entry makes the result false, but the archive on disk is whole.
    EXPECT_FALSE(z->WriteZip(&ev));
    EXPECT_NE(z.log().find("FailedFile: d\\gone.txt"), std::string::npos) << z.log();
    EXPECT_EQ(ev.zipped, (std::vector<std::string>{"d\\keep.txt", "d\\gone.txt"}));
    EXPECT_EQ(z.names(), "keep.txt\n");
    EXPECT_EQ(contentOf(z->GetEntryByIndex(0)), "keep");
}

TEST(ClsZip2Write, FailuresKeepTheOldArchive)
{
    TempDir dir;
    const std::string target = dir.file("old.zip");
    struct Case {
        const char* what;
        std::function<bool(ZipArchiveHolder&, Events&)> arrange;
        const char* text;
    };
    auto manyEntries = [](ZipArchiveHolder& z, int n) {
        for (int i = 0; i < n; ++i)
            z.addData("e" + std::to_string(i), "x");
    };
    const Case cases[] = {
        {"abort after 120 entries",
         [&](ZipArchiveHolder& z, Events& ev) {
             manyEntries(z, 200);
             ev.fileZipped = [n = 0](const char*, bool* abort) mutable {
                 if (++n == 120) *abort = true;
             };
             return true;
         },
         "Zip aborted."},
        {"comment over 65,535 bytes",
         [&](ZipArchiveHolder& z, Events&) {
             manyEntries(z, 1);
             XString c = xstr(std::string(70000, 'c'));
             z->put_Comment(c);
             return true;
         },
         "longer than 65,535 bytes"},
        {"more than 65,535 entries",
         [&](ZipArchiveHolder& z, Events&) {
             manyEntries(z, 65536);
             return true;
         },
         "more than 65,535 entries"},
        {"a temporary directory that is not there",
         [&](ZipArchiveHolder& z, Events&) {
             manyEntries(z, 1);
             useTempDir(z, dir.file("none"));
             return true;
         },
         "Cannot open temporary file"},
        {"a full disk",
         [&](ZipArchiveHolder& z, Events&) {
             z.addData("big.bin", compressibleText(3 << 20, 9));
             return true;
         },
         "Cannot write temporary zip."},
    };
    for (const Case& c : cases) {
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        writeFileBytes(target, "the old archive");
        XString path = xstr(target);
        z->NewZip(path);
        Events ev;
        ASSERT_TRUE(c.arrange(z, ev)) << c.what;
        const int listed = z->get_NumEntries();
        bool ok;
        if (std::string(c.what) == "a full disk") {
            // Every write past 1 MiB fails with EFBIG instead of raising SIGXFSZ.
            FileSizeLimit limit(1 << 20);
            ASSERT_TRUE(limit.held());
            ok = z->WriteZip(&ev);
        } else {
            ok = z->WriteZip(&ev);
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(z.log().find(c.text), std::string::npos) << c.what << "\n" << z.log();
        EXPECT_EQ(readFileBytes(target), "the old archive") << c.what;
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"old.zip"}) << c.what;
        EXPECT_EQ(z->get_NumEntries(), listed) << c.what;
    }
}

TEST(ClsZip2Write, ADirectoryThatRefusesTheNameKeepsTheOldArchive)
{
    TempDir dir;
    TempDir sameFs;
    const std::string shm = "/dev/shm/varnock-ziptest-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(shm.c_str(), 0700), 0);
    ASSERT_TRUE(mkdir(dir.file("ro").c_str(), 0755) == 0);
    const std::string target = dir.file("ro/old.zip");
    writeFileBytes(target, "the old archive");
    for (const std::string& temp : {sameFs.path(), shm}) {
        ZipArchiveHolder z;
        useTempDir(z, temp);
        XString path = xstr(target);
        z->NewZip(path);
        z.addData("a.txt", "a");
        {
            ReadOnlyDir ro(dir.file("ro"));
            ASSERT_TRUE(ro.ok()) << "cannot make a read-only directory here";
            EXPECT_FALSE(z->WriteZip(nullptr)) << temp;
        }
        EXPECT_NE(z.log().find("Failed to move Zip file"), std::string::npos) << z.log();
        EXPECT_EQ(readFileBytes(target), "the old archive");
        EXPECT_EQ(filesIn(dir.file("ro")), std::vector<std::string>{"old.zip"});
        EXPECT_TRUE(filesIn(temp).empty()) << temp;
        EXPECT_EQ(z->get_NumEntries(), 1);
    }
    // A directory in the target's place is not replaced.
    ZipArchiveHolder z;
    useTempDir(z, sameFs.path());
    XString path = xstr(dir.file("ro"));
    z->NewZip(path);
    z.addData("a.txt", "a");
    EXPECT_FALSE(z->WriteZip(nullptr));
    EXPECT_EQ(readFileBytes(target), "the old archive");
    rmdir(shm.c_str());
}

// A read-only archive is not replaced, although its directory would let the rename through. Run
// as a user without root's override.
TEST(ClsZip2Write, AReadOnlyArchiveIsNotReplaced)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string target = dir.file("locked.zip");
    writeFileBytes(target, "the old archive");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(2);
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        XString path = xstr(target);
        z->NewZip(path);
        z.addData("a.txt", "a");
        if (z->WriteZip(nullptr)) _exit(3);
        _exit(z.log().find("Failed to move Zip file") != std::string::npos ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFileBytes(target), "the old archive");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"locked.zip"});
}

TEST(ClsZip2Write, MovesAcrossFileSystemsKeepingPermissions)
{
    TempDir dir;
    const std::string shm = "/dev/shm/varnock-ziptest-x-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(shm.c_str(), 0700), 0);
    const std::string target = dir.file("x.zip");
    writeFileBytes(target, "the old archive");
    chmod(target.c_str(), 0640);
    // The default temporary directory is $TMPDIR's.
    ScopedEnv tmpdir("TMPDIR", shm);
    ZipArchiveHolder z;
    XString path = xstr(target);
    z->NewZip(path);
    z.addData("a.txt", compressibleText(10000, 3));
    ASSERT_TRUE(z->WriteZip(nullptr)) << z.log();
    EXPECT_NE(z.log().find("tempFile: " + shm), std::string::npos) << z.log();
    EXPECT_TRUE(filesIn(shm).empty());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"x.zip"});
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(contentOf(z->GetEntryByIndex(0)), compressibleText(10000, 3));
    rmdir(shm.c_str());
    // A new archive gets what a plain create gives.
    const mode_t mask = umask(027);
    ZipArchiveHolder n;
    useTempDir(n, dir.path());
    XString fresh = xstr(dir.file("new.zip"));
    n->NewZip(fresh);
    n.addData("a.txt", "a");
    ASSERT_TRUE(n->WriteZip(nullptr)) << n.log();
    umask(mask);
    ASSERT_EQ(stat(dir.file("new.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ClsZip2Write, OwnCipherChecksAndVerifierComment)
{
    TempDir dir;
    struct Case {
        int encryption;
        int bits;
        const char* password;
        const char* comment;
        const char* text;
    };
    const Case refused[] = {
        {1, 100, "pw", "", "The key length for encrypted Zips must be 128, 192, or 256"},
        {2, 128, "", "", "A password must be specified for encrypted Zips."},
        {3, 256, "pw", "users comment", "the comment holds the password verifier"},
    };
    for (const Case& c : refused) {
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        XString path = xstr(dir.file("k.zip"));
        z->NewZip(path);
        z.addData("a.txt", "a");
        z->put_Encryption(c.encryption);
        z->put_EncryptKeyLength(c.bits);
        XString pw = xstr(c.password), comment = xstr(c.comment);
        z->SetPassword(pw);
        z->put_Comment(comment);
        EXPECT_FALSE(z->WriteZip(nullptr));
        EXPECT_NE(z.log().find(c.text), std::string::npos) << z.log();
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
    for (int kind : {1, 2, 3}) {
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        XString path = xstr(dir.file("k.zip"));
        z->NewZip(path);
        z.addData("a.txt", compressibleText(3000, 4));
        z->put_Encryption(kind);
        z->put_EncryptKeyLength(192);
        XString pw = xstr("right");
        z->SetPassword(pw);
        ASSERT_TRUE(z->WriteZip(nullptr)) << z.log();
        XString comment;
        z->get_Comment(comment);
        const std::string text = comment.getUtf8();
        EXPECT_EQ(text.rfind(ClsZip2::kEncryptionNotice, 0), 0u) << text;
        EXPECT_EQ(text.back(), ']');
        EXPECT_EQ(contentOf(z->GetEntryByIndex(0)), compressibleText(3000, 4));
        // Writing again keeps working: the comment is the verifier already.
        ASSERT_TRUE(z->WriteZip(nullptr)) << z.log();
        EXPECT_TRUE(z->IsPasswordProtected(path));
        ZipArchiveHolder wrong;
        XString bad = xstr("wrong");
        wrong->SetPassword(bad);
        EXPECT_FALSE(wrong->OpenZip(path));
        EXPECT_NE(wrong.log().find("Invalid password (6)"), std::string::npos) << wrong.log();
        ZipArchiveHolder right;
        right->SetPassword(pw);
        ASSERT_TRUE(right->OpenZip(path)) << right.log();
        EXPECT_EQ(right->get_Encryption(), kind);
        EXPECT_EQ(right->get_EncryptKeyLength(), 192);
    }
}

TEST(ClsZip2Write, EveryEncryptionIsPasswordProtected)
{
    TempDir dir;
    struct Case {
        int encryption;
        bool passwordProtect;
        bool expected;
    };
    const Case cases[] = {{0, false, false}, {0, true, true}, {4, false, true}, {1, false, true}};
    for (const Case& c : cases) {
        ZipArchiveHolder z;
        useTempDir(z, dir.path());
        XString path = xstr(dir.file("p.zip"));
        z->NewZip(path);
        z.addData("a.txt", "content");
        z->put_Encryption(c.encryption);
        z->put_PasswordProtect(c.passwordProtect);
        XString pw = xstr("pw");
        z->SetPassword(pw);
        ASSERT_TRUE(z->WriteZipAndClose(nullptr)) << z.log();
        ZipArchiveHolder probe;
        EXPECT_EQ(probe->IsPasswordProtected(path), c.expected) << c.encryption;
    }
}

TEST(ClsZip2Write, SameBytesFromOneThreadAndMany)
{
    TempDir dir;
    for (int i = 0; i < 60; ++i)
        writeFileBytes(dir.file("f" + std::to_string(i)),
                       compressibleText(size_t(i) * 7919 % 300000, i));
    writeFileBytes(dir.file("empty"), "");
    // One entry list written again and again, so that the data entry keeps its time.
    ZipArchiveHolder z;
    for (int i = 0; i < 60; ++i)
        z.addFile("t/f" + std::to_string(i), dir.file("f" + std::to_string(i)));
    z.addFile("t/empty", dir.file("empty"));
    z.addFile("t/missing", dir.file("missing"));
    z.addData("t/data", compressibleText(1000, 99));
    std::string first;
    for (const char* threads : {"1", "4", "13"}) {
        ScopedEnv env("VARNOCK_ZIP_THREADS", threads);
        DataBuffer mem;
        EXPECT_FALSE(z->WriteToMemory(mem)) << "the missing file fails";
        EXPECT_NE(z.log().find("FailedFile: t\\missing"), std::string::npos) << z.log();
        const std::string bytes(reinterpret_cast<const char*>(mem.getData2()), mem.getSize());
        if (first.empty()) {
            first = bytes;
            ZipArchiveHolder check;
            ASSERT_TRUE(check->OpenFromMemory(mem));
            EXPECT_EQ(check->get_NumEntries(), 62);
            EXPECT_EQ(contentOf(check->GetEntryByIndex(59)),
                      compressibleText(59 * 7919 % 300000, 59));
        } else {
            EXPECT_TRUE(bytes == first) << threads << " threads";
        }
    }
}

TEST(ClsZip2Write, SelfExtractorsWaitForTheirSubsystem)
{
    ZipArchiveHolder z;
    z.addData("a.txt", "a");
    XString exe = xstr("/tmp/never.exe");
    Events ev;
    EXPECT_FALSE(z->WriteExe(exe, &ev));
    EXPECT_NE(z.log().find("Self-extracting archives are not available yet"), std::string::npos);
    EXPECT_EQ(ev.begin, 1);
    EXPECT_EQ(ev.end, 1);
    z->put_PasswordProtect(true);
    EXPECT_FALSE(z->WriteExe(exe, &ev));
    EXPECT_NE(z.log().find("would be written without the password"), std::string::npos) << z.log();
    EXPECT_NE(access("/tmp/never.exe", F_OK), 0);
}
