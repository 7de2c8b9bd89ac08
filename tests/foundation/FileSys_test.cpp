/*
 * Checks the file helpers against the real disk: opening, sizes, deletion, moving and copying,
 * whole-file writes, name rules, temporary files, attributes and times. Most tests are tables of
 * cases, and where a helper exists for ANSI, UTF-8 and UTF-16 names the same case goes through the
 * different forms, which must agree. The scratch directory dir comes from the base fixture, and
 * the recording log keeps lines as text, with "E:" for errors, "I:" for information and
 * "key=value" for data. Checks that the log is empty therefore depend on what the same test has
 * passed it before.
 */
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>

#include "support/BufferText.h"
#include "support/CurrentDirKept.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::FileSizeLimit;
using varnock_test::readFileBytes;
using varnock_test::RecordingLog;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;
using varnock_test::xstr;

namespace {

// Returns a copy, because the pointer from getUnicode() belongs to the local XString. Callers keep
// the result in a variable while they use its c_str().
std::u16string wide(const std::string& utf8)
{
    XString s;
    s.setFromUtf8(utf8.c_str());
    return std::u16string(s.getUnicode());
}

// The mask keeps the setuid, setgid and sticky bits with the nine permission bits and drops the
// file type. If stat fails the test is marked as failed and the zeroed struct yields 0.
u32 permissions(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return u32(st.st_mode & 07777);
}

// Uses lstat, so any kind of entry counts, including directories and dangling links. That is wider
// than the fileExists functions, which accept files only.
bool existsOnDisk(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A new object is made for each test, so log starts out empty every time.
class FileSysTest : public varnock_test::CurrentDirKeptTest {
protected:
    RecordingLog log;
};

} // namespace

// Runs six open functions against a file, a directory and a name that does not exist. The table
// records which of the three yields a valid handle, and for the missing name that also means the
// file gets created.
TEST_F(FileSysTest, OpenOperationsOnFilesDirectoriesAndMissingNames)
{
    writeFileBytes(dir.file("f"), "abc");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    using Open = int (*)(const XString&, LogBase*);
    struct Case {
        const char* op;
        Open open;
        bool file, directory, missing; // opens the file / the directory / creates the missing
    };
    // The casts choose the XString overload of functions that also take a plain char pointer;
    // without them the function address would be ambiguous.
    const Case cases[] = {
        {"createFileForWrite", static_cast<Open>(&FileSys::createFileForWrite), true, false, true},
        {"createHiddenFileForWrite", &FileSys::createHiddenFileForWrite, true, false, true},
        {"openFileForRead", static_cast<Open>(&FileSys::openFileForRead), true, false, false},
        {"openDirForRead", &FileSys::openDirForRead, true, true, false},
        {"openExistingReadWrite", &FileSys::openExistingReadWrite, true, true, false},
        {"openAlwaysReadWrite", static_cast<Open>(&FileSys::openAlwaysReadWrite), true, false,
         true},
    };
    for (const Case& c : cases) {
        // The missing name contains the function's own name, so a file created by one row is not
        // found by a later row that expects it to be absent.
        const std::pair<std::string, bool> targets[] = {
            {"f", c.file}, {"d", c.directory}, {std::string("new-") + c.op, c.missing}};
        for (const auto& t : targets) {
            // Restores the content, since a creating open in an earlier pass may have emptied the
            // file.
            writeFileBytes(dir.file("f"), "abc");
            int h = c.open(xstr(dir.file(t.first)), nullptr);
            EXPECT_EQ(h != kInvalidFileHandle, t.second) << c.op << " " << t.first;
            closeHandleIfValid(h);
            // Only the "new-" targets begin with 'n'. The file and the directory must survive
            // whatever the open did, and a missing name must exist afterwards exactly when the
            // open was meant to create it; a refused open leaves nothing behind.
            EXPECT_EQ(existsOnDisk(dir.file(t.first)), t.first[0] != 'n' || t.second)
                << c.op << " " << t.first;
        }
        EXPECT_EQ(c.open(xstr(""), nullptr), kInvalidFileHandle) << c.op;
    }
    // Truncation is what tells a create from an open.
    closeHandleIfValid(FileSys::openAlwaysReadWrite(xstr(dir.file("f")), nullptr));
    EXPECT_EQ(readFileBytes(dir.file("f")), "abc");
    closeHandleIfValid(FileSys::createFileForWrite(xstr(dir.file("f")), nullptr));
    EXPECT_EQ(readFileBytes(dir.file("f")), "");

    EXPECT_EQ(FileSys::openFileForRead(xstr(""), &log), kInvalidFileHandle);
    EXPECT_TRUE(log.has("E:Cannot open file, filename is empty.")) << log.all();
}

// The first name can be written in the ANSI code page and is logged under "filename="; the second
// cannot and is logged under "utf8Filename=". In the UTF-8 path the number in the message changes
// with it, while the wide call logs (3) for both and only the key differs.
TEST_F(FileSysTest, OpenFailuresNameTheFileInTheFormTheNameAllows)
{
    struct Case {
        const char* name;
        bool ansiExact;
    };
    const Case cases[] = {{"caf\xc3\xa9.txt", true}, {"\xe6\x97\xa5\xe6\x9c\xac.txt", false}};
    for (const Case& c : cases) {
        // The parent directory does not exist, so the system error is ENOENT for both names.
        std::string path = dir.file("missing/") + c.name;
        RecordingLog viaUtf8;
        EXPECT_EQ(FileSys::openFileForRead(xstr(path), &viaUtf8), kInvalidFileHandle);
        std::string key = c.ansiExact ? "filename=" : "utf8Filename=";
        const char* message =
            c.ansiExact ? "E:Failed to open file (2)" : "E:Failed to open file (3)";
        EXPECT_TRUE(viaUtf8.has(message)) << viaUtf8.all();
        EXPECT_TRUE(viaUtf8.has(key + path)) << viaUtf8.all();
        EXPECT_TRUE(viaUtf8.has("osErrorInfo=" + lastErrorText(ENOENT))) << viaUtf8.all();

        RecordingLog viaWide;
        std::u16string w = wide(path);
        EXPECT_EQ(createFileWide(w.c_str(), FILE_ACCESS_READ, FILE_SHARE_MODE_READ, nullptr,
                                 FILE_OPEN_EXISTING, 0, kInvalidFileHandle, &viaWide),
                  kInvalidFileHandle);
        EXPECT_TRUE(viaWide.has("E:Failed to open file (3)")) << viaWide.all();
        EXPECT_TRUE(viaWide.has(key + path)) << viaWide.all();
    }
    // An ANSI name is converted from the ANSI code page for the system.
    std::string ansiName = dir.file("caf\xe9.txt");
    int h = createFileAnsi(ansiName.c_str(), FILE_ACCESS_WRITE, 0, nullptr, FILE_CREATE_NEW,
                           FILE_ATTR_NORMAL, kInvalidFileHandle, &log);
    ASSERT_NE(h, kInvalidFileHandle);
    closeHandleIfValid(h);
    EXPECT_TRUE(existsOnDisk(dir.file("caf\xc3\xa9.txt")));
    // FILE_CREATE_NEW never opens an existing file, so repeating the call fails with EEXIST.
    EXPECT_EQ(createFileAnsi(ansiName.c_str(), FILE_ACCESS_WRITE, 0, nullptr, FILE_CREATE_NEW,
                             FILE_ATTR_NORMAL, kInvalidFileHandle, &log),
              kInvalidFileHandle);
    EXPECT_TRUE(log.has("E:Failed to open file (2)")) << log.all();
    EXPECT_TRUE(log.has("osErrorInfo=" + lastErrorText(EEXIST))) << log.all();
}

// The creating call still gets a writable handle, because the mode of a new file only restricts
// later opens. 0222 covers the write bits of owner, group and others.
TEST_F(FileSysTest, ReadOnlyCreationFlagGivesNoWritePermission)
{
    std::string path = dir.file("ro");
    int h = createFileUtf8(path.c_str(), FILE_ACCESS_WRITE, 0, FILE_CREATE_NEW, FILE_ATTR_READONLY,
                           nullptr);
    ASSERT_NE(h, kInvalidFileHandle);
    closeHandleIfValid(h);
    EXPECT_EQ(permissions(path) & 0222, 0u);
}

TEST_F(FileSysTest, StdioFilesOpenAndLogTheirFailures)
{
    FILE* f = openStdioFile(dir.file("log.txt").c_str(), "ab", &log);
    ASSERT_NE(f, nullptr);
    fputs("line\n", f);
    closeStdioFile(f);
    // Closing a null file must be harmless, so callers need not check for it.
    closeStdioFile(nullptr);
    EXPECT_EQ(readFileBytes(dir.file("log.txt")), "line\n");
    EXPECT_EQ(openStdioFile("", "r", &log), nullptr);
    EXPECT_EQ(openStdioFile(dir.file("x").c_str(), "", &log), nullptr);
    // An empty name or an empty mode gives null without a log line. This must be checked before
    // the next call, which does log.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(openStdioFile(dir.file("no/such").c_str(), "r", &log), nullptr);
    EXPECT_TRUE(log.has("E:Failed to open file. (1)")) << log.all();
    EXPECT_TRUE(log.has("filename=" + dir.file("no/such"))) << log.all();

    // The forms some callers write, with a leading call-site number and a trailing flag.
    FILE* g = openStdioFile(7, dir.file("log.txt").c_str(), "ab", &log);
    ASSERT_NE(g, nullptr);
    fputs("more\n", g);
    closeStdioFile(g, 0);
    closeStdioFile(nullptr, 0);
    EXPECT_EQ(readFileBytes(dir.file("log.txt")), "line\nmore\n");
    RecordingLog viaSite;
    EXPECT_EQ(openStdioFile(7, dir.file("no/such").c_str(), "r", &viaSite), nullptr);
    EXPECT_TRUE(viaSite.has("E:Failed to open file. (1)")) << viaSite.all();
    int h = createFileAnsi(3, dir.file("site.bin").c_str(), FILE_ACCESS_WRITE, 0, nullptr,
                           FILE_CREATE_NEW, FILE_ATTR_NORMAL, kInvalidFileHandle, &viaSite);
    ASSERT_NE(h, kInvalidFileHandle);
    closeHandleIfValid(h);
    EXPECT_EQ(createFileAnsi(3, dir.file("site.bin").c_str(), FILE_ACCESS_WRITE, 0, nullptr,
                             FILE_CREATE_NEW, FILE_ATTR_NORMAL, kInvalidFileHandle, &viaSite),
              kInvalidFileHandle);
    EXPECT_TRUE(viaSite.has("E:Failed to open file (2)")) << viaSite.all();
}

// Exists here means that the name leads to something that is a file. Links are followed, so a link
// to a file counts and a dangling one does not; a directory does not count. Permission to read the
// file is not needed, and a backslash works as a separator.
TEST_F(FileSysTest, ExistsMeansAFileIsThere)
{
    writeFileBytes(dir.file("f"), "x");
    writeFileBytes(dir.file("unreadable"), "x");
    ASSERT_EQ(chmod(dir.file("unreadable").c_str(), 0), 0);
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    // "gone" is never created, which is what leaves this link dangling.
    ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("f").c_str(), dir.file("tofile").c_str()), 0);
    struct Case {
        std::string path;
        bool exists;
    };
    const Case cases[] = {
        {dir.file("f"), true},         {dir.file("unreadable"), true}, {dir.file("tofile"), true},
        {dir.path() + "\\f", true},    {dir.file("d"), false},         {dir.file("missing"), false},
        {dir.file("dangling"), false}, {dir.file("f/below"), false},   {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSys::fileExistsUtf8(c.path.c_str(), &log), c.exists) << c.path;
        EXPECT_EQ(FileSys::fileExistsAnsi(c.path.c_str(), nullptr), c.exists) << c.path;
        std::u16string w = wide(c.path);
        EXPECT_EQ(FileSys::fileExistsUnicode(w.c_str(), nullptr), c.exists) << c.path;
    }
    EXPECT_FALSE(FileSys::fileExistsUtf8(nullptr, &log));
    // Looking up a name that is not there is an answer, not an error.
    EXPECT_TRUE(log.lines.empty()) << log.all();
}

// A returned size of 0 is ambiguous, since an empty file and a missing one both give it. Only the
// ok flag separates them.
TEST_F(FileSysTest, SizesOfFilesAndOfWhatHasNone)
{
    writeFileBytes(dir.file("five"), "12345");
    writeFileBytes(dir.file("empty"), "");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    struct Case {
        std::string path;
        bool ok;
        u32 size;
    };
    const Case cases[] = {
        {dir.file("five"), true, 5},
        {dir.file("empty"), true, 0},
        {dir.file("d"), false, 0},
        {dir.file("missing"), false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that forgot to set the flag
        // would fail the check. The same is done again before the other two forms.
        bool ok = !c.ok;
        EXPECT_EQ(FileSys::fileSizeUtf8(c.path.c_str(), nullptr, &ok), c.size) << c.path;
        EXPECT_EQ(ok, c.ok) << c.path;
        ok = !c.ok;
        EXPECT_EQ(FileSys::fileSizeAnsi(c.path.c_str(), nullptr, &ok), c.size) << c.path;
        EXPECT_EQ(ok, c.ok) << c.path;
        std::u16string w = wide(c.path);
        ok = !c.ok;
        EXPECT_EQ(FileSys::fileSizeUnicode(w.c_str(), nullptr, &ok), c.size) << c.path;
        EXPECT_EQ(ok, c.ok) << c.path;
    }
    int h = FileSys::openFileForRead(dir.file("five").c_str(), nullptr);
    EXPECT_EQ(FileSys::getFileSizeOfHandle(h, nullptr), 5u);
    closeHandleIfValid(h);
    // This function has no ok flag, so failure is the value 0xFFFFFFFF.
    EXPECT_EQ(FileSys::getFileSizeOfHandle(kInvalidFileHandle, &log), 0xFFFFFFFFu);
    EXPECT_TRUE(log.has("E:Failed to get file size")) << log.all();
}

// The size is 4 GiB plus 5, so a result cut to 32 bits would look like a believable 5. The 32-bit
// functions must instead report failure in their own ways: the handle form with 0xFFFFFFFF, the
// name form with 0 and a false flag.
TEST_F(FileSysTest, SizesBeyond32BitsAreFailuresNotWrappedNumbers)
{
    // A sparse file: no disk space is used.
    std::string path = dir.file("big");
    int h = FileSys::createFileForWrite(path.c_str(), nullptr);
    ASSERT_NE(h, kInvalidFileHandle);
    ASSERT_TRUE(posixTruncate(h, 0x100000005ull));
    EXPECT_EQ(FileSys::getFileSizeOfHandle(h, &log), 0xFFFFFFFFu);
    closeHandleIfValid(h);
    bool ok = true;
    EXPECT_EQ(FileSys::fileSizeUtf8(path.c_str(), &log, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("filename=" + path)) << log.all();
    u64 size = 0;
    // The 64-bit form returns success directly and the size through the pointer, so the large file
    // is reported exactly.
    EXPECT_TRUE(FileSys::fileSize64Utf8(path.c_str(), &size, nullptr));
    EXPECT_EQ(size, 0x100000005ull);
    FileInfo info;
    EXPECT_FALSE(info.loadFileInfoUtf8(path.c_str(), &log));
    EXPECT_TRUE(log.has("E:loadFileInfoAnsi failed: file too large")) << log.all();
}

TEST_F(FileSysTest, MoveCopyAndDeleteByXStringPaths)
{
    writeFileBytes(dir.file("a"), "A");
    writeFileBytes(dir.file("b"), "B");
    // Moving never replaces an existing target: both files must stay as they were, which the later
    // successful move of "a" relies on.
    EXPECT_FALSE(FileSys::moveFileX(xstr(dir.file("a")), xstr(dir.file("b"))));
    EXPECT_EQ(readFileBytes(dir.file("b")), "B");
    EXPECT_TRUE(FileSys::moveFileX(xstr(dir.file("a")), xstr(dir.path() + "\\c")));
    EXPECT_EQ(readFileBytes(dir.file("c")), "A");
    EXPECT_FALSE(existsOnDisk(dir.file("a")));

    // The last argument means "fail if the target exists". With true the old "B" stays, with false
    // it is replaced by "A".
    EXPECT_FALSE(FileSys::copyFileX(xstr(dir.file("c")), xstr(dir.file("b")), true));
    EXPECT_EQ(readFileBytes(dir.file("b")), "B");
    EXPECT_TRUE(FileSys::copyFileX(xstr(dir.file("c")), xstr(dir.file("b")), false));
    EXPECT_EQ(readFileBytes(dir.file("b")), "A");

    EXPECT_TRUE(FileSys::deleteFileX(xstr(dir.file("b"))));
    EXPECT_FALSE(FileSys::deleteFileX(xstr(dir.file("b"))));
    EXPECT_TRUE(FileSys::createDirectoryX(xstr(dir.file("d")), nullptr));
    // A directory that already exists is a failure, not a quiet success.
    EXPECT_FALSE(FileSys::createDirectoryX(xstr(dir.file("d")), nullptr));
    EXPECT_FALSE(FileSys::deleteFileX(xstr(dir.file("d"))));
    EXPECT_TRUE(existsOnDisk(dir.file("d")));
}

// Compares the whole log rather than searching it, so an extra line fails too. A directory is
// reported as "file does not exist", matching what fileExists says about it, and a successful
// deletion logs nothing.
TEST_F(FileSysTest, DeletionExplainsEveryRefusal)
{
    writeFileBytes(dir.file("f"), "x");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0777), 0);
    writeFileBytes(dir.file("d/inner"), "x");
    struct Case {
        std::string path;
        bool deleted;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", false, {"E:Cannot delete file, filename is null or empty"}},
        {dir.file("missing"),
         false,
         {"delete_filename=" + dir.file("missing"), "I:Cannot delete file, file does not exist"}},
        {dir.file("d"),
         false,
         {"delete_filename=" + dir.file("d"), "I:Cannot delete file, file does not exist"}},
        {dir.file("f"), true, {}},
    };
    for (const Case& c : cases) {
        RecordingLog a, u;
        EXPECT_EQ(FileSys::deleteFileAnsi(c.path.c_str(), &a), c.deleted) << c.path;
        EXPECT_EQ(a.lines, c.lines) << c.path;
        // The ANSI call has just removed the file, so it is put back for the UTF-8 call.
        if (c.deleted) writeFileBytes(c.path, "x");
        EXPECT_EQ(FileSys::deleteFileUtf8(c.path.c_str(), &u), c.deleted) << c.path;
        EXPECT_EQ(u.lines, c.lines) << c.path;
    }
    EXPECT_FALSE(existsOnDisk(dir.file("f")));
}

// The same four contents go through the ANSI, UTF-16 and UTF-8 writers. The length alone decides
// what is written: null data with 0 and "ignored" with 0 both leave an empty file, and "a\0b" with
// 3 keeps its zero byte.
TEST_F(FileSysTest, WholeFileWritesCreateTruncateAndExplain)
{
    writeFileBytes(dir.file("old"), "previous content");
    struct Case {
        const char* name;
        const char* data;
        u32 n;
        std::string expected;
    };
    const Case cases[] = {
        {"old", nullptr, 0, ""},
        {"new", "hello", 5, "hello"},
        {"zero", "ignored", 0, ""},
        {"binary", "a\0b", 3, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        for (int form = 0; form < 3; ++form) {
            // Gives each form old content longer than the new, so a writer that failed to truncate
            // would leave a visible tail.
            writeFileBytes(path, "previous content");
            std::u16string w = wide(path);
            bool ok = form == 0   ? FileSys::writeEntireFileAnsi(path.c_str(), c.data, c.n, &log)
                      : form == 1 ? FileSys::writeEntireFileUnicode(w.c_str(), c.data, c.n, &log)
                                  : FileSys::writeEntireFileUtf8(path.c_str(), c.data, c.n, &log);
            EXPECT_TRUE(ok) << c.name << " " << form;
            EXPECT_EQ(readFileBytes(path), c.expected) << c.name << " " << form;
        }
    }
    DataBuffer db;
    db.append("buffer", 6);
    EXPECT_TRUE(FileSys::writeDataBufferUtf8(dir.file("db").c_str(), db, nullptr));
    EXPECT_EQ(readFileBytes(dir.file("db")), "buffer");
    // An empty name is refused. The following line confirms that the successful writes before it
    // logged nothing.
    EXPECT_FALSE(FileSys::writeEntireFileUtf8("", "x", 1, nullptr));
    EXPECT_TRUE(log.lines.empty()) << log.all();

    std::string cannot = dir.file("no/dir/f");
    RecordingLog a, w, shortLog;
    EXPECT_FALSE(FileSys::writeEntireFileAnsi(cannot.c_str(), "x", 1, &a));
    EXPECT_TRUE(a.has("filename=" + cannot) && a.has("E:Failed to write complete file (7)"))
        << a.all();
    // The name has no ANSI form, so the failure to open it is logged as (6) with "utf8Filename="
    // instead of (7) with "filename=".
    std::string nonAnsi = dir.file("no/\xe6\x97\xa5");
    EXPECT_FALSE(FileSys::writeEntireFileUtf8(nonAnsi.c_str(), "x", 1, &w));
    EXPECT_TRUE(w.has("utf8Filename=" + nonAnsi) && w.has("E:Failed to write complete file (6)"))
        << w.all();
    // A device that is always full: every write comes up short.
    EXPECT_FALSE(FileSys::writeEntireFileUtf8("/dev/full", "x", 1, &shortLog));
    EXPECT_TRUE(shortLog.has("E:" + lastErrorText(ENOSPC))) << shortLog.all();
    EXPECT_TRUE(shortLog.has("E:Failed to write complete file (1)")) << shortLog.all();
}

// A block is skipped when its pointer is null or its length is 0; the second row passes null
// together with a length of 4, so the pointer has to be tested as well. The file is still
// truncated when both blocks are skipped, as the last row shows.
TEST_F(FileSysTest, TwoBlockWritesSkipEmptyBlocks)
{
    struct Case {
        const char* d1;
        u32 n1;
        const char* d2;
        u32 n2;
        std::string expected;
    };
    const Case cases[] = {
        {"head", 4, "body", 4, "headbody"},
        {nullptr, 4, "body", 4, "body"},
        {"head", 4, nullptr, 0, "head"},
        {"head", 0, "body", 0, ""},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("two");
        writeFileBytes(path, "previous");
        EXPECT_TRUE(FileSys::writeFile2Utf8(path.c_str(), c.d1, c.n1, c.d2, c.n2, nullptr));
        EXPECT_EQ(readFileBytes(path), c.expected);
        std::u16string w = wide(path);
        EXPECT_TRUE(FileSys::writeFile2Unicode(w.c_str(), c.d1, c.n1, c.d2, c.n2, nullptr));
        EXPECT_EQ(readFileBytes(path), c.expected);
        // The three forms run in turn on the same path, so two of them replace a file that already
        // holds the expected content.
        EXPECT_TRUE(FileSys::writeFile2Ansi(path.c_str(), c.d1, c.n1, c.d2, c.n2, nullptr));
        EXPECT_EQ(readFileBytes(path), c.expected);
    }
    EXPECT_FALSE(FileSys::writeFile2Ansi("", "a", 1, "b", 1, &log));
    EXPECT_TRUE(log.lines.empty());
    RecordingLog full;
    // The number in the message tells which block failed: (4) is the first and (5) the second. To
    // reach the second on a device that refuses every write, the next call leaves the first block
    // empty.
    EXPECT_FALSE(FileSys::writeFile2Ansi("/dev/full", "a", 1, "b", 1, &full));
    EXPECT_TRUE(full.has("E:Failed to write complete file (4)")) << full.all();
    RecordingLog second;
    EXPECT_FALSE(FileSys::writeFile2Ansi("/dev/full", nullptr, 0, "b", 1, &second));
    EXPECT_TRUE(second.has("E:Failed to write complete file (5)")) << second.all();
}

// -A includes names that start with a dot, so a hidden temporary file would show up too. ls sorts
// its output, which makes two listings comparable as strings.
std::string listingOf(const std::string& dir)
{
    std::string out;
    runCommand("ls -A " + dir, &out);
    return out;
}

// Every write of a whole file, and a copy, that fails part-way (here: past the process's
// file-size limit, as a full disk would) leaves the file that was there whole and no temporary
// file beside it.
TEST_F(FileSysTest, AWriteThatFailsPartWayLeavesTheOldFileWhole)
{
    // Twice the limit of 20000 set below, so a write of it starts well and fails midway.
    const std::string big(40000, 'n');
    const std::string target = dir.file("kept");
    const std::string source = dir.file("source");
    writeFileBytes(source, big);
    // Kept in a variable that outlives the table, because the lambdas capture it by reference and
    // run only later.
    const std::u16string wideTarget = wide(target);
    DataBuffer buffer;
    buffer.append(big.data(), u32(big.size()));
    struct Case {
        const char* writer;
        std::function<bool(LogBase*)> write;
        const char* logged;
    };
    const Case cases[] = {
        {"writeEntireFileAnsi",
         [&](LogBase* l) {
             return FileSys::writeEntireFileAnsi(target.c_str(), big.data(), u32(big.size()), l);
         },
         "E:Failed to write complete file (1)"},
        {"writeEntireFileUnicode",
         [&](LogBase* l) {
             return FileSys::writeEntireFileUnicode(wideTarget.c_str(), big.data(), u32(big.size()),
                                                    l);
         },
         "E:Failed to write complete file (3)"},
        {"writeDataBufferUtf8",
         [&](LogBase* l) { return FileSys::writeDataBufferUtf8(target.c_str(), buffer, l); },
         "E:Failed to write complete file (1)"},
        {"saveToFileUtf8", [&](LogBase* l) { return buffer.saveToFileUtf8(target.c_str(), l); },
         "E:Failed to write complete file (1)"},
        {"writeFile2Utf8, first block",
         [&](LogBase* l) {
             return FileSys::writeFile2Utf8(target.c_str(), big.data(), u32(big.size()), "b", 1, l);
         },
         "E:Failed to write complete file (4)"},
        {"writeFile2Unicode, second block",
         [&](LogBase* l) {
             // The one-byte first block fits under the limit, so the failure falls in the second
             // block and has its own number, (21).
             return FileSys::writeFile2Unicode(wideTarget.c_str(), "a", 1, big.data(),
                                               u32(big.size()), l);
         },
         "E:Failed to write complete file (21)"},
        {"copyFileX",
         [&](LogBase*) { return FileSys::copyFileX(xstr(source), xstr(target), false); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // Written again for each case, since the previous case ended with a successful write that
        // replaced it.
        writeFileBytes(target, "the whole old content");
        // Taken after the target is written, so the only difference a later listing could show is
        // a file the failed call left behind.
        const std::string before = listingOf(dir.path());
        RecordingLog l;
        bool written = true;
        {
            // The inner scope ends the limit before the checks. If it did not hold, the write
            // would succeed and the case would prove nothing, hence the assertion.
            FileSizeLimit limit(20000);
            ASSERT_TRUE(limit.held());
            written = c.write(&l);
        }
        EXPECT_FALSE(written);
        if (*c.logged) {
            EXPECT_TRUE(l.has(c.logged)) << l.all();
        }
        EXPECT_EQ(readFileBytes(target), "the whole old content");
        // The new data has to go to another file that takes the target's place only when complete;
        // this checks that the partial file is removed after a failure.
        EXPECT_EQ(listingOf(dir.path()), before) << "no temporary file is left";
        // Without the limit the same call replaces the file.
        EXPECT_TRUE(c.write(nullptr));
        EXPECT_NE(readFileBytes(target), "the whole old content");
    }
}

// A FIFO another user planted under the name in a sticky, world-writable directory (a private
// stand-in for /tmp) receives nothing, and the log says why.
TEST_F(FileSysTest, AWriteRefusesAFifoAnotherUserPlantedInASharedDirectory)
{
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // mkdir's mode is cut down by the umask, so chmod sets the exact bits: writable by all, with
    // the sticky bit.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string fifo = shared + "/secret.out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // Giving a file to another user needs privilege, so for an ordinary user the test stops here
    // with a failure.
    ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0);
    // O_NONBLOCK lets the read end open without waiting for a writer. With a reader present, a
    // writer could open the FIFO at once, so a failed write below comes from the refusal and not
    // from a missing reader.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(FileSys::writeEntireFileUtf8(fifo.c_str(), "secret", 6, &log));
    EXPECT_FALSE(FileSys::copyFileX(xstr(dir.file("none")), xstr(fifo), false));
    writeFileBytes(dir.file("src"), "secret");
    EXPECT_FALSE(FileSys::copyFileX(xstr(dir.file("src")), xstr(fifo), false));
    char got[8];
    // With no writer left, read() returns 0 for an empty FIFO. If any call had written to it, the
    // bytes would be waiting here.
    EXPECT_EQ(read(reader, got, sizeof got), 0) << "the FIFO received data";
    close(reader);
    EXPECT_TRUE(log.has("E:Failed to write complete file (7)")) << log.all();
    EXPECT_TRUE(log.hasPrefix("E:Refused: " + fifo + " is a FIFO or device of another user"))
        << log.all();
}

// The rules are tried in a fixed order, not by position in the name: "a?b<c" is reported for '<'
// although '?' comes first. The whole log is compared, so a bad name gives exactly one line.
// Slashes, backslashes and colons pass, which means that a full path can be checked.
TEST_F(FileSysTest, FilenameCharacterChecksReportTheFirstRule)
{
    struct Case {
        const char* name;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {"plain name.txt", nullptr},
        {"dir\\sub/file:x", nullptr},
        {"a<b", "E:Filename cannot contain a '<'"},
        {"a?b<c", "E:Filename cannot contain a '<'"},
        {"a>b", "E:Filename cannot contain a '>'"},
        {"a\"b", "E:Filename cannot contain a double-quote character"},
        {"a?b", "E:Filename cannot contain a question-mark character"},
        {"a*b|", "E:Filename cannot contain a * character"},
        {"a|b", "E:Filename cannot contain a | character"},
    };
    for (const Case& c : cases) {
        RecordingLog l;
        EXPECT_EQ(FileSys::checkFilenameChars(c.name, &l), c.message == nullptr) << c.name;
        EXPECT_EQ(l.lines,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(FileSys::checkFilenameChars(c.name, nullptr), c.message == nullptr);
    }
    // A null name is refused, even without a log to explain it.
    EXPECT_FALSE(FileSys::checkFilenameChars(nullptr, nullptr));
}

// Joins a name from outside to a base directory so that the result cannot leave it. Backslashes
// become slashes, and "." and empty components are dropped. A ".." component is refused wherever
// it stands, even in "a/..", which would not leave the base, while dots inside a longer name such
// as "dots..in..name" are fine. A drive prefix is accepted in the base but refused in the name.
TEST_F(FileSysTest, ResolveBeneathKeepsOutsideNamesInside)
{
    struct Case {
        const char* base;
        const char* name;
        const char* expected; // null: refused
        const char* rule;
    };
    const Case cases[] = {
        {"/out", "a/b", "/out/a/b", nullptr},
        {"/out/", "a\\b\\c.txt", "/out/a/b/c.txt", nullptr},
        {"/out", "./a//b/.", "/out/a/b", nullptr},
        {"", "a/b", "a/b", nullptr},
        {"C:\\out", "file", "C:/out/file", nullptr},
        {"/out", "dots..in..name", "/out/dots..in..name", nullptr},
        {"/out", "../x", nullptr, "E:Refused name: it holds a \"..\" component"},
        {"/out", "a/../../x", nullptr, "E:Refused name: it holds a \"..\" component"},
        {"/out", "a\\..\\..\\y", nullptr, "E:Refused name: it holds a \"..\" component"},
        {"/out", "a/..", nullptr, "E:Refused name: it holds a \"..\" component"},
        {"/out", "/etc/passwd", nullptr, "E:Refused name: it is an absolute path"},
        {"/out", "\\etc\\passwd", nullptr, "E:Refused name: it is an absolute path"},
        {"/out", "C:\\x", nullptr, "E:Refused name: it starts with a drive prefix"},
        {"/out", "c:x", nullptr, "E:Refused name: it starts with a drive prefix"},
        {"/out", "", nullptr, "E:Refused name: it is empty"},
        {"/out", nullptr, nullptr, "E:Refused name: it is empty"},
        {"/out", "./", nullptr, "E:Refused name: nothing is left of it"},
    };
    for (const Case& c : cases) {
        RecordingLog l;
        // On a refusal the output must keep this text, so a caller cannot pick up a half-built
        // path.
        StringBuffer out("untouched");
        bool ok = FileSys::resolveBeneath(c.base, c.name, out, l);
        const char* shown = c.name ? c.name : "(null)";
        EXPECT_EQ(ok, c.expected != nullptr) << shown;
        EXPECT_STREQ(out.getString(), c.expected ? c.expected : "untouched") << shown;
        if (c.rule) {
            EXPECT_TRUE(l.has(c.rule)) << shown << "\n" << l.all();
            // The refused name is logged next to the rule; a null name shows up as an empty one.
            EXPECT_TRUE(l.has(std::string("name=") + (c.name ? c.name : ""))) << l.all();
        } else {
            EXPECT_TRUE(l.lines.empty()) << shown << "\n" << l.all();
        }
    }
}

// The name is built as stem, underscore, four random characters, extension. The extension starts
// at the last dot, so "a.b.c" gives "a.b_" and ".c". Without one it is "tmp", and an empty stem
// becomes "x". Directory parts of the base are thrown away, so "../up.txt" cannot place the file
// elsewhere.
TEST_F(FileSysTest, TemporaryFilesAreNewPrivateAndNamedAfterTheBase)
{
    struct Case {
        const char* base;
        const char* pattern; // after the directory
    };
    const Case cases[] = {
        {"report.txt", "report_[A-Z0-9]{4}\\.txt"},
        {"vnz", "vnz_[A-Z0-9]{4}\\.tmp"},
        {"", "x_[A-Z0-9]{4}\\.tmp"},
        {"a.b.c", "a\\.b_[A-Z0-9]{4}\\.c"},
        // Only the base's own name counts: the file always lies directly in the directory.
        {"../up.txt", "up_[A-Z0-9]{4}\\.txt"},
        {"sub\\dir/n.dat", "n_[A-Z0-9]{4}\\.dat"},
        {"dir.d/name", "name_[A-Z0-9]{4}\\.tmp"},
        {"trail/", "x_[A-Z0-9]{4}\\.tmp"},
    };
    // With no umask in force, a file created with ordinary open permissions would show them in
    // full. Finding 0600 below therefore proves that the function itself asks for a private mode.
    mode_t old = umask(0);
    for (const Case& c : cases) {
        std::set<std::string> seen;
        for (int i = 0; i < 20; ++i) {
            // The function appends to the buffer instead of replacing it, so the prefix must
            // survive; callers who reuse a buffer have to clear it first.
            StringBuffer out("prefix:");
            ASSERT_TRUE(FileSys::getTempFilenameUtf8(c.base, dir.path().c_str(), out));
            std::string name = out.getString();
            ASSERT_EQ(name.rfind("prefix:" + dir.path() + "/", 0), 0u) << name;
            // Skips the 7 characters of "prefix:", the directory and one slash, which leaves the
            // bare file name for the pattern.
            std::string file = name.substr(7 + dir.path().size() + 1);
            EXPECT_TRUE(std::regex_match(file, std::regex(c.pattern))) << file;
            std::string path = name.substr(7);
            // Earlier files are still on disk, since each call creates the file it names. A
            // repeated name would mean that two callers share one file.
            EXPECT_TRUE(seen.insert(path).second) << "name handed out twice: " << path;
            EXPECT_EQ(permissions(path), 0600u);
            EXPECT_EQ(readFileBytes(path), "");
        }
    }
    umask(old);

    // The caller's own create keeps the private mode of the reserved file.
    XString tmp;
    // A directory that already ends in a separator gets no second one, and its backslash stays in
    // the returned name. That is why posixOsPath is applied before the name is used with stat.
    ASSERT_TRUE(FileSys::getTempFilenameInDirX(xstr(dir.path() + "\\"), xstr("w.dat"), tmp));
    EXPECT_EQ(std::string(tmp.getUtf8()).rfind(dir.path() + "\\w_", 0), 0u) << tmp.getUtf8();
    // Writing the whole file must not reset the permissions, even though such writes can replace
    // the old file with a new one.
    EXPECT_TRUE(FileSys::writeEntireFileUtf8(tmp.getUtf8(), "data", 4, nullptr));
    EXPECT_EQ(permissions(posixOsPath(tmp.getUtf8())), 0600u);

    // A directory that cannot hold the file: false, and the name is still there for the caller.
    StringBuffer missing;
    EXPECT_FALSE(FileSys::getTempFilenameUtf8("m.txt", dir.file("nodir").c_str(), missing));
    EXPECT_EQ(std::string(missing.getString()).rfind(dir.file("nodir/m_"), 0), 0u);
    // The name is returned although nothing was created, so callers must go by the return value
    // and not by a filled buffer.
    EXPECT_FALSE(existsOnDisk(missing.getString()));
}

// An empty directory joined naively to a name would give "/e_....txt" in the root. All three ways
// of asking must use the temporary directory instead, which this test moves into its own scratch
// directory through TMPDIR.
TEST_F(FileSysTest, EmptyTempDirectoryMeansTheSystemOneNeverTheRoot)
{
    const char* saved = getenv("TMPDIR");
    // Copied because setenv may invalidate the string that getenv returned; afterwards saved is
    // used only to tell whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    XString out, tempDir;
    FileSys::getTempDirX(tempDir);
    bool ok = FileSys::getTempFilenameX(xstr("e.txt"), xstr(""), out);
    StringBuffer sb;
    bool ok2 = FileSys::getTempFilenameInTempDirUtf8("f.txt", sb);
    XString out3;
    bool ok3 = FileSys::getTempFilenameInTempDirX(xstr("g"), out3);
    // The environment is put back before the checks, which work only on the values collected
    // above.
    if (saved)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // getTempDirX returns the directory with a trailing slash, though TMPDIR was set without one.
    EXPECT_STREQ(tempDir.getUtf8(), (dir.path() + "/").c_str());
    EXPECT_TRUE(ok && ok2 && ok3);
    EXPECT_EQ(std::string(out.getUtf8()).rfind(dir.path() + "/e_", 0), 0u) << out.getUtf8();
    EXPECT_EQ(std::string(sb.getString()).rfind(dir.path() + "/f_", 0), 0u) << sb.getString();
    EXPECT_EQ(std::string(out3.getUtf8()).rfind(dir.path() + "/g_", 0), 0u) << out3.getUtf8();
}

// Creates the file and writes it in one call, returning its name in the path argument. The file
// keeps mode 0600 after the data is in it.
TEST_F(FileSysTest, WriteTempFileLeavesAPrivateFileWithTheData)
{
    XString path;
    const std::string data(100000, 'q');
    ASSERT_TRUE(FileSys::writeTempFileX(xstr(dir.path()), xstr("z2e.exe"), data.data(),
                                        u32(data.size()), path, &log));
    std::string p = path.getUtf8();
    EXPECT_TRUE(std::regex_match(p, std::regex(".*/z2e_[A-Z0-9]{4}\\.exe"))) << p;
    EXPECT_EQ(readFileBytes(p), data);
    EXPECT_EQ(permissions(p), 0600u);

    XString none;
    // A failure to create the file is reported as such, before any data is written.
    EXPECT_FALSE(FileSys::writeTempFileX(xstr(dir.file("absent")), xstr("a"), "x", 1, none, &log));
    EXPECT_TRUE(log.has("E:Failed to create temporary file")) << log.all();
}

// One call appends four characters, so 500 calls give 2000. The loop checks that they stay within
// A-Z and 0-9, and the set checks that all 36 occur.
TEST_F(FileSysTest, RandomCharactersAreLettersAndDigits)
{
    StringBuffer sb;
    for (int i = 0; i < 500; ++i)
        FileSys::appendRandomChars(sb);
    ASSERT_EQ(sb.getSize(), 2000u);
    std::set<char> seen;
    for (u32 i = 0; i < sb.getSize(); ++i) {
        char c = sb.getString()[i];
        ASSERT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
        seen.insert(c);
    }
    // 2000 draws from 36 characters miss one with a probability far below 1e-20.
    EXPECT_EQ(seen.size(), 36u);
}

TEST_F(FileSysTest, PathUtilitiesNeverMoveTheCurrentDirectory)
{
    std::string cwd;
    ASSERT_TRUE(posixCurrentDir(cwd));
    XString out;
    FileSys::getCurrentDirX(out);
    EXPECT_STREQ(out.getUtf8(), cwd.c_str());
    // Changing the directory is refused, because it belongs to the whole process and would shift
    // relative paths in other threads. The next lines confirm that nothing moved.
    EXPECT_FALSE(FileSys::setCurrentDirX(xstr(dir.path())));
    FileSys::getCurrentDirX(out);
    EXPECT_STREQ(out.getUtf8(), cwd.c_str());

    // Separators are unified first and ".." is then resolved: "/a\b/../c" is read as "/a/b/../c"
    // and becomes "/a/c".
    FileSys::getFullPathX(xstr("/a\\b/../c"), out);
    EXPECT_STREQ(out.getUtf8(), "/a/c");
    FileSys::getFullPathX(xstr("rel"), out);
    // In the root directory cwd is "/", and joining it unchanged would expect "//rel".
    EXPECT_EQ(std::string(out.getUtf8()), (cwd == "/" ? "" : cwd) + "/rel");

    FileSys::getExeFilenameX(out);
    // Depends on the test program being built with FileSys_test in its path.
    EXPECT_NE(std::string(out.getUtf8()).find("FileSys_test"), std::string::npos);
}

TEST_F(FileSysTest, AttributesAndTimesCanBeSetAndReadBack)
{
    std::string path = dir.file("f");
    writeFileBytes(path, "x");
    FileInfo info;
    ASSERT_TRUE(FileSys::setFileAttributesX(xstr(path), FILE_ATTR_READONLY | FILE_ATTR_ARCHIVE));
    ASSERT_TRUE(info.loadFileInfoUtf8(path.c_str(), nullptr));
    EXPECT_EQ(info.attributes, FILE_ATTR_READONLY | FILE_ATTR_ARCHIVE);
    ASSERT_TRUE(FileSys::setFileAttributesX(xstr(path), FILE_ATTR_NORMAL));
    ASSERT_TRUE(info.loadFileInfoUtf8(path.c_str(), nullptr));
    // FILE_ATTR_NORMAL clears the read-only flag but is not itself read back: a plain file reports
    // FILE_ATTR_ARCHIVE.
    EXPECT_EQ(info.attributes, FILE_ATTR_ARCHIVE);
    EXPECT_FALSE(FileSys::setFileAttributesX(xstr(dir.file("missing")), FILE_ATTR_READONLY));

    FILETIME access = u64ToFileTime(130000000000000000ull);
    // FILETIME counts units of 100 ns, so the last seven digits are a fraction of 0.1234567 s.
    // Comparing the full value checks that the fraction survives being stored on disk and read
    // again.
    FILETIME write = u64ToFileTime(131000000001234567ull);
    FILETIME creation = u64ToFileTime(1ull);
    // The creation time is passed along, but only the access and write times are read back and
    // compared.
    ASSERT_TRUE(FileSys::setFileTimesUtf8(path.c_str(), &creation, &access, &write, nullptr));
    FILETIME mod{0, 0};
    ASSERT_TRUE(FileSys::getLastModTimeX(xstr(path), &mod, nullptr));
    EXPECT_EQ(fileTimeToU64(mod), fileTimeToU64(write));
    ASSERT_TRUE(info.loadFileInfoUtf8(path.c_str(), nullptr));
    EXPECT_EQ(fileTimeToU64(info.lastAccessTime), fileTimeToU64(access));
    EXPECT_EQ(fileTimeToU64(info.lastWriteTime), fileTimeToU64(write));

    int h = FileSys::openExistingReadWrite(xstr(path), nullptr);
    // Null leaves a time out of the change. The write time is set to the earlier access value,
    // which differs from the one stored above, so the check below cannot pass by accident.
    ASSERT_TRUE(FileSys::setFileTimesOfHandle(h, nullptr, nullptr, &access));
    closeHandleIfValid(h);
    ASSERT_TRUE(FileSys::getLastModTimeX(xstr(path), &mod, nullptr));
    EXPECT_EQ(fileTimeToU64(mod), fileTimeToU64(access));

    EXPECT_FALSE(FileSys::getLastModTimeX(xstr(dir.file("missing")), &mod, &log));
    // Setting times never creates the file: a missing name is a logged failure.
    EXPECT_FALSE(
        FileSys::setFileTimesUtf8(dir.file("missing").c_str(), nullptr, &access, &write, &log));
    EXPECT_TRUE(log.has("E:Failed to set file times")) << log.all();
}
