// Adding entries to the archive object: the names and order of what a directory scan adds (the
// pattern's directory levels, recursion, exclusions, AppendFromDir, names kept beneath the
// archive), the events and their exclude and abort flags, symbolic links that must not lead the
// scan out of the tree, the in-memory forms with their refusals, and the members of another
// archive, which read from their own archive file and not from the owner's.

#include "support/CurrentDirKept.h"
#include "support/LogText.h"
#include "support/TestEnv.h"
#include "support/ZipEntryHarness.h"
#include "support/ZipTestWriter.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ClsStringArray.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipCallback.h>
#include <varnock/zip/ZipSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// The text goes over as a C string, so it ends at its first NUL byte. No name or pattern in these
// tests holds one.
XString x(const std::string& s)
{
    XString out;
    out.setFromUtf8(s.c_str());
    return out;
}

std::string nameOf(ClsZipEntry2* e)
{
    StringBuffer n;
    e->getFileNameUtf8(n);
    return n.getString();
}

// Walks the list by index, so a comparison checks order and repeats as well as the names. The
// scans below do yield "docs" twice, which a set would hide.
std::vector<std::string> namesOf(ClsZip2& zip)
{
    std::vector<std::string> names;
    for (int i = 0; i < zip.get_NumEntries(); ++i)
        names.push_back(nameOf(zip.getEntryAt(i)));
    return names;
}

// A failed inflate comes back as the text "<failed>". That keeps it apart from an empty member,
// which gives "", and lets a test compare a failure like any other content.
std::string contentOf(ClsZipEntry2* e)
{
    DataBuffer out;
    if (!e->inflateToBuffer(out, nullptr)) return "<failed>";
    // Length is passed explicitly, so zero bytes in the content do not cut the result short.
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::string logOf(ClsZip2& zip)
{
    return textLogOf(*zip.getLog());
}

void makeFile(const std::string& path, const std::string& data = "x")
{
    writeFileBytes(path, data);
}

// Records the events; excludes or aborts on request.
class Recorder : public ZipCallback {
public:
    // Writes one line of name and size, such as "ToBeAdded b.txt 6". The flag is written only to
    // set it; otherwise the caller's own value stands.
    void ToBeAdded(const char* name, u32 size, bool* exclude) override
    {
        events.push_back("ToBeAdded " + std::string(name) + " " + std::to_string(size));
        if (excludeAll) *exclude = true;
    }
    void FileAdded(const char* name, u32, bool* abort) override
    {
        events.push_back("FileAdded " + std::string(name));
        // The counter goes up before the comparison, so abortAfter = 2 raises the flag in the
        // second FileAdded. The default of -1 never matches, because the count starts at 1.
        if (++added == abortAfter) *abort = true;
    }
    void AddFilesBegin() override { events.push_back("Begin"); }
    void AddFilesEnd() override { events.push_back("End"); }

    std::vector<std::string> events;
    bool excludeAll = false;
    int abortAfter = -1;
    int added = 0;
};

// A tree:  docs/a.txt  docs/b.txt  docs/x.tmp  docs/.hidden  docs/sub/c.txt  docs/obj/o.txt
class AppendFilesTest : public CurrentDirKeptTest {
protected:
    // The base class sets up first, since the tree is built below its directory. mkdir makes one
    // level at a time, so docs has to exist before sub and obj.
    void SetUp() override
    {
        CurrentDirKeptTest::SetUp();
        root = dir.path();
        mkdir((root + "/docs").c_str(), 0755);
        mkdir((root + "/docs/sub").c_str(), 0755);
        mkdir((root + "/docs/obj").c_str(), 0755);
        makeFile(root + "/docs/a.txt", "alpha");
        // Six bytes, which is the size the event test expects to see reported for b.txt.
        makeFile(root + "/docs/b.txt", "bravo!");
        makeFile(root + "/docs/x.tmp");
        makeFile(root + "/docs/.hidden");
        makeFile(root + "/docs/sub/c.txt");
        makeFile(root + "/docs/obj/o.txt");
        XString from = x(root);
        zip().put_AppendFromDir(from);
    }

    ClsZip2& zip() { return h.zip(); }

    // Passes on what the tests vary and fixes the two other flags of AppendFilesEx: false before
    // includeHidden and true after it. The count and the result come straight from the call.
    bool append(const std::string& pattern, bool recurse, bool saveExtraPath, int& count,
                ZipCallback* cb = nullptr, bool includeHidden = true)
    {
        XString p = x(pattern);
        return zip().AppendFilesEx(p, recurse, saveExtraPath, false, includeHidden, true, cb,
                                   count);
    }

    // gtest builds a new fixture object for each test, so the archive starts out empty every time.
    ZipEntryHarness h;
    std::string root;
};

TEST_F(AppendFilesTest, NamesAndOrderOfWhatAScanAdds)
{
    struct Case {
        const char* pattern;
        bool recurse;
        std::vector<std::string> exclusions;
        std::vector<std::string> excludedDirs;
        bool includeHidden;
        std::vector<std::string> names;
        // Counts what the scan found, not the entries for the pattern's own directory levels. In
        // the recursive row without obj there are six names and a count of 5: "docs" is left out,
        // "docs/sub" is included.
        int count;
    };
    const Case cases[] = {
        // The pattern's directory comes first, as an entry of its own.
        {"docs/*.txt", false, {}, {}, true, {"docs", "docs/a.txt", "docs/b.txt"}, 2},
        // The same with '\' separators.
        {"docs\\*.txt", false, {}, {}, true, {"docs", "docs/a.txt", "docs/b.txt"}, 2},
        // Recursion: files of a directory, then its subdirectories, breadth first; exclusions
        // match without case and across '/', excluded directories are neither listed nor entered.
        {"docs/*",
         true,
         {"*.TMP"},
         {"c:\\src\\OBJ"},
         true,
         {"docs", "docs/.hidden", "docs/a.txt", "docs/b.txt", "docs/sub", "docs/sub/c.txt"},
         5},
        {"docs/*",
         true,
         {"*/C.TXT", "*.tmp"},
         {},
         false,
         {"docs", "docs/a.txt", "docs/b.txt", "docs/obj", "docs/sub", "docs/obj/o.txt"},
         5},
        // A directory named without wildcards adds what is in it, named below it.
        {"docs", false, {}, {}, true, {".hidden", "a.txt", "b.txt", "x.tmp"}, 4},
        {"docs/sub", false, {}, {}, true, {"c.txt"}, 1},
        // "." and ".." never reach a stored name.
        {"./docs/../docs/sub/*", false, {}, {}, true, {"docs/sub", "docs", "docs/sub/c.txt"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A new archive for each row keeps the exclusions and entries of one row out of the next.
        ZipEntryHarness fresh;
        XString from = x(root);
        fresh.zip().put_AppendFromDir(from);
        // The list lives to the end of the iteration, so it is still there while the append runs.
        auto patterns = std::make_unique<ClsStringArray>();
        for (const std::string& e : c.exclusions)
            patterns->Append(e.c_str());
        fresh.zip().SetExclusions(patterns.get());
        // The value "c:\src\OBJ" shares only its last part with the tree, and not even the case of
        // that. It still has to keep docs/obj out.
        for (const std::string& d : c.excludedDirs) {
            XString dx = x(d);
            fresh.zip().ExcludeDir(dx);
        }
        // Starts at a value no row expects, so a match proves that the call wrote the count.
        int count = -1;
        XString p = x(c.pattern);
        ASSERT_TRUE(fresh.zip().AppendFilesEx(p, c.recurse, false, false, c.includeHidden, true,
                                              nullptr, count))
            << logOf(fresh.zip());
        EXPECT_EQ(namesOf(fresh.zip()), c.names);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(AppendFilesTest, SaveExtraPathStoresTheFullPathWithoutItsRoot)
{
    int count = 0;
    ASSERT_TRUE(append("docs/*.txt", false, true, count)) << logOf(zip());
    // Drops the leading slash: with a root of /tmp/t the first name expected is
    // "tmp/t/docs/a.txt".
    const std::string base = root.substr(1);
    // No entry for a directory is expected here, although the same pattern without saveExtraPath
    // puts "docs" first.
    EXPECT_EQ(namesOf(zip()),
              (std::vector<std::string>{base + "/docs/a.txt", base + "/docs/b.txt"}));
    EXPECT_EQ(count, 2);
}

TEST_F(AppendFilesTest, PatternsOutsideTheBaseKeepStoredNamesBeneathTheArchive)
{
    mkdir((root + "/other").c_str(), 0755);
    // Replaces the base from SetUp with a sibling of docs, so that the pattern has to climb out
    // through "..". That part must not show up in the stored names.
    XString from = x(root + "/other");
    zip().put_AppendFromDir(from);
    int count = 0;
    ASSERT_TRUE(append("../docs/*.txt", false, false, count)) << logOf(zip());
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt"}));
    // Each entry still reads the file it was found as.
    ZipEntryHarness& harness = h;
    // In these tests this call precedes each write of appended entries.
    harness.useArchiveList();
    std::string bytes;
    ASSERT_TRUE(harness.writeToBytes(bytes)) << harness.logText();
    ZipEntryHarness reread;
    ASSERT_TRUE(reread.openBytes(bytes));
    // The stored name no longer says where the file was. The right bytes here show that the entry
    // keeps its source path apart from its name.
    EXPECT_EQ(contentOf(reread.find("docs/b.txt")), "bravo!");
}

TEST_F(AppendFilesTest, APlainFileIsAddedByItsNameWithItsEvents)
{
    Recorder rec;
    int count = -1;
    ASSERT_TRUE(append("docs/b.txt", false, false, count, &rec)) << logOf(zip());
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(count, 1);
    // The whole sequence is compared, so an extra event, a missing one or a changed order fails.
    // The 6 is the length of "bravo!".
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Begin", "ToBeAdded b.txt 6", "FileAdded b.txt", "End"}));
    ClsZipEntry2* e = zip().getEntryAt(0);
    // The entry is called just "b.txt" but must hold the full path, or writing it later would
    // depend on the base directory.
    EXPECT_EQ(e->getFileSource()->path.getString(), root + "/docs/b.txt");
    // One reference means that the append left no extra one behind; a second would keep the entry
    // alive after the archive let go of it.
    EXPECT_EQ(e->getRefCount(), 1u);
    // The registry has to agree with the archive's list: one file added, one entry registered.
    EXPECT_EQ(h.system().getNumEntries(), 1);
}

TEST_F(AppendFilesTest, HandlersExcludeAndAbort)
{
    Recorder excluder;
    excluder.excludeAll = true;
    int count = -1;
    ASSERT_TRUE(append("docs/*", true, false, count, &excluder));
    // Directories fire no events and are still added; every file was excluded.
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"docs", "docs/obj", "docs/sub"}));
    // The two are docs/obj and docs/sub. Excluded files do not count, nor does the pattern's own
    // "docs".
    EXPECT_EQ(count, 2);
    EXPECT_EQ(excluder.events.front(), "Begin");
    EXPECT_EQ(excluder.events.back(), "End");
    // The scan goes through three directories, yet Begin may come only once for the call as a
    // whole.
    EXPECT_EQ(std::count(excluder.events.begin(), excluder.events.end(), "Begin"), 1);

    ZipEntryHarness other;
    XString from = x(root);
    other.zip().put_AppendFromDir(from);
    Recorder aborter;
    // The pattern matches two files, so the flag goes up on the last one and nothing is cut off.
    // Names and count equal those of a full run, and the call still returns true.
    aborter.abortAfter = 2;
    XString p = x("docs/*.txt");
    count = -1;
    ASSERT_TRUE(other.zip().AppendFiles(p, false, &aborter, count));
    EXPECT_EQ(namesOf(other.zip()), (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt"}));
    EXPECT_EQ(count, 2);

    ZipEntryHarness early;
    early.zip().put_AppendFromDir(from);
    Recorder first;
    // Here the flag goes up with b.txt still to come. The file whose event raised it stays in the
    // archive and is counted, b.txt is left out, and the call still succeeds.
    first.abortAfter = 1;
    ASSERT_TRUE(early.zip().AppendFiles(p, false, &first, count));
    EXPECT_EQ(namesOf(early.zip()), (std::vector<std::string>{"docs", "docs/a.txt"}));
    EXPECT_EQ(count, 1);
}

TEST_F(AppendFilesTest, SymbolicLinksDoNotLeadTheScanOutOfTheTree)
{
    TempDir outside;
    makeFile(outside.file("secret.txt"), "secret");
    // If the scan followed this link, secret.txt would turn up below docs/sub/out.
    ASSERT_EQ(symlink(outside.path().c_str(), (root + "/docs/sub/out").c_str()), 0);
    // A link back to an ancestor must not make the scan run without end.
    ASSERT_EQ(symlink((root + "/docs").c_str(), (root + "/docs/sub/loop").c_str()), 0);
    int count = 0;
    ASSERT_TRUE(append("docs/sub/*", true, false, count)) << logOf(zip());
    // Looks for the text anywhere in a name, so the outside file is caught under whatever path it
    // might have been stored.
    for (const std::string& n : namesOf(zip()))
        EXPECT_EQ(n.find("secret"), std::string::npos) << n;
    // Both links are listed as entries of their own, with nothing below them. So they are neither
    // followed nor dropped.
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"docs/sub", "docs", "docs/sub/c.txt",
                                                        "docs/sub/loop", "docs/sub/out"}));
}

TEST_F(AppendFilesTest, PipesAndDanglingLinksAreNotAdded)
{
    // Opening a pipe for reading normally waits for a writer, and there is none here. A scan that
    // tried to read it could hang instead of failing.
    ASSERT_EQ(mkfifo((root + "/docs/sub/pipe").c_str(), 0600), 0);
    // The target is never created, so the link exists but leads to nothing.
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/docs/sub/dangling").c_str()), 0);
    int count = 0;
    ASSERT_TRUE(append("docs/sub/*", false, false, count)) << logOf(zip());
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"docs/sub", "docs", "docs/sub/c.txt"}));
    // A skipped item leaves a note in the log and does not fail the scan, which returned true
    // above.
    EXPECT_NE(logOf(zip()).find("notARegularFileSkipped"), std::string::npos);

    // Named directly, the same pipe is an error: there is nothing else to add, so the call returns
    // false instead of skipping.
    XString pipe = x("docs/sub/pipe");
    EXPECT_FALSE(zip().AppendOneFileOrDir(pipe, false));
    EXPECT_NE(logOf(zip()).find("Not a regular file or a directory"), std::string::npos);
}

TEST_F(AppendFilesTest, FailuresAddNothingAndSayWhy)
{
    int count = -1;
    ASSERT_FALSE(append("nowhere/*.txt", false, false, count));
    // The count went in as -1, so the failing call must have set it to 0 itself.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zip().get_NumEntries(), 0);
    EXPECT_NE(logOf(zip()).find("Failed to add files, source directory may not exist."),
              std::string::npos);

    // An empty pattern is refused even with recursion on; it does not stand for the whole base
    // directory.
    EXPECT_FALSE(append("", true, false, count));
    EXPECT_EQ(zip().get_NumEntries(), 0);

    XString missing = x("docs/missing.txt");
    EXPECT_FALSE(zip().AppendOneFileOrDir(missing, false));
    EXPECT_EQ(zip().get_NumEntries(), 0);

    // An object that belongs to no registry adds nothing.
    ClsZip2 loose(nullptr);
    XString from = x(root);
    loose.put_AppendFromDir(from);
    XString p = x("docs/*.txt");
    // Pattern and base are valid and would match two files, which leaves the missing registry as
    // the reason for the failure.
    ASSERT_FALSE(loose.AppendFiles(p, false, nullptr, count));
    EXPECT_NE(logOf(loose).find("Internal error: Zip system is missing."), std::string::npos);
    XString name = x("n.txt");
    // The single-entry form reports the same condition by returning null.
    EXPECT_EQ(loose.AppendNew(name), nullptr);
}

TEST_F(AppendFilesTest, OneFileOrDirectory)
{
    struct Case {
        const char* path;
        bool saveExtraPath;
        std::string name;
    };
    // "docs/sub/.." is resolved before its last part is taken, so the name is "docs" and not "..".
    // A directory gives one entry for itself: c.txt inside docs/sub is not added.
    const Case cases[] = {
        {"docs/a.txt", false, "a.txt"},
        {"docs/sub", false, "sub"},
        {"docs/sub/..", false, "docs"},
        {"docs/a.txt", true, root.substr(1) + "/docs/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZipEntryHarness fresh;
        XString from = x(root);
        fresh.zip().put_AppendFromDir(from);
        XString p = x(c.path);
        ASSERT_TRUE(fresh.zip().AppendOneFileOrDir(p, c.saveExtraPath)) << logOf(fresh.zip());
        EXPECT_EQ(namesOf(fresh.zip()), (std::vector<std::string>{c.name}));
    }
}

TEST_F(AppendFilesTest, AppendMultipleRunsEveryPatternAndSumsTheCounts)
{
    int count = -1;
    EXPECT_FALSE(zip().AppendMultiple(nullptr, false, nullptr, count));
    EXPECT_NE(logOf(zip()).find("NULL argument"), std::string::npos);

    ClsStringArray patterns;
    patterns.Append("docs/*.txt");
    patterns.Append("missing/*");
    patterns.Append("docs/sub/*");
    // The second pattern matches nothing and makes the whole call return false, but the third
    // still runs.
    EXPECT_FALSE(zip().AppendMultiple(&patterns, false, nullptr, count));
    // Two files from the first pattern, none from the second, one from the third. The -1 passed in
    // plays no part in the sum.
    EXPECT_EQ(count, 3);
    // "docs" appears twice because each pattern adds its own directory levels, and repeats are not
    // merged.
    EXPECT_EQ(namesOf(zip()), (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt",
                                                        "docs/sub", "docs", "docs/sub/c.txt"}));
}

TEST(ClsZip2Append, ExclusionListsKeepTheirPatterns)
{
    ZipEntryHarness h;
    ClsStringArray in;
    in.Append("build\\*.o");
    in.Append("*.TMP");
    h.zip().SetExclusions(&in);
    // The list handed out belongs to the caller, so it goes into a unique_ptr.
    std::unique_ptr<ClsStringArray> out(h.zip().GetExclusions());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->get_Count(), 2);
    // The pattern went in with a backslash and is kept with "/", the separator of the names it is
    // matched against.
    EXPECT_STREQ(out->getStringPtr(0), "build/*.o");
    // "*.TMP" has to match here although the case differs and the star must run across the "/" in
    // "sub/x".
    EXPECT_TRUE(h.zip().isExcluded("sub/x.tmp"));
    EXPECT_TRUE(h.zip().isExcluded("BUILD/main.O"));
    // A pattern has to cover the whole name: "*.TMP" would match up to "x.tmp", but the final "l"
    // is left over.
    EXPECT_FALSE(h.zip().isExcluded("sub/x.tmpl"));
    // Null clears the exclusions. GetExclusions then gives an empty list, not null, and the name
    // matched before is no longer excluded.
    h.zip().SetExclusions(nullptr);
    out.reset(h.zip().GetExclusions());
    EXPECT_EQ(out->get_Count(), 0);
    EXPECT_FALSE(h.zip().isExcluded("sub/x.tmp"));
}

// ---- Data in memory

TEST(ClsZip2Append, DataFormsGiveEntriesWithTheirContent)
{
    ZipEntryHarness h;
    ClsZip2& zip = h.zip();
    const std::string text = "the quick brown fox jumps over the lazy dog, twice: the quick...";
    // The helper builds a whole member, but just its compressed bytes are wanted. The next three
    // forms take those same bytes raw, as Base64 and as hex, so all three must inflate to the same
    // text.
    const std::string deflated = deflatedMember("d", text).stored;
    ContentCoding coding;
    StringBuffer b64;
    coding.encodeBase64(deflated.data(), u32(deflated.size()), b64);
    std::string hex;
    // The loop variable is unsigned so that bytes from 0x80 up do not become negative indexes. The
    // high half goes first: 0x4b becomes "4b".
    for (unsigned char c : deflated) {
        const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }

    XString n1 = x("dir\\data.bin"), n2 = x("c.txt"), n3 = x("b64.txt"), n4 = x("hex.txt"),
            n5 = x("new.txt"), n6 = x("inserted.txt");
    DataBuffer bytes;
    bytes.append("raw bytes", 9);
    // The first argument is the name under which the call shows up in the log, as the refusal
    // cases below check.
    ClsZipEntry2* data = zip.appendDataEntry("AppendData", n1, bytes);
    ClsZipEntry2* compressed = zip.AppendCompressed(
        n2, reinterpret_cast<const u8*>(deflated.data()), u32(deflated.size()));
    XString b64x = x(b64.getString());
    ClsZipEntry2* fromB64 = zip.AppendBase64(n3, b64x);
    EXPECT_NE(logOf(zip).find("Success"), std::string::npos);
    XString hexx = x(hex);
    ClsZipEntry2* fromHex = zip.AppendHex(n4, hexx);
    ClsZipEntry2* empty = zip.AppendNew(n5);
    // The entry is expected at the end of the list, after new.txt.
    ClsZipEntry2* inserted = zip.InsertNew(n6, 0);
    // Stops at a null result, since the checks below dereference each of these pointers.
    for (ClsZipEntry2* e : {data, compressed, fromB64, fromHex, empty, inserted})
        ASSERT_NE(e, nullptr) << logOf(zip);

    EXPECT_EQ(namesOf(zip), (std::vector<std::string>{"dir/data.bin", "c.txt", "b64.txt", "hex.txt",
                                                      "new.txt", "inserted.txt"}));
    EXPECT_EQ(contentOf(data), "raw bytes");
    EXPECT_EQ(contentOf(compressed), text);
    EXPECT_EQ(contentOf(fromB64), text);
    EXPECT_EQ(contentOf(fromHex), text);
    EXPECT_EQ(contentOf(empty), "");
    for (int i = 0; i < zip.get_NumEntries(); ++i)
        EXPECT_EQ(zip.getEntryAt(i)->getRefCount(), 1u);
    // One registered entry for each of the six calls, so the decoding steps leave no helper
    // entries behind.
    EXPECT_EQ(h.system().getNumEntries(), 6);

    // The archive written from them reads back with every content.
    h.useArchiveList();
    std::string archive;
    ASSERT_TRUE(h.writeToBytes(archive)) << h.logText();
    ZipEntryHarness reread;
    ASSERT_TRUE(reread.openBytes(archive));
    EXPECT_EQ(contentOf(reread.find("hex.txt")), text);
    EXPECT_EQ(contentOf(reread.find("dir/data.bin")), "raw bytes");
}

TEST(ClsZip2Append, BadDataIsRefusedWithItsReasonAndAddsNothing)
{
    // The low three bits of the first byte are all ones, which in deflate means a last block of
    // the reserved type 3. Inflating therefore fails at once.
    const std::string junk = "\xff\xff\xff\xff this is no deflate stream";
    const u8* junkBytes = reinterpret_cast<const u8*>(junk.data());
    struct Case {
        const char* what;
        // Each row takes the archive as an argument, so the loop can give it a new one and look at
        // the entry it returns.
        std::function<ClsZipEntry2*(ClsZip2&)> call;
        const char* context;
        const char* message;
    };
    const Case cases[] = {
        {"null data",
         [](ClsZip2& z) {
             // The length is 5, so the null pointer is the only thing wrong with the call.
             XString n = x("a");
             return z.AppendCompressed(n, nullptr, 5);
         },
         "AppendCompressed", "null parameter"},
        {"no data",
         [&](ClsZip2& z) {
             // The other way round: a valid pointer with a length of zero, which gets a message of
             // its own.
             XString n = x("a");
             return z.AppendCompressed(n, junkBytes, 0);
         },
         "AppendCompressed", "Data length must be > 0"},
        {"no name",
         [&](ClsZip2& z) {
             // These four bytes would not inflate either. The expected message shows that the name
             // is checked before the data.
             XString n = x("");
             return z.AppendCompressed(n, junkBytes, 4);
         },
         "AppendCompressed", "No filename was provided"},
        {"no deflate data",
         [&](ClsZip2& z) {
             XString n = x("a");
             return z.AppendCompressed(n, junkBytes, u32(junk.size()));
         },
         "AppendCompressed", "Failed to inflate data"},
        {"empty Base64",
         [](ClsZip2& z) {
             XString n = x("a"), t = x("");
             return z.AppendBase64(n, t);
         },
         "AppendBase64", "Base64 data is invalid"},
        {"Base64 of nothing",
         [](ClsZip2& z) {
             // With the padding sign in front, the decoder yields no bytes. This is refused for
             // its size, whereas the empty text above is refused as invalid.
             XString n = x("a"), t = x("=AAAA");
             return z.AppendBase64(n, t);
         },
         "AppendBase64", "Base64 data size is 0"},
        {"Base64 without a name",
         [](ClsZip2& z) {
             // "AAAA" is good Base64 for three zero bytes, which leaves the missing name as the
             // reason for the refusal.
             XString n = x(""), t = x("AAAA");
             return z.AppendBase64(n, t);
         },
         "AppendBase64", "No filename was provided"},
        {"empty hex",
         [](ClsZip2& z) {
             XString n = x("a"), t = x("");
             return z.AppendHex(n, t);
         },
         "AppendBase64", "Data size is 0"},
        {"data without a name",
         [](ClsZip2& z) {
             XString n = x("");
             DataBuffer d;
             d.append("x", 1);
             return z.appendDataEntry("AppendUnicode", n, d);
         },
         "AppendUnicode", "No filename was provided"},
        {"insert without a name",
         [](ClsZip2& z) {
             XString n = x("");
             return z.InsertNew(n, 0);
         },
         "InsertNew", "empty filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipEntryHarness h;
        EXPECT_EQ(c.call(h.zip()), nullptr);
        EXPECT_EQ(h.zip().get_NumEntries(), 0);
        // An entry that was created and then refused must not stay behind in the registry, where
        // the archive's own count would not show it.
        EXPECT_EQ(h.system().getNumEntries(), 0);
        const std::string log = logOf(h.zip());
        EXPECT_NE(log.find(c.context), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

// ---- Another archive

class AppendZipTest : public CurrentDirKeptTest {
protected:
    void SetUp() override
    {
        CurrentDirKeptTest::SetUp();
        ZipTestArchive source;
        source.members.push_back(storedMember("src/stored.txt", "stored member"));
        source.members.push_back(deflatedMember("src/deflated.txt", std::string(3000, 'z')));
        // A name that ends in "/" and has no data stands for a directory.
        source.members.push_back(storedMember("src/dir/", ""));
        source.members.push_back(storedMember("src/empty.txt", ""));
        // Goes to the member pushed last, so it has to stay right behind the push of
        // src/empty.txt.
        source.members.back().comment = "an empty one";
        sourcePath = dir.file("source.zip");
        writeFileBytes(sourcePath, buildZip(source));

        ZipTestArchive own;
        own.members.push_back(storedMember("own.txt", "the owner's own member"));
        ownPath = dir.file("own.zip");
        writeFileBytes(ownPath, buildZip(own));
    }

    std::string sourcePath;
    std::string ownPath;
};

TEST_F(AppendZipTest, MembersReadFromTheirOwnArchiveNotTheOwners)
{
    ZipEntryHarness h;
    // The owner has an archive of its own open: a member appended from another one must not be
    // looked for in it.
    XString own = x(ownPath);
    // Opening comes first, which puts the owner's member at index 0 and the appended ones at 1 to
    // 4, as the checks below use them.
    ASSERT_TRUE(h.zip().OpenZip(own)) << logOf(h.zip());
    XString p = x(sourcePath);
    ASSERT_TRUE(h.zip().AppendZip(p)) << logOf(h.zip());
    EXPECT_EQ(namesOf(h.zip()),
              (std::vector<std::string>{"own.txt", "src/stored.txt", "src/deflated.txt", "src/dir/",
                                        "src/empty.txt"}));
    EXPECT_EQ(contentOf(h.zip().getEntryAt(0)), "the owner's own member");
    EXPECT_EQ(contentOf(h.zip().getEntryAt(1)), "stored member");
    EXPECT_EQ(contentOf(h.zip().getEntryAt(2)), std::string(3000, 'z'));
    EXPECT_TRUE(h.zip().getEntryAt(3)->isDirectory());
    StringBuffer comment;
    h.zip().getEntryAt(4)->getComment(comment);
    EXPECT_STREQ(comment.getString(), "an empty one");

    // Unzipped, each member comes from its own archive.
    TempDir out;
    XString target = x(out.path());
    // One member of the owner and four appended ones; the directory and the empty file count too.
    EXPECT_EQ(h.zip().Unzip(target, nullptr), 5) << logOf(h.zip());
    EXPECT_EQ(readFileBytes(out.file("own.txt")), "the owner's own member");
    EXPECT_EQ(readFileBytes(out.file("src/stored.txt")), "stored member");
    EXPECT_EQ(readFileBytes(out.file("src/deflated.txt")), std::string(3000, 'z'));

    // Written together with the owner's member, every member keeps its bytes.
    h.useArchiveList();
    std::string archive;
    ASSERT_TRUE(h.writeToBytes(archive)) << h.logText();
    ZipEntryHarness reread;
    ASSERT_TRUE(reread.openBytes(archive));
    EXPECT_EQ(contentOf(reread.find("own.txt")), "the owner's own member");
    EXPECT_EQ(contentOf(reread.find("src/stored.txt")), "stored member");
    EXPECT_EQ(contentOf(reread.find("src/deflated.txt")), std::string(3000, 'z'));
    // find gives null for an unknown name, so the pointer is checked before it is used.
    ASSERT_NE(reread.find("src/dir/"), nullptr);
    EXPECT_TRUE(reread.find("src/dir/")->isDirectory());
}

TEST_F(AppendZipTest, AChangedOrVanishedSourceIsRefusedNotCopied)
{
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "replaced");
        const std::string path = dir.file(remove ? "gone.zip" : "changed.zip");
        // Works on a copy, since each pass destroys its archive and the second still needs the
        // source intact.
        writeFileBytes(path, readFileBytes(sourcePath));
        ZipEntryHarness h;
        XString p = x(path);
        // The append succeeds while the file is intact. The members' data stays in that file, so
        // the damage done below shows only when it is read.
        ASSERT_TRUE(h.zip().AppendZip(p)) << logOf(h.zip());
        if (remove) {
            ASSERT_EQ(unlink(path.c_str()), 0);
        } else {
            // Other members at the same offsets: copied blindly they would pass for the old ones.
            ZipTestArchive other;
            // Same name and the same 13 bytes of length as the old member, only in capitals. The
            // header and data therefore sit where the old ones did, and the content alone tells
            // the two apart.
            other.members.push_back(storedMember("src/stored.txt", "STORED MEMBER"));
            writeFileBytes(path, buildZip(other));
        }
        h.useArchiveList();
        std::string archive;
        std::vector<std::string> failed;
        // The write as a whole must fail and also name what failed, so that a caller does not take
        // the output for complete.
        EXPECT_FALSE(h.writeToBytes(archive, &failed));
        EXPECT_FALSE(failed.empty());
        const std::string log = h.logText();
        EXPECT_NE(log.find(remove ? "is gone" : "has changed since it was read"), std::string::npos)
            << log;
        // Reading an entry directly is refused as well, not just writing it.
        EXPECT_EQ(contentOf(h.zip().getEntryAt(0)), "<failed>");
    }
}

TEST_F(AppendZipTest, ArchivesThatCannotBeTakenAddNothing)
{
    ZipTestArchive encrypted;
    // An ordinary member comes first. The archive must still be refused as a whole, without
    // leaving this one behind.
    encrypted.members.push_back(storedMember("plain.txt", "plain"));
    ZipTestMember secret = storedMember("secret.txt", std::string(12, '\0') + "x");
    // Bit 0 of a member's flags marks it as encrypted in the Zip format. No password is set on the
    // archive that appends it.
    secret.flags = 0x0001;
    encrypted.members.push_back(secret);
    const std::string encryptedPath = dir.file("encrypted.zip");
    writeFileBytes(encryptedPath, buildZip(encrypted));
    const std::string junkPath = dir.file("junk.zip");
    writeFileBytes(junkPath, "this is not an archive at all");

    struct Case {
        std::string path;
        const char* message;
    };
    // A file that opens but is no archive gets another message than one that cannot be opened. An
    // empty path counts as the latter.
    const Case cases[] = {
        {encryptedPath, "cannot be appended without its password"},
        {junkPath, "Failed to read the Zip archive to append"},
        {dir.file("missing.zip"), "Failed to open Zip file."},
        {"", "Failed to open Zip file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZipEntryHarness h;
        XString p = x(c.path);
        EXPECT_FALSE(h.zip().AppendZip(p));
        EXPECT_EQ(h.zip().get_NumEntries(), 0);
        // For the encrypted archive this also shows that nothing made for plain.txt stays
        // registered.
        EXPECT_EQ(h.system().getNumEntries(), 0);
        EXPECT_NE(logOf(h.zip()).find(c.message), std::string::npos) << logOf(h.zip());
    }
}

} // namespace
