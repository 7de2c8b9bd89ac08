#pragma once
// Progress of one long operation. The operation tells the monitor how much of its total it has
// done; the monitor turns that into percent-done callbacks, raised only when the whole percent
// grows, and between them an abort check at most once per 301 ms of work. Without an event the
// monitor only counts.
//
// An abort asked for by a handler, whether in a percent callback, in an abort check during
// progress or in the heartbeat of a caller that waits without progress, stays latched until
// reset(): every later progress report hands it back, so a caller that tests only the flag of its
// next report still stops.
//
// Threads: a monitor without an event may count on one thread while another reads
// getAmountConsumed() or asks it to stop with requestAbort() (the Zip writer's workers count the
// entry they compress that way, and the writing thread reports their progress).

#include <varnock/foundation/ProgressEvent.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

#include <atomic>

namespace varnock {

class ProgressMonitor {
public:
    // Tick distance (ms) an abort check must exceed since the last callback.
    static constexpr u32 kAbortCheckIntervalMs = 300;

    // A monitor over total units of work; event may be null and is not owned.
    ProgressMonitor(ProgressEvent* event, u32 total);
    virtual ~ProgressMonitor();
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Whole percent of done in total: 100 when total is 0; large values are scaled down by ten
    // until total is at most 1,000,000 so that the product stays within 32 bits.
    static u32 calcPercent(u32 done, u32 total);

    // Adds n to the amount done (capped at the total) and raises the callbacks. *abort tells
    // whether the operation must stop.
    void consumeProgress(u32 n, bool* abort);
    // Sets the amount done to n (capped at the total); raises only a percent callback.
    void setAmountConsumed(u32 n, bool* abort);
    // Consumes what remains up to the total, so the last callback reports 100.
    void consumeRemaining();
    // Heartbeat for callers that wait without progress: an abort check once more than 300 ms
    // passed since the last callback.
    void abortCheck();

    // True once a handler asked to stop, until reset().
    bool isAborted() const { return m_aborted; }
    // Latches an abort, as a handler's would; safe from another thread.
    void requestAbort() { m_aborted = true; }
    // Starts over with a new total: nothing done, no abort.
    void reset(u32 total);

    // Marks the operation with a tag that lower layers can test.
    void addTag(const char* tag);
    // True when the tag was added (callers pass the bare tag).
    bool hasTag(const char* tag) const;

    u32 getTotal() const { return m_total; }
    u32 getAmountConsumed() const { return m_done; }

    // ---- Forms of the operations above as some callers write them
    // consumeProgress with the abort flag by reference.
    void consumeProgress(u32 n, bool& abort);

private:
    // Moves done to newDone and returns whether the whole percent grew.
    bool advanceTo(u32 newDone, u32* newPercent);
    // Records the handler's answer and hands back the latched state.
    void finishReport(bool* abort);

    u32 m_total;
    std::atomic<u32> m_done{0};
    ProgressEvent* m_event;
    StringBuffer m_tags;
    std::atomic<bool> m_aborted{false};
    u32 m_lastCallbackTick;
};

// Adds n to a byte counter unless that would pass 2^32 - 1 (then false, the counter unchanged),
// and reports the n bytes to the monitor when there is one. An abort asked for there stays
// latched in the monitor for the caller to test.
bool countTransferredBytes(u32& counter, u32 n, ProgressMonitor* monitor);

} // namespace varnock
