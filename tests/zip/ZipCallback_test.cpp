// The Zip event interface as the progress receiver of an operation: percent reports go to the
// write or the unzip event by the writing flag, heartbeats to AbortCheck, the handler's abort
// reaches the monitor, a total of 0 never divides by zero, and the defaults leave every flag as
// it was.

#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/platform/Tick.h>
#include <varnock/zip/ZipCallback.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

class Recorder : public ZipCallback {
public:
    std::vector<std::string> events;
    s32 abortAt = 1000;

    void AbortCheck(bool*) override { events.push_back("check"); }
    void WriteZipPercentDone(s32 percent, bool* abort) override
    {
        events.push_back("write " + std::to_string(percent));
        if (percent >= abortAt) *abort = true;
    }
    void UnzipPercentDone(s32 percent, bool* abort) override
    {
        events.push_back("unzip " + std::to_string(percent));
        if (percent >= abortAt) *abort = true;
    }
};

TEST(ZipCallback, PercentReportsFollowTheWritingFlag)
{
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing);
        Recorder r;
        r.setWritingZip(writing);
        ProgressMonitor pm(&r, 400);
        bool abort = false;
        for (int i = 0; i < 4; ++i)
            pm.consumeProgress(100, &abort);
        const std::string kind = writing ? "write " : "unzip ";
        const std::vector<std::string> expected = {kind + "25", kind + "50", kind + "75",
                                                   kind + "100"};
        EXPECT_EQ(r.events, expected);
        EXPECT_FALSE(abort);
    }
}

TEST(ZipCallback, HeartbeatsGoToAbortCheckAndAnAbortReachesTheMonitor)
{
    Recorder r;
    r.abortAt = 50;
    ProgressMonitor pm(&r, 1000);
    bool abort = false;
    pm.consumeProgress(500, &abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(pm.isAborted());
    EXPECT_EQ(r.events, std::vector<std::string>{"unzip 50"});

    // No new percent and more than 300 ms since the last callback: an abort check instead.
    r.events.clear();
    const u32 start = getTickCount();
    while (getTickCount() - start <= ProgressMonitor::kAbortCheckIntervalMs + 20) {
    }
    pm.consumeProgress(0, &abort);
    EXPECT_EQ(r.events, std::vector<std::string>{"check"});
}

TEST(ZipCallback, ATotalOfZeroReportsAtMostOnce)
{
    Recorder r;
    r.setWritingZip(true);
    ProgressMonitor pm(&r, 0);
    bool abort = false;
    for (int i = 0; i < 3; ++i)
        pm.consumeProgress(0, &abort);
    pm.consumeRemaining();
    EXPECT_LE(r.events.size(), 1u);
    for (const std::string& e : r.events)
        EXPECT_EQ(e, "write 100");
}

TEST(ZipCallback, DefaultsLeaveEveryFlagAsItWas)
{
    ZipCallback base;
    for (bool value : {false, true}) {
        bool flag = value;
        base.percentDone(10, &flag);
        base.abortCheck(&flag);
        base.ToBeAdded("a", 1, &flag);
        base.FileAdded("a", 1, &flag);
        base.ToBeZipped("a", 1, &flag);
        base.FileZipped("a", 1, 1, &flag);
        base.ToBeUnzipped("a", 1, 1, &flag);
        base.FileUnzipped("a", 1, 1, &flag);
        base.setWritingZip(true);
        base.percentDone(20, &flag);
        EXPECT_EQ(flag, value);
    }
}

} // namespace
