#pragma once
// ZipExtractPool: the worker threads of an archive's Unzip, which decode members of the opened
// archive ahead of the calling thread, each into its pending file beneath the target.
//
// Design. Decoding and writing a member is the cost of an extraction, and members are
// independent once no two of them touch the same name (the caller checks that first and
// extracts in order otherwise), so workers take the members in list order and stage each:
// the file is made under a temporary name beneath the one target directory, decoded, checked
// (CRC-32 and size) and given its time, all through the member's own log, progress counter and
// the worker's own view of the archive file (a MemoryDataPool per worker: a descriptor and
// window of its own, positioned reads). Nothing takes its name there: the calling thread, in
// list order, waits for each member, puts its file under its name, replays its log and fires
// its events, so what is written, logged and reported does not depend on the thread count, and
// a member that was never reached is never committed.
//
// Invariants:
//   - a worker touches only the member it took (its entry read-only, its log, counter and
//     pending file); the calling thread reads a member again only after the worker handed it
//     back (under the pool's mutex);
//   - workers take members in list order and at most kMaxPending of them are held (taken and
//     not yet released by the calling thread), each holding two descriptors until it is
//     committed; the calling thread consumes in the same order, so the member it waits for is
//     always either running or the next to start;
//   - stop() lets no further member start and asks the running ones to stop through their
//     counters; the destructor joins every worker, and a pending file that was never committed
//     is removed with its member. A member staged ahead may have made directories; when the
//     calling thread stops before reaching it, it removes those again (when empty and needed by
//     no member it reached), so the tree is the one an extraction in order leaves.

#include <varnock/foundation/DeferredLog.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnock {

class MemoryDataPool;

class ZipExtractPool {
public:
    // Members held by the workers ahead of the calling thread.
    static constexpr size_t kMaxPending = 64;
    // How often the calling thread, while it waits for a worker, reports progress and gives the
    // caller its abort check.
    static constexpr std::chrono::milliseconds kHeartbeat{100};

    // One member of the extraction, staged by a worker when ahead is set.
    struct Member {
        ClsZipEntry2* entry = nullptr;
        bool ahead = false;
        size_t queuePos = 0;
        enum State : u8 { kWaiting, kRunning, kDone } state = kWaiting;
        // Counts what the worker decoded; carries an abort to its pipeline.
        std::unique_ptr<ProgressMonitor> counter;
        DeferredLog log;
        bool ok = false;
        ClsZipEntry2::Staged staged;
    };

    // Over the members (which outlive the pool), writing beneath target.
    ZipExtractPool(std::vector<Member>& members, BeneathDirectory& target, bool discardPaths,
                   const char* tempDir);
    // Stops and joins the workers.
    ~ZipExtractPool();
    ZipExtractPool(const ZipExtractPool&) = delete;
    ZipExtractPool& operator=(const ZipExtractPool&) = delete;

    // Starts up to n workers; fewer when the system refuses threads. With none, the calling
    // thread stages what it waits for itself.
    void start(unsigned n);
    // Waits until the member is staged, staging it here (through pool) when no worker could be
    // started. While it waits, heartbeat() runs on this thread every kHeartbeat; when it returns
    // true the workers are told to stop (the wait still ends only when the member's worker let
    // go of it).
    void waitFor(Member& member, const std::function<bool()>& heartbeat, MemoryDataPool& pool);
    // No further member is started, and the running ones are asked to stop.
    void stop();
    // The calling thread is done with the member: its place goes back to the workers.
    void release(Member& member);

private:
    void stopLocked();
    bool canTakeNext() const;
    Member& takeNext();
    void work();
    void stage(Member& member, MemoryDataPool& pool);

    std::vector<Member>& m_members;
    BeneathDirectory& m_target;
    bool m_discardPaths;
    const char* m_tempDir;
    std::vector<size_t> m_queue;
    size_t m_next = 0;
    size_t m_released = 0;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

} // namespace varnock
