#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/platform/Tick.h>

#include <gtest/gtest.h>

#include <vector>

using namespace varnock;

namespace {

// Records every callback; asks to abort at a chosen percent or abort check.
class RecordingEvent : public ProgressEvent {
public:
    void percentDone(s32 percent, bool* abort) override
    {
        percents.push_back(percent);
        if (percent == abortAtPercent) *abort = true;
    }
    void abortCheck(bool* abort) override
    {
        ++abortChecks;
        if (abortInCheck) *abort = true;
    }

    std::vector<s32> percents;
    int abortChecks = 0;
    s32 abortAtPercent = -1;
    bool abortInCheck = false;
};

// Longer than the abort-check interval, with a margin for a coarse clock.
void waitPastInterval()
{
    sleepMs(ProgressMonitor::kAbortCheckIntervalMs + 20);
}

} // namespace

TEST(ProgressMonitor, CalcPercentScalesLargeTotals)
{
    struct Case {
        u32 done, total, percent;
    };
    const Case cases[] = {
        {0, 0, 100},
        {7, 0, 100},
        {0, 10, 0},
        {1, 3, 33},
        {999999, 1000000, 99},
        {1000000, 1000000, 100},
        {1500000000u, 3000000000u, 50},
        {4294967295u, 4294967295u, 100},
        {9, 1000001, 0},
        {2147483647u, 4294967295u, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressMonitor::calcPercent(c.done, c.total), c.percent)
            << c.done << "/" << c.total;
}

TEST(ProgressMonitor, PercentCallbackOnlyWhenWholePercentGrows)
{
    RecordingEvent event;
    ProgressMonitor pm(&event, 1000);
    bool abort = true;
    for (int i = 0; i < 1000; ++i) {
        pm.consumeProgress(1, &abort);
        ASSERT_FALSE(abort);
    }
    std::vector<s32> expected;
    for (s32 p = 1; p <= 100; ++p)
        expected.push_back(p);
    EXPECT_EQ(event.percents, expected);
    EXPECT_EQ(pm.getAmountConsumed(), 1000u);

    // Beyond the total nothing grows; a finished monitor's consumeRemaining does nothing.
    pm.consumeProgress(4000000000u, &abort);
    pm.consumeProgress(4000000000u, &abort);
    pm.consumeRemaining();
    EXPECT_EQ(event.percents.size(), 100u);
    EXPECT_EQ(pm.getAmountConsumed(), 1000u);
}

TEST(ProgressMonitor, ZeroTotalAndMissingEventNeverCallBack)
{
    RecordingEvent event;
    ProgressMonitor zero(&event, 0);
    bool abort = false;
    zero.consumeProgress(5, &abort);
    zero.setAmountConsumed(5, &abort);
    zero.consumeRemaining();
    EXPECT_TRUE(event.percents.empty());

    ProgressMonitor silent(nullptr, 10);
    silent.consumeProgress(3, &abort);
    silent.consumeRemaining();
    silent.abortCheck();
    EXPECT_EQ(silent.getAmountConsumed(), 10u);
    EXPECT_FALSE(silent.isAborted());
}

TEST(ProgressMonitor, ConsumeRemainingReportsHundred)
{
    RecordingEvent event;
    ProgressMonitor pm(&event, 200);
    bool abort = false;
    pm.consumeProgress(50, &abort);
    pm.consumeRemaining();
    EXPECT_EQ(event.percents, (std::vector<s32>{25, 100}));
}

TEST(ProgressMonitor, SetAmountConsumedReportsOnlyGrowth)
{
    RecordingEvent event;
    ProgressMonitor pm(&event, 100);
    bool abort = false;
    pm.setAmountConsumed(40, &abort);
    pm.setAmountConsumed(10, &abort); // lower: no callback
    waitPastInterval();
    pm.setAmountConsumed(10, &abort); // no growth: no abort check either
    pm.setAmountConsumed(500, &abort);
    EXPECT_EQ(event.percents, (std::vector<s32>{40, 100}));
    EXPECT_EQ(event.abortChecks, 0);
    EXPECT_EQ(pm.getAmountConsumed(), 100u);
}

TEST(ProgressMonitor, AbortCheckBetweenPercentsAtMostEvery301ms)
{
    RecordingEvent event;
    ProgressMonitor pm(&event, 1000000);
    bool abort = false;
    pm.consumeProgress(1, &abort);
    pm.consumeProgress(1, &abort);
    EXPECT_EQ(event.abortChecks, 0);
    waitPastInterval();
    pm.consumeProgress(1, &abort);
    pm.consumeProgress(1, &abort);
    EXPECT_EQ(event.abortChecks, 1);
    EXPECT_TRUE(event.percents.empty());
    EXPECT_FALSE(abort);
}

TEST(ProgressMonitor, AbortStaysLatchedUntilReset)
{
    // Each way a handler can ask to stop, followed by progress reports whose handlers do not.
    enum Source { InPercent, InProgressCheck, InHeartbeat };
    for (Source source : {InPercent, InProgressCheck, InHeartbeat}) {
        RecordingEvent event;
        ProgressMonitor pm(&event, 1000);
        bool abort = false;
        if (source == InPercent) {
            event.abortAtPercent = 1;
            pm.consumeProgress(10, &abort);
            EXPECT_TRUE(abort) << source;
        } else {
            event.abortInCheck = true;
            waitPastInterval();
            if (source == InProgressCheck) {
                pm.consumeProgress(0, &abort);
                EXPECT_TRUE(abort) << source;
            } else {
                pm.abortCheck();
            }
            EXPECT_EQ(event.abortChecks, 1) << source;
        }
        ASSERT_TRUE(pm.isAborted()) << source;

        event.abortAtPercent = -1;
        event.abortInCheck = false;
        pm.consumeProgress(100, &abort);
        EXPECT_TRUE(abort) << source;
        pm.setAmountConsumed(500, &abort);
        EXPECT_TRUE(abort) << source;
        pm.abortCheck();
        EXPECT_TRUE(pm.isAborted()) << source;

        pm.reset(50);
        EXPECT_FALSE(pm.isAborted()) << source;
        EXPECT_EQ(pm.getTotal(), 50u);
        EXPECT_EQ(pm.getAmountConsumed(), 0u);
        pm.consumeProgress(25, &abort);
        EXPECT_FALSE(abort) << source;
    }
}

TEST(ProgressMonitor, HeartbeatWaitsForTheInterval)
{
    RecordingEvent event;
    event.abortInCheck = true;
    ProgressMonitor pm(&event, 10);
    pm.abortCheck();
    EXPECT_EQ(event.abortChecks, 0);
    EXPECT_FALSE(pm.isAborted());
}

TEST(ProgressMonitor, TagsMatchAsSubstrings)
{
    ProgressMonitor pm(nullptr, 1);
    EXPECT_FALSE(pm.hasTag("xferMail"));
    pm.addTag("xferMail");
    pm.addTag("fetchMultiple");
    struct Case {
        const char* tag;
        bool present;
    };
    const Case cases[] = {{"xferMail", true}, {"fetchMultiple", true},
                          {"Multi", true},    {"xfermail", false},
                          {"", false},        {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(pm.hasTag(c.tag), c.present) << (c.tag ? c.tag : "(null)");
}
