// Unzip on worker threads: whatever VARNOCK_ZIP_THREADS says, the same tree (names, bytes, modes,
// times), the same result, count and log, the same events in list order and all of them on the
// calling thread, the same members done when a handler aborts; archives whose members share a
// name, or where one member's name is a directory another needs, come out as they do in order.

#include "support/DirTree.h"
#include "support/RandomBytes.h"
#include "support/ScopedEnv.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveOpen.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/XString.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/ZipCallback.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Member lists are turned into zip bytes, written to a temporary file and unzipped through
// unzipWith once for each entry of kThreadCounts. Each run comes back as an Outcome of result,
// log, tree and events, while a Recorder passed as the callback collects the events and can raise
// the abort flag. The tests keep the first Outcome as the reference, check it against fixed
// expectations and hold the later runs to it with expectSame. "1" has to stay first in the list,
// since the other counts are measured against that run.
const char* const kPassword = "pa55word";
const char* const kThreadCounts[] = {"1", "4", "13"};

// Bytes that do not compress, so that their deflated form is as long as they are.
std::string noise(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // A xorshift generator, so one seed gives the same bytes in each run. The seed must not be 0:
    // shifts and xors keep 0 at 0, and the result would be a string of zero bytes, which
    // compresses very well.
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

ZipTestMember dirMember(const std::string& name)
{
    ZipTestMember m = storedMember(name, "");
    // The upper 16 bits hold the Unix mode, here the directory type 040000 with permissions 0755;
    // 0x10 in the low byte is the MS-DOS directory attribute.
    m.externalAttributes = (040755u << 16) | 0x10;
    return m;
}

// The member under traditional encryption with kPassword.
ZipTestMember encrypted(ZipTestMember m)
{
    PwdProtect cipher;
    cipher.setPassword(kPassword);
    u8 header[PwdProtect::kHeaderSize];
    // The header goes through the cipher first and advances its keys, so the body has to be
    // encrypted after it by the same object. The header is made from m.crc, which must still be
    // the CRC of the plain content at this point.
    EXPECT_TRUE(cipher.makeHeader(m.crc, header));
    std::string body = m.stored;
    // The body may be empty, as for member 33 of mixedMembers: &body[0] is then the terminating
    // null and the length is 0.
    cipher.encryptBuffer(reinterpret_cast<u8*>(&body[0]), u32(body.size()));
    m.stored = std::string(reinterpret_cast<const char*>(header), sizeof header) + body;
    // Bit 0 of the flags marks the member as encrypted.
    m.flags |= 1;
    return m;
}

std::string zipOf(const std::vector<ZipTestMember>& members)
{
    ZipTestArchive a;
    a.members = members;
    return buildZip(a);
}

// Many members of mixed kinds and sizes, with two that fail in the middle (a wrong CRC, a cut
// deflate stream) and one above the size that is streamed out of the archive.
std::vector<ZipTestMember> mixedMembers()
{
    std::vector<ZipTestMember> members;
    for (int i = 0; i < 240; ++i) {
        const std::string dir = "d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/";
        // This gives six directory entries, at i = 0, 40, 80, 120, 160 and 200. The other
        // directories have no entry, so extraction has to make them for the files inside.
        if (i % 40 == 0) members.push_back(dirMember(dir));
        const std::string name = dir + "f" + std::to_string(i);
        // Every eleventh file is empty. The others get a size below 150000 that jumps about with
        // i: for 170, 170 * 7919 = 1346230 leaves 146230.
        const size_t size = i % 11 == 0 ? 0 : size_t(i * 7919 % 150000);
        const std::string content = compressibleText(size, unsigned(i));
        ZipTestMember m = i % 3 == 0 ? storedMember(name, content) : deflatedMember(name, content);
        // Two different modes, 0700 for every fifth file and 0644 for the rest, so that a mode
        // lost or given to the wrong file shows up in the snapshot.
        m.externalAttributes = (i % 5 == 0 ? 0100700u : 0100644u) << 16;
        // 12:mm:ss with the minutes and seconds from i, a valid time for each.
        m.modTime = u16(0x6000 + ((i % 60) << 5) + i % 30);
        if (i % 4 == 1) m = encrypted(m);
        // 101 % 4 is 1, so this member is already encrypted, with a header made from the right
        // CRC. Flipping the bit afterwards leaves the encrypted data intact and makes only the
        // stated CRC wrong.
        if (i == 101) m.crc ^= 1;
        // 170 % 4 is 2 and 170 % 3 is 2, so this is a deflated member without encryption. Half of
        // its stream goes, while its CRC still describes the whole content.
        if (i == 170) m.stored.resize(m.stored.size() / 2);
        members.push_back(m);
    }
    members.push_back(deflatedMember("big/noise.bin", noise(4200000, 7)));
    members.push_back(dirMember("last/"));
    return members;
}

// What a tree holds, for comparing trees: each path with its kind, mode, time and bytes.
std::vector<std::string> snapshot(const std::string& root)
{
    std::vector<std::string> out;
    for (const std::string& rel : treeOf(root)) {
        struct stat st {};
        const std::string full = root + "/" + rel;
        // lstat describes a symbolic link itself, not what it points to.
        EXPECT_EQ(lstat(full.c_str(), &st), 0) << full;
        std::string line = rel + " " + std::to_string(st.st_mode);
        // Directories end in '/' and give only path and mode: their time moves whenever an entry
        // is made in them and would differ between runs. The empty check comes first because
        // back() on an empty string is undefined.
        if (!rel.empty() && rel.back() != '/')
            line += " " + std::to_string(st.st_mtime) + " " + readFileBytes(full);
        out.push_back(line);
    }
    return out;
}

// Every event as it came, and whether each came on the thread that called Unzip.
class Recorder : public ZipCallback {
public:
    std::vector<std::string> files;
    std::vector<s32> percents;
    bool offThread = false;
    // 0 means no abort by count; otherwise the flag is raised at the FileUnzipped event with this
    // number.
    size_t abortAfterFiles = 0;
    // Percentages end at 100, so the default of 1000 is not reached and means no abort.
    s32 abortAtPercent = 1000;

    // Only the thread is checked. How often this event comes is not recorded, so no comparison
    // between thread counts depends on it.
    void AbortCheck(bool*) override { onThread(); }
    void ToBeUnzipped(const char* name, u32, u32, bool*) override
    {
        onThread();
        files.push_back(std::string("to be ") + name);
    }
    void FileUnzipped(const char* name, u32, u32, bool* abort) override
    {
        onThread();
        files.push_back(std::string("done ") + name);
        // The && skips the increment while no limit is set. The count is not reset, so each run
        // needs a Recorder of its own.
        if (abortAfterFiles != 0 && ++m_unzipped == abortAfterFiles) *abort = true;
    }
    void UnzipPercentDone(s32 percent, bool* abort) override
    {
        onThread();
        percents.push_back(percent);
        if (percent >= abortAtPercent) *abort = true;
    }

private:
    void onThread()
    {
        if (std::this_thread::get_id() != m_caller) offThread = true;
    }
    // Taken when the Recorder is constructed, which therefore has to happen on the thread that
    // will call Unzip.
    std::thread::id m_caller = std::this_thread::get_id();
    size_t m_unzipped = 0;
};

// What two runs are compared by. The percent reports are left out; unzipWith checks only that they
// do not fall.
struct Outcome {
    int result = 0;
    std::string log;
    std::vector<std::string> tree;
    std::vector<std::string> files;
};

// Unzips the archive file with threads workers into a fresh directory; with fromMemory, from a
// copy of its bytes that the archive object holds.
Outcome unzipWith(const std::string& archive, const char* threads, Recorder& events,
                  bool password = true, bool fromMemory = false)
{
    // Set before the archive object exists and held until the return, so that opening and
    // unzipping both run under this thread count.
    ScopedEnv env("VARNOCK_ZIP_THREADS", threads);
    TempDir dir;
    ZipEntryHarness h;
    if (password) {
        XString pw;
        pw.setFromUtf8(kPassword);
        h.zip().SetPassword(pw);
    }
    Outcome o;
    EXPECT_TRUE(fromMemory ? openArchiveBytes(h.zip(), readFileBytes(archive))
                           : openArchiveFile(h.zip(), archive))
        << h.logText();
    XString target;
    target.setFromUtf8(dir.path().c_str());
    o.result = h.zip().Unzip(target, &events);
    o.log = h.logText();
    // Each run has its own directory, whose path would make equal logs differ. The search starts
    // again from the front after each replacement, and ends because "<target>" does not contain
    // the path.
    for (size_t at; (at = o.log.find(dir.path())) != std::string::npos;)
        o.log.replace(at, dir.path().size(), "<target>");
    o.tree = snapshot(dir.path());
    o.files = events.files;
    EXPECT_FALSE(events.offThread) << threads << " threads: an event came on another thread";
    // Starting at 1 compares neighbours and passes when there are no reports or just one. Equal
    // percentages in a row are allowed.
    for (size_t i = 1; i < events.percents.size(); ++i)
        EXPECT_LE(events.percents[i - 1], events.percents[i]) << threads << " threads";
    return o;
}

void expectSame(const Outcome& a, const Outcome& b, const char* threads)
{
    EXPECT_EQ(a.result, b.result) << threads << " threads";
    EXPECT_EQ(a.log, b.log) << threads << " threads";
    // Compared as a bool, because EXPECT_EQ would print whole file contents on failure; the loop
    // below names the first differing line instead.
    EXPECT_TRUE(a.tree == b.tree) << threads << " threads: the trees differ";
    // Stops at the end of the shorter tree. If one tree merely has extra entries at its end, the
    // loop prints nothing and the check above is what fails.
    for (size_t i = 0; i < a.tree.size() && i < b.tree.size(); ++i) {
        if (a.tree[i] == b.tree[i]) continue;
        // Cut at the first line break to keep contents out of the message; where there is none,
        // npos makes substr return the full line.
        ADD_FAILURE() << "first difference: " << a.tree[i].substr(0, a.tree[i].find('\n')) << " ("
                      << a.tree[i].size() << " bytes) against "
                      << b.tree[i].substr(0, b.tree[i].find('\n')) << " (" << b.tree[i].size()
                      << " bytes)";
        break;
    }
    EXPECT_EQ(a.files, b.files) << threads << " threads";
}

// A snapshot line includes the file's bytes, so contents are searched along with names, and test
// data must not contain ".tmp-".
bool hasTemporaryName(const std::vector<std::string>& tree)
{
    for (const std::string& line : tree)
        if (line.find(".tmp-") != std::string::npos) return true;
    return false;
}

} // namespace

TEST(ZipExtractPool, EveryThreadCountWritesTheSameTreeLogsTheSameAndReportsInListOrder)
{
    TempDir src;
    const std::string archive = src.file("mixed.zip");
    writeFileBytes(archive, zipOf(mixedMembers()));
    // An empty tree means that no run has been kept yet. This works because each run here leaves
    // at least one file behind.
    Outcome first;
    for (const char* threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        Recorder events;
        const Outcome o = unzipWith(archive, threads, events);
        // Failed members do not hold the percentage back, so the last report is still 100. Without
        // any report, -1 makes the check fail.
        EXPECT_EQ(events.percents.empty() ? -1 : events.percents.back(), 100);
        if (first.tree.empty()) {
            first = o;
            // 241 files and 7 directories, two of the files failing.
            EXPECT_EQ(o.result, -1);
            EXPECT_NE(o.log.find("CRC-32"), std::string::npos) << o.log;
            // The second failure is only listed by name. 170 % 7 and 170 % 3 are both 2, hence d2
            // and s2, and the log writes the path with backslashes.
            EXPECT_NE(o.log.find("Also not extracted: d2\\s2\\f170"), std::string::npos) << o.log;
            EXPECT_NE(o.log.find("Not all files extracted successfully."), std::string::npos);
            size_t done = 0;
            for (const std::string& f : o.files)
                done += f.compare(0, 5, "done ") == 0;
            // Directories get a FileUnzipped event too, and failed members get none, which makes
            // 246.
            EXPECT_EQ(done, 241u + 7u - 2u);
            EXPECT_FALSE(hasTemporaryName(o.tree));
        } else {
            expectSame(first, o, threads);
        }
    }
    // The archive held in memory is read by every worker at once.
    for (const char* threads : kThreadCounts) {
        Recorder events;
        // The reference is still the one-thread run from the file, so this also holds the two
        // kinds of source to one outcome. The first true is the default password argument, spelt
        // out to reach fromMemory.
        expectSame(first, unzipWith(archive, threads, events, true, true), threads);
    }
    // Without the password every encrypted member fails, and the log says so the same way.
    Outcome locked;
    for (const char* threads : kThreadCounts) {
        Recorder events;
        // The members with i % 4 == 1 are encrypted, 60 of the 240. The others still come out, so
        // the tree is not empty and can serve as the reference.
        const Outcome o = unzipWith(archive, threads, events, false);
        if (locked.tree.empty()) {
            locked = o;
            EXPECT_NE(o.log.find("The member is encrypted and no password is set"),
                      std::string::npos);
        } else {
            expectSame(locked, o, threads);
        }
    }
}

TEST(ZipExtractPool, AnAbortStopsAtTheSameMemberAndLeavesNoTemporaryFile)
{
    TempDir src;
    const std::string archive = src.file("mixed.zip");
    writeFileBytes(archive, zipOf(mixedMembers()));
    // A case uses one trigger and turns the other off: 0 files and 1000 percent do not fire.
    struct Case {
        const char* title;
        size_t afterFiles;
        s32 atPercent;
    } cases[] = {
        {"FileUnzipped aborts after 30 files", 30, 1000},
        {"FileUnzipped aborts after 200 files", 200, 1000},
        {"a percent report aborts at 20", 0, 20},
        {"a percent report aborts at 60", 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome first;
        for (const char* threads : kThreadCounts) {
            Recorder events;
            events.abortAfterFiles = c.afterFiles;
            events.abortAtPercent = c.atPercent;
            const Outcome o = unzipWith(archive, threads, events);
            EXPECT_FALSE(hasTemporaryName(o.tree)) << threads << " threads";
            if (first.tree.empty()) {
                first = o;
                size_t done = 0;
                for (const std::string& f : o.files)
                    done += f.compare(0, 5, "done ") == 0;
                // A full run gives 246 done events, so fewer than 240 shows that the abort cut it
                // short.
                EXPECT_LT(done, 240u);
                // The event that raises the flag is itself recorded, so a limit of 30 must give
                // exactly 30 done events, however far the workers have got with later members.
                if (c.afterFiles != 0) {
                    EXPECT_EQ(done, c.afterFiles);
                } else {
                    EXPECT_NE(o.log.find("The operation was aborted"), std::string::npos) << o.log;
                }
            } else {
                expectSame(first, o, threads);
            }
        }
    }
}

TEST(ZipExtractPool, MembersUnderOneNameComeOutAsInOrder)
{
    // Members between the two that share a name, few enough for the workers to reach the later
    // one while the first is still being decoded.
    std::vector<ZipTestMember> members = {deflatedMember("same", noise(3000000, 3))};
    for (int i = 0; i < 10; ++i)
        members.push_back(
            storedMember("fill/" + std::to_string(i), compressibleText(100, unsigned(i))));
    // "./same" leads to the same file as "same". Its 13 stored bytes are ready far sooner than the
    // 3000000 noise bytes of the first member, so if each were written as soon as it was ready,
    // the earlier member would end up on top.
    members.push_back(storedMember("./same", "the later one"));
    // A backslash, a doubled slash and a "." step all lead to x/y, so the last of these three has
    // to win.
    members.push_back(storedMember("x\\y", "first"));
    members.push_back(storedMember("x//y", "second"));
    members.push_back(storedMember("x/./y", "third"));
    TempDir src;
    const std::string archive = src.file("same.zip");
    writeFileBytes(archive, zipOf(members));
    Outcome first;
    for (const char* threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        Recorder events;
        const Outcome o = unzipWith(archive, threads, events);
        if (first.tree.empty()) {
            first = o;
            // Members that are overwritten later count as well: 1 + 10 + 1 + 3 = 15.
            EXPECT_EQ(o.result, 15) << o.log;
        } else {
            expectSame(first, o, threads);
        }
    }
    // expectSame shows only that the runs agree. This run, with the highest thread count and no
    // callback, checks the bytes themselves.
    TempDir dir;
    ScopedEnv env("VARNOCK_ZIP_THREADS", "13");
    ZipEntryHarness h;
    ASSERT_TRUE(openArchiveFile(h.zip(), archive));
    XString target;
    target.setFromUtf8(dir.path().c_str());
    EXPECT_EQ(h.zip().Unzip(target, nullptr), 15) << h.logText();
    EXPECT_EQ(readFileBytes(dir.file("same")), "the later one");
    EXPECT_EQ(readFileBytes(dir.file("x/y")), "third");
}

TEST(ZipExtractPool, AFileNamedLikeADirectoryAnotherNeedsFailsAsInOrder)
{
    struct Case {
        const char* title;
        bool fileFirst;
        const char* expectedText;
    } cases[] = {
        {"the file first: the later member finds no directory", true,
         "A directory of the name is not a directory"},
        {"the directory first: the later file finds a directory", false,
         "The name holds something other than a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<ZipTestMember> members;
        ZipTestMember file = deflatedMember("a", noise(3000000, 5));
        ZipTestMember inside = storedMember("a/b", "inside");
        // The two members clash over "a", which is a regular file in one and a directory in the
        // other. With the large file first, a worker can reach a/b while a is still being decoded,
        // and a/b must fail all the same.
        members.push_back(c.fileFirst ? file : inside);
        for (int i = 0; i < 10; ++i)
            members.push_back(storedMember("fill/" + std::to_string(i), "x"));
        members.push_back(c.fileFirst ? inside : file);
        TempDir src;
        const std::string archive = src.file("prefix.zip");
        writeFileBytes(archive, zipOf(members));
        Outcome first;
        for (const char* threads : kThreadCounts) {
            Recorder events;
            const Outcome o = unzipWith(archive, threads, events);
            EXPECT_FALSE(hasTemporaryName(o.tree)) << threads << " threads";
            if (first.tree.empty()) {
                first = o;
                EXPECT_EQ(o.result, -1);
                EXPECT_NE(o.log.find(c.expectedText), std::string::npos) << o.log;
                // A snapshot line is the path, a space and the mode, with '/' closing a
                // directory's path. So "a " finds the file a and not a/b, and "a/ " finds the
                // directory.
                const std::string kept = c.fileFirst ? "a " : "a/ ";
                bool found = false;
                for (const std::string& line : o.tree)
                    found = found || line.compare(0, kept.size(), kept) == 0;
                EXPECT_TRUE(found) << "what the first member made stays";
            } else {
                expectSame(first, o, threads);
            }
        }
    }
}
