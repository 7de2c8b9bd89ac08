// Progress and Cancel while the archive writer compresses on its worker threads: the percent
// events rise with the work the workers have done (not only when an entry is written), every event
// and abort check comes on the calling thread, and an abort stops the workers and leaves no
// temporary file and no archive behind.

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/ScopedEnv.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveHolder.h"

#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipCallback.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

size_t entriesIn(const std::string& dir)
{
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        closedir(d);
    }
    return n;
}

class Recorder : public ZipCallback {
public:
    explicit Recorder(int abortAt = 101) : m_abortAt(abortAt) {}
    std::vector<int> percents;
    int zippedBeforeFirstPercent = -1;
    int zipped = 0;
    bool otherThread = false;

    void WriteZipPercentDone(s32 percent, bool* abort) override
    {
        note();
        if (percents.empty()) zippedBeforeFirstPercent = zipped;
        percents.push_back(percent);
        if (percent >= m_abortAt) *abort = true;
    }
    void AbortCheck(bool*) override { note(); }
    void FileZipped(const char*, u32, u32, bool*) override
    {
        note();
        ++zipped;
    }

private:
    void note()
    {
        if (std::this_thread::get_id() != m_thread) otherThread = true;
    }
    int m_abortAt;
    std::thread::id m_thread = std::this_thread::get_id();
};

TEST(ZipWriteProgress, OneLargeFileReportsItsProgressWhileAWorkerCompressesIt)
{
    ScopedEnv threads("VARNOCK_ZIP_THREADS", "4"); // whatever the machine has
    TempDir dir;
    writeFileBytes(dir.file("big"), compressibleText(48u << 20, 1));
    ZipArchiveHolder z;
    XString path = xstr(dir.file("out.zip")), temp = xstr(dir.path());
    ASSERT_TRUE(z->NewZip(path));
    z->put_TempDir(temp);
    z.addFile("big", dir.file("big"));
    Recorder events;
    ASSERT_TRUE(z->WriteZip(&events)) << z.log();
    EXPECT_FALSE(events.otherThread);
    ASSERT_FALSE(events.percents.empty());
    // Before the fix the only percent event was 100, after the entry was written.
    EXPECT_EQ(events.zippedBeforeFirstPercent, 0);
    EXPECT_LT(events.percents.front(), 50);
    EXPECT_GE(events.percents.size(), 3u);
    for (size_t i = 1; i < events.percents.size(); ++i)
        EXPECT_GT(events.percents[i], events.percents[i - 1]);
    EXPECT_EQ(events.percents.back(), 100);
}

TEST(ZipWriteProgress, CancelStopsTheWorkersAndLeavesNothingBehind)
{
    ScopedEnv threads("VARNOCK_ZIP_THREADS", "4"); // whatever the machine has
    TempDir dir, temp;
    writeFileBytes(dir.file("big"), compressibleText(48u << 20, 2));
    writeFileBytes(dir.file("small"), compressibleText(1000, 3));
    ZipArchiveHolder z;
    XString path = xstr(dir.file("out.zip")), tempDir = xstr(temp.path());
    ASSERT_TRUE(z->NewZip(path));
    z->put_TempDir(tempDir);
    z.addFile("big", dir.file("big"));
    z.addFile("small", dir.file("small"));
    Recorder events(10);
    EXPECT_FALSE(z->WriteZip(&events));
    EXPECT_NE(z.log().find("Zip aborted."), std::string::npos) << z.log();
    EXPECT_FALSE(events.otherThread);
    ASSERT_FALSE(events.percents.empty());
    EXPECT_LT(events.percents.back(), 50) << "the abort came only at the end";
    EXPECT_EQ(events.zipped, 0) << "the large entry was finished before the abort took";
    EXPECT_EQ(entriesIn(temp.path()), 0u) << "a temporary file was left";
    EXPECT_NE(access(dir.file("out.zip").c_str(), F_OK), 0);
}

} // namespace
