// Extracting an archive: the Extract and Unzip forms over the entry list (patterns, newer only,
// into one directory, directories, events, aborts), entries of every kind, what a failed entry
// leaves (nothing new, the old file kept), failed creates, permissions and times.

#include "support/BufferText.h"
#include "support/DirTree.h"
#include "support/TestEnv.h"
#include "support/Unprivileged.h"
#include "support/ZipArchiveOpen.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipCallback.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Builds a directory entry: a stored member with no content. The callers pass the name with its
// trailing slash, as zip marks directories.
ZipTestMember dirMember(const std::string& name)
{
    ZipTestMember m = storedMember(name, "");
    // The high 16 bits carry the Unix mode (040000 directory type plus 0755) and the low byte the
    // DOS directory flag 0x10, so both attribute styles call it a directory; together they make
    // 0x41ED0010.
    m.externalAttributes = (040755u << 16) | 0x10;
    return m;
}

std::string zipOf(const std::vector<ZipTestMember>& members)
{
    ZipTestArchive a;
    a.members = members;
    return buildZip(a);
}

bool contains(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

// A fresh target directory and an archive object listing the archive's members.
struct Opened {
    // The order of these members matters: target is initialised from dir.path(), so dir has to be
    // built first, and on destruction h goes before the directory it extracted into.
    TempDir dir;
    ZipEntryHarness h;
    XString target;
    // An ASSERT macro returns from its function and cannot be used in a constructor, so a failed
    // open is recorded with EXPECT and the test goes on with whatever the archive object then
    // holds.
    explicit Opened(const std::string& bytes) : target(xstr(dir.path()))
    {
        EXPECT_TRUE(openArchiveBytes(h.zip(), bytes)) << h.logText();
    }
    ClsZip2& zip() { return h.zip(); }
};

// Records the extraction events in call order and can ask for a stop from three different
// handlers. With the default values it only records, so one class serves both the plain runs and
// the abort runs.
class Events : public ZipCallback {
public:
    std::vector<std::string> toBeUnzipped;
    std::vector<std::string> unzipped;
    int abortChecks = 0;
    // Counted from 1: abortChecks is raised before the comparison, so the default 0 matches no
    // call.
    int abortOnCheck = 0;
    bool excludeAll = false;
    // Zero switches this abort off. Directory entries raise FileUnzipped too, so they count
    // towards the number.
    size_t abortAfterFiles = 0;
    int begins = 0, ends = 0;
    // The default lies above 100 percent and so is not reached; lastPercent stays at -1 until a
    // percent event arrives.
    s32 abortAtPercent = 1000;
    s32 lastPercent = -1;

    void AbortCheck(bool* abort) override
    {
        // Equality, not "at least": the flag is raised on exactly one call, and later calls leave
        // it alone.
        if (++abortChecks == abortOnCheck) *abort = true;
    }
    void ToBeUnzipped(const char* name, u32, u32, bool* exclude) override
    {
        toBeUnzipped.push_back(name);
        if (excludeAll) *exclude = true;
    }
    void FileUnzipped(const char* name, u32, u32, bool* abort) override
    {
        unzipped.push_back(name);
        // The name is pushed before the test, so the file that triggers the abort is already in
        // the list.
        if (abortAfterFiles && unzipped.size() == abortAfterFiles) *abort = true;
    }
    void UnzipPercentDone(s32 percent, bool* abort) override
    {
        lastPercent = percent;
        if (percent >= abortAtPercent) *abort = true;
    }
    void UnzipBegin() override { ++begins; }
    void UnzipEnd() override { ++ends; }
};

} // namespace

// The result counts entries, not what appears on disk: one directory entry and three files give 4,
// while the tree holds five names because a/b/ is made for c.txt without an entry of its own.
TEST(ClsZip2Extract, UnzipCreatesTheTargetAndCountsDirectories)
{
    TempDir dir;
    const std::string path = dir.file("a.zip");
    writeFileBytes(path, zipOf({dirMember("a/"), storedMember("a/readme.txt", "read me"),
                                deflatedMember("a/b/c.txt", std::string(5000, 'c')),
                                storedMember("empty", "")}));
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveFile(h.zip(), path));
    // The working directory belongs to the whole process, so it is recorded here and compared
    // after the run: unzipping to another directory must leave it unchanged.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // Neither "new" nor "deeper" exists yet, so Unzip has to make both levels.
    const std::string target = dir.file("new/deeper");
    Events events;
    XString t = xstr(target);
    EXPECT_EQ(h.zip().Unzip(t, &events), 4) << h.logText();
    EXPECT_EQ(treeOf(target),
              (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/readme.txt", "empty"}));
    EXPECT_EQ(readFileBytes(target + "/a/b/c.txt"), std::string(5000, 'c'));
    EXPECT_EQ(readFileBytes(target + "/empty"), "");
    // Directory entries raise no ToBeUnzipped but a FileUnzipped.
    EXPECT_EQ(events.toBeUnzipped,
              (std::vector<std::string>{"a\\readme.txt", "a\\b\\c.txt", "empty"}));
    EXPECT_EQ(events.unzipped.size(), 4u);
    EXPECT_EQ(events.begins, 1);
    EXPECT_EQ(events.ends, 1);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);

    // A second run replaces the files it wrote.
    writeFileBytes(target + "/empty", "something");
    EXPECT_TRUE(h.zip().Extract(t, nullptr));
    EXPECT_EQ(readFileBytes(target + "/empty"), "");
}

// Checks which entries a pattern picks, what flattening does to paths and counts, and then the
// newer-only form on the same archive.
TEST(ClsZip2Extract, PatternsIntoAndNewer)
{
    const std::string bytes =
        zipOf({storedMember("a/readme.txt", "r"), storedMember("b.txt", "b"),
               storedMember("c.dat", "c"), dirMember("d/"), storedMember("d/e/f.txt", "f")});
    struct Case {
        const char* pattern;
        bool into;
        int count;
        std::vector<std::string> tree;
        std::vector<std::string> events;
    } cases[] = {
        {"*.TXT",
         false,
         3,
         {"a/", "a/readme.txt", "b.txt", "d/", "d/e/", "d/e/f.txt"},
         {"a\\readme.txt", "b.txt", "d\\e\\f.txt"}},
        {"a/*", false, 0, {}, {}},
        {"a\\*", false, 1, {"a/", "a/readme.txt"}, {"a\\readme.txt"}},
        {"*",
         true,
         5,
         {"b.txt", "c.dat", "f.txt", "readme.txt"},
         {"a\\readme.txt", "b.txt", "c.dat", "d\\e\\f.txt"}},
        {"d*", true, 2, {"f.txt"}, {"d\\e\\f.txt"}},
    };
    // When flattening, a directory entry still counts but makes nothing: "*" returns 5 with four
    // files on disk, and "d*" returns 2 for d/ and f.txt. The events keep the full entry path even
    // then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Opened o(bytes);
        Events events;
        XString p = xstr(c.pattern);
        const int n = c.into ? o.zip().UnzipMatchingInto(o.target, p, true, &events)
                             : o.zip().UnzipMatching(o.target, p, false, &events);
        EXPECT_EQ(n, c.count) << o.h.logText();
        EXPECT_EQ(treeOf(o.dir.path()), c.tree);
        EXPECT_EQ(events.toBeUnzipped, c.events);
    }

    TempDir dir;
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveBytes(h.zip(), bytes));
    XString t = xstr(dir.path());
    // The target is empty, so every entry qualifies and the directory entry counts as well: four
    // files and d/.
    EXPECT_EQ(h.zip().UnzipNewer(t, nullptr), 5);
    // The files and directories took the entries' times or are newer: nothing is newer now,
    // until a file is made older than its entry or goes.
    EXPECT_EQ(h.zip().UnzipNewer(t, nullptr), 0) << h.logText();
    // 1000 seconds after the epoch is in 1970, while DOS dates in a zip start in 1980, so b.txt is
    // now older than any time its entry can state. The pair sets access time and modification
    // time.
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.file("b.txt").c_str(), old, 0), 0);
    unlink(dir.file("c.dat").c_str());
    Events events;
    // b.txt qualifies by its age and c.dat by being absent. The directory d/ is still there and is
    // not counted again.
    EXPECT_EQ(h.zip().UnzipNewer(t, &events), 2);
    EXPECT_EQ(events.toBeUnzipped, (std::vector<std::string>{"b.txt", "c.dat"}));
    EXPECT_EQ(readFileBytes(dir.file("b.txt")), "b");
}

TEST(ClsZip2Extract, EventsExcludeAndAbort)
{
    // One directory and 119 files make 120 entries, enough for checks that happen only at
    // intervals through the list and for progress in small steps.
    std::vector<ZipTestMember> members = {dirMember("dir/")};
    for (int i = 0; i < 119; ++i)
        members.push_back(storedMember("f" + std::to_string(i), "x"));
    const std::string bytes = zipOf(members);
    {
        // The third AbortCheck is the one at list position 50: nothing is written.
        Opened o(bytes);
        Events events;
        events.abortOnCheck = 3;
        EXPECT_EQ(o.zip().Unzip(o.target, &events), -1);
        EXPECT_TRUE(contains(o.h.logText(), "Unzip aborted by application"));
        EXPECT_TRUE(contains(o.h.logText(), "Not all files extracted successfully."));
        // dir/ is the first member, so an empty tree shows that not even the first entry was
        // extracted. UnzipEnd is still raised after the abort.
        EXPECT_TRUE(treeOf(o.dir.path()).empty());
        EXPECT_EQ(events.ends, 1);
    }
    {
        Opened o(bytes);
        Events events;
        events.excludeAll = true;
        // The one entry extracted is dir/: directories raise no ToBeUnzipped, so a handler has no
        // chance to exclude them.
        EXPECT_EQ(o.zip().Unzip(o.target, &events), 1);
        EXPECT_EQ(treeOf(o.dir.path()), std::vector<std::string>{"dir/"});
        EXPECT_EQ(events.toBeUnzipped.size(), 119u);
    }
    {
        // An abort from FileUnzipped stops the loop; what was extracted counts.
        Opened o(bytes);
        Events events;
        events.abortAfterFiles = 3;
        // The third FileUnzipped belongs to f1, after dir/ and f0. Unlike the AbortCheck case
        // above, this abort returns the count and not -1.
        EXPECT_EQ(o.zip().Unzip(o.target, &events), 3);
        EXPECT_EQ(treeOf(o.dir.path()), (std::vector<std::string>{"dir/", "f0", "f1"}));
    }
    {
        // A percent handler's abort stops the loop too: the entry it interrupted fails and
        // leaves nothing; without one the run ends at 100.
        Opened o(bytes);
        Events events;
        events.abortAtPercent = 10;
        EXPECT_EQ(o.zip().Unzip(o.target, &events), -1);
        EXPECT_TRUE(contains(o.h.logText(), "The operation was aborted")) << o.h.logText();
        const size_t written = treeOf(o.dir.path()).size();
        // The bounds are loose on purpose of scale: ten percent of 120 entries is about 12, and
        // the test does not fix the exact entry at which the percentage is reached.
        EXPECT_GT(written, 1u);
        EXPECT_LT(written, 20u);
        // The interrupted entry raises no FileUnzipped, so the events and the names on disk agree
        // in number.
        EXPECT_EQ(events.unzipped.size(), written);
        Events quiet;
        // The same archive object is used again, which shows that an earlier abort does not carry
        // over into the next run; the files already written are simply replaced.
        EXPECT_EQ(o.zip().Unzip(o.target, &quiet), 120);
        EXPECT_EQ(quiet.lastPercent, 100);
    }
}

// Each case damages one member in one way and extracts it over an existing file of the same name.
// The old bytes must survive, so the new content cannot be written straight over them.
TEST(ClsZip2Extract, AFailedEntryLeavesNothingNewAndKeepsTheOldFile)
{
    ZipTestMember badCrc = storedMember("f", "new content");
    // Flipping one bit of the stated CRC leaves the data itself whole, so the failure can only
    // show once all of it has been read and summed.
    badCrc.crc ^= 1;
    ZipTestMember badDeflatedCrc = deflatedMember("f", std::string(3000, 'n'));
    badDeflatedCrc.crc ^= 0x100;
    ZipTestMember longerThanStated = deflatedMember("f", std::string(3000, 'n'));
    // The stream still yields 3000 bytes while the header now says 2999; the next case states 3001
    // instead.
    longerThanStated.uncompressedSize -= 1;
    ZipTestMember shorterThanStated = deflatedMember("f", std::string(3000, 'n'));
    shorterThanStated.uncompressedSize += 1;
    ZipTestMember cutStream = deflatedMember("f", std::string(3000, 'n'));
    cutStream.stored.resize(cutStream.stored.size() / 2);
    struct Case {
        const char* title;
        ZipTestMember member;
    } cases[] = {
        {"stored, wrong CRC", badCrc},
        {"deflated, wrong CRC", badDeflatedCrc},
        {"more data than its size", longerThanStated},
        {"less data than its size", shorterThanStated},
        {"deflate stream cut short", cutStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFileBytes(dir.file("f"), "old");
        ZipEntryHarness h;
        // The good member comes after the damaged one, so its presence on disk proves that a
        // failed entry does not end the loop, although the overall result is -1.
        ASSERT_TRUE(openArchiveBytes(h.zip(), zipOf({c.member, storedMember("ok", "ok")})));
        XString t = xstr(dir.path());
        EXPECT_EQ(h.zip().Unzip(t, nullptr), -1);
        const std::string log = h.logText();
        EXPECT_TRUE(contains(log, "Unzip failed")) << log;
        EXPECT_TRUE(contains(log, "The partly written file was removed; what its name held "
                                  "before is unchanged"))
            << log;
        EXPECT_EQ(readFileBytes(dir.file("f")), "old");
        EXPECT_EQ(readFileBytes(dir.file("ok")), "ok");
        // The exact listing also rules out a leftover temporary file under another name.
        EXPECT_EQ(treeOf(dir.path()), (std::vector<std::string>{"f", "ok"}));
    }
}

// Root ignores directory permission bits, so the extraction has to run without privileges for the
// create to fail. The lambda reports by number: each return code from 1 to 8 names the step that
// went wrong, and 0 means all held.
TEST(ClsZip2Extract, AFailedCreateFailsTheEntryEvenWhenItIsEmpty)
{
    TempDir dir;
    openForEveryone(dir.path());
    const std::string root = dir.file("root");
    // An empty entry has no bytes to write, so the failed create is the only sign of trouble; the
    // second round covers an entry with data.
    for (const std::string& content : {std::string(), std::string("data")}) {
        SCOPED_TRACE(content.size());
        const std::string bytes =
            zipOf({storedMember("ro/file", content), storedMember("ok", "ok")});
        const int rc = runUnprivileged([&] {
            // Mode 0555 lets ro/ be listed and entered but lets no file be created in it.
            if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/ro").c_str(), 0555) != 0)
                return 1;
            ZipEntryHarness h;
            if (!openArchiveBytes(h.zip(), bytes)) return 2;
            XString t = xstr(root);
            if (h.zip().Unzip(t, nullptr) != -1) return 3;
            if (!contains(h.logText(), "Failed to open file for write")) return 4;
            if (!contains(h.logText(), "Permission denied")) return 5;
            if (treeOf(root) != std::vector<std::string>{"ok", "ro/"}) return 6;
            if (h.zip().Extract(t, nullptr)) return 7;
            // The second round makes the same directories again, and mkdir fails on a name that
            // exists, so they are taken away here.
            rmdir((root + "/ro").c_str());
            unlink((root + "/ok").c_str());
            rmdir(root.c_str());
            return 0;
        });
        EXPECT_EQ(rc, 0);
    }
}

// Covers modes from Unix attributes and from DOS attributes, both cut by the process umask.
TEST(ClsZip2Extract, PermissionsNeverKeepSetIdBitsAndFollowTheUmask)
{
    ZipTestMember setuid = storedMember("tool", "#!/bin/sh\n");
    // 0107755 is a regular file (0100000) with set-user-id, set-group-id and sticky bits (07000)
    // and mode 0755. Only the last part may survive.
    setuid.externalAttributes = 0107755u << 16;
    ZipTestMember readOnly = storedMember("ro", "r");
    readOnly.externalAttributes = 0100444u << 16;
    ZipTestMember dosReadOnly = storedMember("dosro", "d");
    // The high byte of versionMadeBy names the host system and is 0 here, for DOS, so the mode has
    // to come from the DOS attribute byte: 0x21 is archive plus read-only, 0x20 archive alone.
    dosReadOnly.versionMadeBy = 0x0014;
    dosReadOnly.externalAttributes = 0x21;
    ZipTestMember dosPlain = storedMember("plain", "p");
    dosPlain.versionMadeBy = 0x0014;
    dosPlain.externalAttributes = 0x20;
    TempDir dir;
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveBytes(h.zip(), zipOf({setuid, readOnly, dosReadOnly, dosPlain})));
    // The umask applies to the whole process, so it is put back right after the extraction, before
    // an ASSERT further down could leave the test early.
    const mode_t old = umask(027);
    XString t = xstr(dir.path());
    EXPECT_EQ(h.zip().Unzip(t, nullptr), 4) << h.logText();
    umask(old);
    struct Expect {
        const char* name;
        unsigned mode;
    } expected[] = {{"tool", 0750}, {"ro", 0440}, {"dosro", 0440}, {"plain", 0640}};
    for (const Expect& e : expected) {
        struct stat st {};
        ASSERT_EQ(stat(dir.file(e.name).c_str(), &st), 0);
        // The mask 07777 keeps the set-id and sticky bits in the comparison; 0777 would hide them.
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
    }
}

TEST(ClsZip2Extract, FileTimesAreTheEntrysLocalTime)
{
    const char* oldTz = getenv("TZ");
    // The text is copied because setenv may invalidate the pointer getenv returned; afterwards
    // oldTz serves only to tell whether TZ was set at all.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "EST5EDT", 1);
    tzset();
    ZipTestMember m = storedMember("t", "t");
    // A DOS date packs years since 1980, the month and the day, so 45 stands for 2025. The time
    // below counts seconds in steps of two, so 15 stands for 30.
    m.modDate = (45u << 9) | (7u << 5) | 4u;    // 2025-07-04
    m.modTime = (13u << 11) | (14u << 5) | 15u; // 13:14:30
    TempDir dir;
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveBytes(h.zip(), zipOf({m})));
    XString t = xstr(dir.path());
    EXPECT_EQ(h.zip().Unzip(t, nullptr), 1);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("t").c_str(), &st), 0);
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    // struct tm counts years from 1900 and months from 0, so 125 and 6 are July 2025.
    EXPECT_EQ(local.tm_year, 125);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 14);
    EXPECT_EQ(local.tm_sec, 30);
    // The absolute value pins the zone: the fields above could also agree if writing and reading
    // shared the same offset mistake. Summer time in this zone is four hours behind UTC.
    EXPECT_EQ(st.st_mtime, 1751649270) << "13:14:30 EDT is 17:14:30 UTC";
    // An unset TZ and an empty one mean different zones, so a variable that was absent is removed
    // again instead of being set to "".
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Extracts entries backed by an opened archive, by memory and by a file on disk, first through the
// archive object and then through each entry's own methods.
TEST(ClsZip2Extract, EveryKindOfEntryAndTheEntrysOwnExtract)
{
    TempDir src;
    writeFileBytes(src.file("on-disk.txt"), "from disk");
    TempDir dir;
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveBytes(h.zip(), zipOf({deflatedMember("m/mapped.txt", "mapped")})));
    LogBase& log = *h.zip().getLog();
    ClsZipEntry2* data = h.zip().addEntry(
        ClsZipEntry2::newDataEntry(&h.zip(), "d/data.bin", reinterpret_cast<const u8*>("bytes"), 5),
        log);
    // The entry name differs from the name on disk, so the check on f/file.txt shows that the
    // output is named after the entry and not after its source.
    ClsZipEntry2* file = h.zip().addEntry(
        ClsZipEntry2::newFileEntry(&h.zip(), "f/file.txt", src.file("on-disk.txt").c_str()), log);
    ASSERT_TRUE(data && file);
    XString t = xstr(dir.path());
    EXPECT_EQ(h.zip().Unzip(t, nullptr), 3) << h.logText();
    EXPECT_EQ(readFileBytes(dir.file("m/mapped.txt")), "mapped");
    EXPECT_EQ(readFileBytes(dir.file("d/data.bin")), "bytes");
    EXPECT_EQ(readFileBytes(dir.file("f/file.txt")), "from disk");

    TempDir one;
    ClsZipEntry2* mapped = h.zip().getEntryAt(0);
    // extract keeps the entry's path below the given directory and creates what is missing;
    // extractInto, used next, drops the path and keeps only the last name.
    EXPECT_TRUE(mapped->extract(one.file("x").c_str(), "Extract"));
    EXPECT_EQ(readFileBytes(one.file("x/m/mapped.txt")), "mapped");
    for (ClsZipEntry2* e : {mapped, data, file})
        EXPECT_TRUE(e->extractInto(one.file("flat").c_str()));
    EXPECT_EQ(treeOf(one.file("flat")),
              (std::vector<std::string>{"data.bin", "file.txt", "mapped.txt"}));

    // A mapped entry renamed before unzipping is written under its new name, and that name is
    // checked like any other.
    ASSERT_TRUE(mapped->setFileName("renamed/now.txt"));
    EXPECT_TRUE(mapped->extract(one.file("y").c_str(), "Extract"));
    EXPECT_EQ(readFileBytes(one.file("y/renamed/now.txt")), "mapped");
    ASSERT_TRUE(mapped->setFileName("../up.txt"));
    EXPECT_FALSE(mapped->extract(one.file("z").c_str(), "Extract"));
    EXPECT_TRUE(contains(h.logText(), "Refused name: it holds a \"..\" component"));
    // Eleven names: three under x (x/, x/m/ and the file), four for flat/ and its files, three
    // under y, and z/ itself. A file that escaped to one/up.txt would be the twelfth.
    EXPECT_EQ(treeOf(one.path()).size(), 11u) << "nothing beside z/";
}

// The archive comment can carry a known text encrypted under the password. Extraction decrypts it
// first and refuses to start when it does not match.
TEST(ClsZip2Extract, TheCommentVerifierGatesExtractionWithThePresentPassword)
{
    DataBuffer sealed;
    ASSERT_TRUE(EasyCrypt::encryptBytes(EasyCrypt::ALGORITHM_BLOWFISH, ClsZip2::kVerifierKeyBits,
                                        "right", ClsZip2::kVerifierText,
                                        u32(strlen(ClsZip2::kVerifierText)), sealed));
    StringBuffer b64;
    ContentCoding().encodeBase64NoCrLf(sealed.getData2(), sealed.getSize(), b64);
    ZipTestArchive archive;
    // The member is plain stored data, so the comment alone makes this archive ask for a password.
    archive.members = {storedMember("f", "content")};
    archive.comment = std::string(ClsZip2::kEncryptionNotice) + "  [" + b64.getString() + "]";
    const std::string bytes = buildZip(archive);

    struct Case {
        const char* password;
        int result;
        const char* why;
    } cases[] = {
        {"", -1, "This Zip is encrypted and requires a password."},
        {"wrong", -1, "Invalid password (5)"},
        {"right", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        TempDir dir;
        ZipEntryHarness h;
        XString right = xstr("right");
        // The archive is opened with the right password, which is then replaced, so the result
        // shows that extraction tests the password held at that moment and not the one used to
        // open.
        h.zip().SetPassword(right);
        ASSERT_TRUE(openArchiveBytes(h.zip(), bytes)) << h.logText();
        XString pw = xstr(c.password);
        h.zip().SetPassword(pw);
        XString t = xstr(dir.path());
        EXPECT_EQ(h.zip().Unzip(t, nullptr), c.result) << h.logText();
        if (c.why) {
            EXPECT_TRUE(contains(h.logText(), c.why)) << h.logText();
            EXPECT_TRUE(treeOf(dir.path()).empty());
        }
    }

    TempDir dir;
    ZipEntryHarness h;
    XString right = xstr("right");
    h.zip().SetPassword(right);
    ASSERT_TRUE(openArchiveBytes(h.zip(), bytes));
    // The notice is there but the brackets hold no verifier. Even with the right password,
    // extraction is refused and not treated as that of an unencrypted archive.
    XString broken = xstr(std::string(ClsZip2::kEncryptionNotice) + "  []");
    h.zip().put_Comment(broken);
    XString t = xstr(dir.path());
    EXPECT_FALSE(h.zip().Extract(t, nullptr));
    EXPECT_TRUE(contains(h.logText(), "Invalid Zip file comment.")) << h.logText();
}

// Both spellings of the target are tried from inside a temporary directory, so that the output
// lands there.
TEST(ClsZip2Extract, AnEmptyOrDotTargetIsTheCurrentDirectory)
{
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    for (const char* dir : {"", "."}) {
        SCOPED_TRACE(dir);
        TempDir here;
        ASSERT_EQ(chdir(here.path().c_str()), 0);
        ZipEntryHarness h;
        ASSERT_TRUE(openArchiveBytes(h.zip(), zipOf({storedMember("sub/f", "f")})));
        XString t = xstr(dir);
        const int n = h.zip().Unzip(t, nullptr);
        const std::vector<std::string> tree = treeOf(here.path());
        // The count and the tree are taken first and the old directory is restored before they are
        // checked, so a mismatch cannot leave later tests, or the removal of the temporary
        // directory, running from inside it.
        ASSERT_EQ(chdir(before), 0);
        EXPECT_EQ(n, 1) << h.logText();
        EXPECT_EQ(tree, (std::vector<std::string>{"sub/", "sub/f"}));
    }
}

// Round trip through memory: what WriteToMemory produces under each setting must open and extract
// to the same bytes.
TEST(ClsZip2Extract, ArchivesTheWriterMakesUnderEveryEncryptionComeBack)
{
    struct Case {
        const char* title;
        bool passwordProtect;
        int encryption;
        int keyLength;
    } cases[] = {
        {"plain", false, 0, 128},          {"traditional", true, 0, 128},
        {"WinZip AES 192", false, 4, 192}, {"own AES", false, 1, 128},
        {"own Twofish", false, 2, 256},    {"own Blowfish", false, 3, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ZipEntryHarness writer;
        writer.zip().put_PasswordProtect(c.passwordProtect);
        writer.zip().put_Encryption(c.encryption);
        writer.zip().put_EncryptKeyLength(c.keyLength);
        XString pw = xstr("s3cret");
        // The password is set in every case, the plain one included, so the settings above alone
        // decide whether the output is encrypted.
        writer.zip().SetPassword(pw);
        LogBase& log = *writer.zip().getLog();
        const std::string text(20000, 't');
        ASSERT_TRUE(writer.zip().addEntry(
            ClsZipEntry2::newDataEntry(&writer.zip(), "d/t.txt",
                                       reinterpret_cast<const u8*>(text.data()), u32(text.size())),
            log));
        DataBuffer bytes;
        ASSERT_TRUE(writer.zip().WriteToMemory(bytes)) << writer.logText();

        ZipEntryHarness h;
        h.zip().SetPassword(pw);
        ASSERT_TRUE(h.zip().openFromMemory(bytes.getData2(), bytes.getSize(), *h.zip().getLog()))
            << h.logText();
        TempDir dir;
        XString t = xstr(dir.path());
        // For encryption 1 to 3 a password changed after opening is refused with the same message
        // as a failed comment verifier. Restoring the right one must then work on the same object,
        // so the refusal leaves no lasting state.
        if (c.encryption >= 1 && c.encryption <= 3) {
            XString wrong = xstr("wrong");
            h.zip().SetPassword(wrong);
            EXPECT_EQ(h.zip().Unzip(t, nullptr), -1);
            EXPECT_TRUE(contains(h.logText(), "Invalid password (5)")) << h.logText();
            h.zip().SetPassword(pw);
        }
        EXPECT_EQ(h.zip().Unzip(t, nullptr), 1) << h.logText();
        EXPECT_EQ(readFileBytes(dir.file("d/t.txt")), text);
    }
}
