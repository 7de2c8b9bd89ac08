#include "support/BufferText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/FileList.h>
#include <varnock/foundation/FindFile.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/text/ClsFileList.h>
#include <varnock/text/ClsStringArray.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::xstr;
namespace fs = std::filesystem;

namespace {

// Every entry as "D rel" or "F rel", in list order.
std::vector<std::string> entries(FileList& list)
{
    std::vector<std::string> out;
    for (list.reset(); list.hasCurrent(); list.nextFile()) {
        out.push_back(std::string(list.isDirectory() ? "D " : "F ") + list.getRelativePathUtf8());
    }
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// A tree with nested directories, a hidden file and directory, names differing in case and
// extension, a symbolic link to a directory, one to an ancestor and a link that loops.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = fs::current_path();
        const std::string& r = m_tmp.path();
        for (const char* d : {"sub", "sub/deep", "Skip", ".hid", "other"})
            fs::create_directory(r + "/" + d);
        for (const char* f :
             {"a.txt", "B.TXT", "a.txt1", "noext", ".hidden", "A", "c1.txt", "sub/s.txt",
              "sub/deep/d.bin", "Skip/k.txt", ".hid/h.txt", "other/o.dat"}) {
            varnock_test::writeFileBytes(r + "/" + f, std::string("data:") + f);
        }
        fs::create_directory_symlink(r + "/other", r + "/linkdir");
        fs::create_directory_symlink("..", r + "/sub/up");
        fs::create_symlink("loop", r + "/loop");
    }
    void TearDown() override { EXPECT_EQ(fs::current_path(), m_cwd) << "current directory moved"; }

    std::string root() const { return m_tmp.path(); }

    varnock_test::TempDir m_tmp;
    fs::path m_cwd;
};

TEST(FindFilePattern, ClassicWildcardRules)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"a.txt", "*.txt", true},
        {"B.TXT", "*.txt", true},
        {"a.txt1", "*.txt", false},
        {"noext", "*.*", true},
        {"a.b.c", "*.*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"abc", "a.*", false},
        {"a", "a.*", true},
        {"a.x", "a.*", true},
        {"", "*", true},
        {"abc", "", false},
        {"aXbXc", "*b*c", true},
        {"aaaaaaaaab", "*a*a*b", true},
        {"ab", "*a*a*b", false},
        {"report.TXT", "REP*.t?t", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindFile::patternMatches(c.name, c.pattern), c.match)
            << c.name << " ~ " << c.pattern;
    }
    EXPECT_FALSE(FindFile::patternMatches(nullptr, "*"));
}

TEST(PosixFullPath, NormalisesLikeAFullPathQuery)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b//c/", "/a/b/c"},
        {"/..", "/"},
        {"\\x\\y", "/x/y"},
        {"/", "/"},
        {"/a/b/../../..", "/"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(posixFullPath(c.in, out));
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string rel;
    ASSERT_TRUE(posixFullPath("q/r", rel));
    EXPECT_EQ(rel, (fs::current_path() / "q/r").string());
}

TEST_F(FileListTest, SpecSplitsIntoBaseDirectoryAndPattern)
{
    std::string cwd = fs::current_path().string();
    struct Case {
        std::string spec;
        std::string base;
        const char* pattern;
    } cases[] = {
        {root(), root(), "*"},
        {root() + "/sub/deep", root() + "/sub/deep", "*"},
        {root() + "\\sub\\deep\\", root() + "/sub/deep", "*"},
        {root() + "/*.txt", root(), "*.txt"},
        {root() + "\\sub/*.t?t", root() + "/sub", "*.t?t"},
        {root() + "/a.txt", root(), "a.txt"},
        {root() + "/nope/x*", root() + "/nope", "x*"},
        {"/*.cfg", "/", "*.cfg"},
        // A drive prefix means nothing here: without a separator the whole spec is the pattern.
        {"C:*.txt", cwd, "C:*.txt"},
    };
    for (const Case& c : cases) {
        FileList list;
        list.setFromPathPattern(xstr(c.spec));
        EXPECT_EQ(std::string(list.getBaseDirUtf8()), c.base) << c.spec;
        EXPECT_STREQ(list.getPatternUtf8(), c.pattern) << c.spec;
    }
}

TEST_F(FileListTest, SpecNamingADirectoryListsItsFiles)
{
    FileList list;
    list.setFromPathPattern(xstr(root()));
    EXPECT_STREQ(list.getPatternUtf8(), "*");
    EXPECT_STREQ(list.getBaseDirUtf8(), root().c_str());
    ASSERT_TRUE(list.buildFileList());
    // Files only: directories, the link to a directory excluded; the looping link is a file.
    EXPECT_EQ(sorted(entries(list)),
              (std::vector<std::string>{"F .hidden", "F A", "F B.TXT", "F a.txt", "F a.txt1",
                                        "F c1.txt", "F loop", "F noext"}));
}

TEST_F(FileListTest, PatternsAndExtensionFilter)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"*.txt", {"F B.TXT", "F a.txt", "F c1.txt"}},
        {"?.txt", {"F B.TXT", "F a.txt"}},
        {"a*", {"F A", "F a.txt", "F a.txt1"}},
        {"noext", {"F noext"}},
        {"*.none", {}},
    };
    for (const Case& c : cases) {
        FileList list;
        list.setFromPathPattern(xstr(root() + "/" + c.pattern));
        ASSERT_TRUE(list.buildFileList()) << c.pattern;
        EXPECT_EQ(sorted(entries(list)), c.expected) << c.pattern;
    }
}

TEST_F(FileListTest, EntryDetails)
{
    FileList list;
    list.setFromPathPattern(xstr(root() + "\\a.txt"));
    ASSERT_TRUE(list.buildFileList());
    ASSERT_TRUE(list.hasCurrent());
    EXPECT_STREQ(list.getFileNameUtf8(), "a.txt");
    EXPECT_STREQ(list.getRelativePathUtf8(), "a.txt");
    EXPECT_EQ(std::string(list.getFullPathUtf8()), root() + "/a.txt");
    EXPECT_STREQ(list.getFullPathAnsi(), list.getFullPathUtf8());
    EXPECT_EQ(list.getFileSize(), std::string("data:a.txt").size());
    EXPECT_EQ(list.getCurrent()->attributes & FindFile::ATTR_ARCHIVE, FindFile::ATTR_ARCHIVE);
    EXPECT_NE(list.getCurrent()->lastWriteTime.dwHighDateTime, 0u);
    EXPECT_FALSE(list.nextFile());
    EXPECT_EQ(list.getFileNameUtf8(), nullptr);
    EXPECT_EQ(list.getFileSize(), 0u);
}

TEST_F(FileListTest, RecursionListsDirectoriesSkipsExcludedAndNeverEntersLinks)
{
    FileList list;
    list.setFromPathPattern(xstr(root()));
    list.setRecurse(true);
    XString excluded = xstr("/any/where/SKIP/");
    ExtPtrArray excludedDirs;
    excludedDirs.appendPtr(&excluded);
    list.setExcludedDirs(&excludedDirs);
    ASSERT_TRUE(list.buildFileList());
    std::vector<std::string> got = entries(list);
    // Breadth first: the top directory's files, then its directories, then one level down.
    std::vector<std::string> expected = {
        "F .hidden",  "F A",      "F B.TXT",          "F a.txt",       "F a.txt1",
        "F c1.txt",   "F loop",   "F noext",          "D .hid",        "D linkdir",
        "D other",    "D sub",    "F .hid/h.txt",     "F other/o.dat", "F sub/s.txt",
        "D sub/deep", "D sub/up", "F sub/deep/d.bin",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(FileListTest, AttributeFilters)
{
    struct Case {
        bool includeHidden;
        bool archiveOnly;
        std::vector<std::string> expected;
    } cases[] = {
        {false,
         false,
         {"D linkdir", "D other", "D sub", "D sub/deep", "D sub/up", "F A", "F B.TXT", "F a.txt",
          "F a.txt1", "F c1.txt", "F loop", "F noext", "F other/o.dat", "F sub/deep/d.bin",
          "F sub/s.txt"}},
        {true,
         true,
         {"F .hid/h.txt", "F .hidden", "F A", "F B.TXT", "F a.txt", "F a.txt1", "F c1.txt",
          "F noext", "F other/o.dat", "F sub/deep/d.bin", "F sub/s.txt"}},
    };
    for (const Case& c : cases) {
        FileList list;
        list.setFromPathPattern(xstr(root() + "/*"));
        list.setRecurse(true);
        list.setIncludeHidden(c.includeHidden);
        list.setArchiveOnly(c.archiveOnly);
        XString skip = xstr("skip");
        ExtPtrArray dirs;
        dirs.appendPtr(&skip);
        list.setExcludedDirs(&dirs);
        ASSERT_TRUE(list.buildFileList());
        // Hidden directories are still entered; only their own entry is dropped.
        std::vector<std::string> expected = c.expected;
        if (!c.includeHidden) expected.push_back("F .hid/h.txt");
        EXPECT_EQ(sorted(entries(list)), sorted(expected));
    }
}

TEST_F(FileListTest, DirectoriesOnlyAndLimit)
{
    FileList dirs;
    dirs.setFromPathPattern(xstr(root() + "/*"));
    dirs.setDirectoriesOnly(true);
    dirs.setRecurse(true);
    ASSERT_TRUE(dirs.buildFileList());
    EXPECT_EQ(sorted(entries(dirs)),
              (std::vector<std::string>{"D .hid", "D Skip", "D linkdir", "D other", "D sub",
                                        "D sub/deep", "D sub/up"}));

    FileList limited;
    limited.setFromPathPattern(xstr(root() + "/*.*"));
    ASSERT_TRUE(limited.buildFileListMax(3));
    EXPECT_EQ(entries(limited).size(), 3u);
}

TEST_F(FileListTest, MissingDirectoryFailsInsteadOfListingAnother)
{
    for (std::string spec : {root() + "/nope/*.txt", root() + "/nope/a.txt"}) {
        FileList list;
        list.setFromPathPattern(xstr(spec));
        EXPECT_FALSE(list.buildFileList()) << spec;
        EXPECT_FALSE(list.hasCurrent());
    }
    FileList logged;
    logged.setBaseDir(xstr(root() + "/nope"));
    Logger log;
    EXPECT_FALSE(logged.buildFileList(&log));
    StringBuffer text;
    log.getTextLog(text);
    EXPECT_TRUE(text.contains("Cannot read the directory to list")) << text.getString();
}

TEST_F(FileListTest, RelativeSpecIsTakenFromTheCurrentDirectory)
{
    std::string rel = fs::relative(root() + "/sub", fs::current_path()).string();
    FileList list;
    list.setFromPathPattern(xstr(rel + "/*.txt"));
    ASSERT_TRUE(list.buildFileList());
    EXPECT_EQ(std::string(list.getBaseDirUtf8()), root() + "/sub");
    EXPECT_EQ(entries(list), std::vector<std::string>{"F s.txt"});
}

TEST_F(FileListTest, SortedPathsInByteOrder)
{
    FileList list;
    OwnedPtrArray<StringBuffer> files;
    ASSERT_TRUE(list.getSortedFilePaths((root() + "/*").c_str(), files.fillTarget()));
    std::vector<std::string> got;
    for (int i = 0; i < files.getSize(); ++i) {
        got.push_back(files.elementAt(i)->getString());
    }
    std::vector<std::string> expected;
    for (const char* n : {".hidden", "A", "B.TXT", "a.txt", "a.txt1", "c1.txt", "loop", "noext"}) {
        expected.push_back(root() + "/" + n);
    }
    EXPECT_EQ(got, expected);

    ClsFileList facade;
    ClsStringArray* subdirs = facade.getDirectories((root() + "/*").c_str());
    ASSERT_NE(subdirs, nullptr);
    std::vector<std::string> dirNames;
    for (int i = 0; i < subdirs->get_Count(); ++i)
        dirNames.push_back(subdirs->getStringPtr(i));
    delete subdirs;
    std::vector<std::string> expectedDirs;
    for (const char* n : {".hid", "Skip", "linkdir", "other", "sub"}) {
        expectedDirs.push_back(root() + "/" + n);
    }
    EXPECT_EQ(dirNames, expectedDirs);

    ClsStringArray* none = facade.getFiles((root() + "/missing/*").c_str());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->get_Count(), 0);
    delete none;
}

} // namespace
