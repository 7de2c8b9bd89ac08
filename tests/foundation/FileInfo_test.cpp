// Runs with TZ=Europe/Berlin (set by the test main).

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/XString.h>

#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

FILETIME utc(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st{u16(y), u16(mo), 0, u16(d), u16(h), u16(mi), u16(s), 0};
    FILETIME ft{0, 0};
    EXPECT_TRUE(systemTimeToFileTime(&st, &ft));
    return ft;
}

u16 dosDate(int y, int mo, int d)
{
    return u16(((y - 1980) << 9) | (mo << 5) | d);
}

u16 dosTime(int h, int mi, int s)
{
    return u16((h << 11) | (mi << 5) | (s / 2));
}

} // namespace

TEST(FileInfo, AttributesFollowTheNameAndThePermissions)
{
    TempDir dir;
    struct Case {
        const char* name;
        bool directory;
        mode_t mode;
        u32 attributes;
    };
    const Case cases[] = {
        {"plain.txt", false, 0644, FILE_ATTR_ARCHIVE},
        {"locked.txt", false, 0444, FILE_ATTR_ARCHIVE | FILE_ATTR_READONLY},
        {"groupwrite", false, 0464, FILE_ATTR_ARCHIVE | FILE_ATTR_READONLY},
        {".profile", false, 0600, FILE_ATTR_ARCHIVE | FILE_ATTR_HIDDEN},
        {"sub", true, 0755, FILE_ATTR_DIRECTORY},
        {".cache", true, 0755, FILE_ATTR_DIRECTORY | FILE_ATTR_HIDDEN},
        {"rodir", true, 0555, FILE_ATTR_DIRECTORY | FILE_ATTR_READONLY},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        if (c.directory)
            ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
        else
            writeFileBytes(path, "12345");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        FileInfo info;
        ASSERT_TRUE(info.loadFileInfoUtf8(path.c_str(), nullptr)) << c.name;
        EXPECT_EQ(info.attributes, c.attributes) << c.name;
        EXPECT_EQ(info.isDirectory, c.directory) << c.name;
        EXPECT_EQ(info.size, c.directory ? 0u : 5u) << c.name;
        EXPECT_STREQ(info.path.getString(), path.c_str());
        // A trailing separator names the same thing.
        ASSERT_TRUE(info.loadFileInfoUtf8((path + "/").c_str(), nullptr) || !c.directory);
        if (c.directory) {
            EXPECT_EQ(info.attributes, c.attributes) << c.name;
        }
    }
    FileInfo dot;
    ASSERT_TRUE(dot.loadFileInfoUtf8((dir.path() + "/sub/.").c_str(), nullptr));
    EXPECT_EQ(dot.attributes, FILE_ATTR_DIRECTORY);
}

TEST(FileInfo, EveryFormLoadsTheSameFactsAndOnlyAnsiExplains)
{
    TempDir dir;
    std::string utf8 = dir.file("caf\xc3\xa9");
    writeFileBytes(utf8, "abc");
    XString name;
    name.setFromUtf8(utf8.c_str());
    FileInfo a, u, w;
    ASSERT_TRUE(u.loadFileInfoUtf8(utf8.c_str(), nullptr));
    ASSERT_TRUE(a.loadFileInfoAnsi(name.getAnsi(), nullptr));
    ASSERT_TRUE(w.loadFileInfoUnicode(name.getUnicode(), nullptr));
    for (const FileInfo* f : {&a, &w}) {
        EXPECT_STREQ(f->path.getString(), utf8.c_str());
        EXPECT_EQ(f->size, 3u);
        EXPECT_EQ(fileTimeToU64(f->lastWriteTime), fileTimeToU64(u.lastWriteTime));
        EXPECT_EQ(f->attributes, u.attributes);
    }

    std::string missing = dir.file("missing");
    RecordingLog la, lw;
    EXPECT_FALSE(a.loadFileInfoAnsi(missing.c_str(), &la));
    EXPECT_EQ(la.lines,
              (std::vector<std::string>{"E:loadFileInfoAnsi failed: cannot get attributes",
                                        "E:File does not exist.", "filename=" + missing}));
    EXPECT_EQ(a.path.getSize(), 0u);
    XString wm;
    wm.setFromUtf8(missing.c_str());
    EXPECT_FALSE(w.loadFileInfoUnicode(wm.getUnicode(), &lw));
    EXPECT_TRUE(lw.lines.empty());
    RecordingLog ln;
    EXPECT_FALSE(a.loadFileInfoAnsi(nullptr, &ln));
    EXPECT_EQ(ln.lines, std::vector<std::string>{"E:loadFileInfoAnsi failed: no filename"});
    EXPECT_FALSE(a.loadFileInfoUtf8(nullptr, nullptr));
}

TEST(FileInfo, DosStampsAreLocalTimeOfTheRightField)
{
    struct Case {
        bool directory;
        FILETIME write;
        FILETIME creation;
        u16 date;
        u16 time;
    };
    const Case cases[] = {
        // Summer in Berlin: UTC+2; the file's stamp is its last write.
        {false, utc(2020, 6, 15, 12, 34, 56), utc(2001, 1, 1, 0, 0, 0), dosDate(2020, 6, 15),
         dosTime(14, 34, 56)},
        // A directory is stamped with its creation time (winter, UTC+1).
        {true, utc(2020, 6, 15, 12, 34, 56), utc(2019, 12, 31, 23, 30, 1), dosDate(2020, 1, 1),
         dosTime(0, 30, 0)},
        // Before 1980 nothing can be written: the earliest stamp.
        {false, utc(1975, 5, 5, 5, 5, 5), utc(1975, 5, 5, 5, 5, 5), dosDate(1980, 1, 1),
         dosTime(0, 0, 0)},
        // After 2107: the last stamp.
        {false, utc(2200, 1, 1, 0, 0, 0), utc(2200, 1, 1, 0, 0, 0), dosDate(2107, 12, 31),
         dosTime(23, 59, 58)},
    };
    for (const Case& c : cases) {
        FileInfo info;
        info.isDirectory = c.directory;
        info.lastWriteTime = c.write;
        info.creationTime = c.creation;
        u16 date = 0, time = 0;
        info.getDosDateTime(&date, &time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

TEST(FileInfo, ResetClearsEveryField)
{
    TempDir dir;
    writeFileBytes(dir.file("f"), "abc");
    FileInfo info;
    ASSERT_TRUE(info.loadFileInfoUtf8(dir.file("f").c_str(), nullptr));
    ASSERT_FALSE(info.loadFileInfoUtf8(dir.file("missing").c_str(), nullptr));
    EXPECT_EQ(info.path.getSize(), 0u);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.attributes, 0u);
    EXPECT_EQ(fileTimeToU64(info.lastWriteTime), 0u);
}
