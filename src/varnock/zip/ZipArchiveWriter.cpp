#include <varnock/zip/ZipArchiveWriter.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DeferredLog.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipCallback.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipRecordOutput.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace varnock {

using namespace zipformat;

namespace {

// Central records an end record can count without Zip64.
constexpr u32 kMaxCentralRecords = 0xFFFF;

} // namespace

// One entry of the write, with what the calling thread needs of it taken before any worker
// starts, and, for an entry compressed ahead, its buffer and log.
struct ZipArchiveWriter::Item {
    ClsZipEntry2* entry = nullptr;
    StringBuffer eventName;
    u32 size = 0;
    bool directory = false;
    // Compressed ahead by the pool, at this place of its queue.
    bool ahead = false;
    size_t queuePos = 0;
    enum State : u8 { kWaiting, kRunning, kDone } state = kWaiting;
    // Counts what the worker has read of the entry so far, for the writing thread's progress
    // reports; it also carries an abort to the worker's pipeline. Made before any worker starts.
    std::unique_ptr<ProgressMonitor> counter;
    DataBuffer bytes;
    DeferredLog log;
    bool ok = false;
    u32 compressed = 0;
    u32 crc = 0;
};

// The worker threads, and the hand-over of the entries they compress ahead.
class ZipArchiveWriter::Pool {
public:
    // How often the writing thread, while it waits for a worker, reports progress and gives the
    // caller its abort check.
    static constexpr std::chrono::milliseconds kHeartbeat{100};

    Pool(std::vector<Item>& items, int oemCodePage) : m_items(items), m_oemCodePage(oemCodePage)
    {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].ahead) continue;
            items[i].queuePos = m_queue.size();
            items[i].counter = std::make_unique<ProgressMonitor>(nullptr, items[i].size);
            m_queue.push_back(i);
        }
    }

    ~Pool()
    {
        stop();
        for (std::thread& t : m_threads)
            t.join();
    }

    // Starts up to n workers; fewer when the system refuses threads. With none, the calling
    // thread compresses what it waits for itself; otherwise it only writes and reports, and the
    // entry it waits for is always the next a worker takes, since nothing before it holds budget.
    void start(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            try {
                m_threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    // Waits until the item is compressed, compressing it here when no worker has taken it.
    // While it waits, heartbeat() runs on this thread every kHeartbeat; when it returns true the
    // workers are told to stop (the wait still ends only when the item's worker let go of it).
    template <typename Heartbeat> void waitFor(Item& item, Heartbeat heartbeat)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (item.state == Item::kWaiting && m_threads.empty()) {
            // No worker could be started. Nothing before the item holds budget, so it is the
            // next in the queue.
            takeNext();
            lock.unlock();
            compress(item);
            lock.lock();
            item.state = Item::kDone;
        }
        while (!m_changed.wait_for(lock, kHeartbeat, [&] { return item.state == Item::kDone; })) {
            lock.unlock();
            const bool stop = heartbeat();
            lock.lock();
            if (stop) stopLocked();
        }
    }

    // Bytes the workers have read of the entries from the item on (the item itself, and the
    // ones running or finished ahead of it): a finished entry counts whole.
    u64 progressFrom(const Item& item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        u64 sum = 0;
        for (size_t pos = item.queuePos; pos < m_next; ++pos) {
            const Item& it = m_items[m_queue[pos]];
            sum += it.state == Item::kDone ? it.size : it.counter->getAmountConsumed();
        }
        return sum;
    }

    // No further entry is started, and the running ones are asked to stop.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopLocked();
        }
        m_changed.notify_all();
    }

    // The item's bytes were written: its budget goes back to the workers.
    void release(Item& item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reserved -= item.size;
        }
        m_changed.notify_all();
    }

private:
    // Under the mutex.
    void stopLocked()
    {
        m_stop = true;
        for (size_t pos = 0; pos < m_next; ++pos) {
            Item& it = m_items[m_queue[pos]];
            if (it.state == Item::kRunning) it.counter->requestAbort();
        }
    }

    bool canTakeNext() const
    {
        if (m_next >= m_queue.size()) return false;
        const u64 size = m_items[m_queue[m_next]].size;
        return m_reserved == 0 || m_reserved + size <= kMemoryBudget;
    }

    // Under the mutex.
    Item& takeNext()
    {
        Item& item = m_items[m_queue[m_next++]];
        item.state = Item::kRunning;
        m_reserved += item.size;
        return item;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock,
                           [&] { return m_stop || canTakeNext() || m_next >= m_queue.size(); });
            if (m_stop || m_next >= m_queue.size()) return;
            Item& item = takeNext();
            lock.unlock();
            compress(item);
            lock.lock();
            item.state = Item::kDone;
            m_changed.notify_all();
        }
    }

    void compress(Item& item)
    {
        try {
            // Deflate output is rarely larger than its input; the headers come on top.
            item.bytes.ensureCapacity(item.size + item.size / 256 + 4096);
            OutputDataBuffer out(item.bytes);
            u32 offset = 0;
            item.ok =
                item.entry->writeLocalEntry(&out, offset, item.counter.get(), item.log,
                                            item.compressed, item.crc, nullptr, m_oemCodePage);
        } catch (const std::bad_alloc&) {
            item.ok = false;
            item.log.logError("Out of memory.");
        }
    }

    std::vector<Item>& m_items;
    int m_oemCodePage;
    std::vector<size_t> m_queue;
    size_t m_next = 0;
    u64 m_reserved = 0;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};

ZipArchiveWriter::ZipArchiveWriter(const std::vector<ClsZipEntry2*>& entries, int oemCodePage,
                                   bool discardPaths)
    : m_entries(entries), m_oemCodePage(oemCodePage), m_discardPaths(discardPaths)
{
}

unsigned ZipArchiveWriter::defaultThreads()
{
    if (const char* env = std::getenv("VARNOCK_ZIP_THREADS")) {
        const long n = std::strtol(env, nullptr, 10);
        if (n >= 1 && n <= 64) return unsigned(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n > kMaxThreads ? kMaxThreads : n;
}

int ZipArchiveWriter::write(Output& out, const StringBuffer& comment, LogBase& log,
                            bool* allWritten)
{
    *allWritten = true;
    if (comment.getSize() > kMaxFieldLength) {
        log.logError("The archive comment is longer than 65,535 bytes, which the end record "
                     "cannot hold");
        return -1;
    }
    std::vector<Item> items;
    items.reserve(m_entries.size());
    for (ClsZipEntry2* e : m_entries) {
        if (e->isCleared() || (m_discardPaths && e->isDirectory())) continue;
        e->setExcluded(false);
        items.emplace_back();
        Item& item = items.back();
        item.entry = e;
        e->getFileName(item.eventName);
        item.size = e->getUncompressedLength();
        item.directory = e->isDirectory();
        item.ahead =
            m_threads > 1 && e->getEntryType() == ClsZipEntry2::kFile && item.size <= kMemoryBudget;
    }
    u32 offset = 0;
    if (!writeLocalRecords(items, out, offset, log, allWritten)) return -1;
    return writeCentralDirectory(items, out, offset, comment, log) ? 0 : -1;
}

bool ZipArchiveWriter::writeLocalRecords(std::vector<Item>& items, Output& out, u32& offset,
                                         LogBase& log, bool* allWritten)
{
    u64 total = 0;
    for (const Item& item : items)
        total += item.size;
    ProgressMonitor monitor(m_callback, total > kMax32 ? kMax32 : u32(total));
    MemoryDataPool pool;
    std::unique_ptr<Pool> workers;
    if (m_threads > 1) {
        workers = std::make_unique<Pool>(items, m_oemCodePage);
        workers->start(m_threads);
    }
    // Progress counts what has been read and compressed, whether it is written yet or still in a
    // worker's buffer: done is the content of the entries before the one being written, plus
    // what the workers have of that one and of those after it. Every report runs on this thread.
    u64 before = 0;
    auto reportUpTo = [&](u64 done) {
        const u32 target = done > monitor.getTotal() ? monitor.getTotal() : u32(done);
        const u32 now = monitor.getAmountConsumed();
        bool abort = false;
        if (target > now)
            monitor.consumeProgress(target - now, &abort);
        else
            monitor.abortCheck();
        return monitor.isAborted();
    };
    bool aborted = false;
    for (Item& item : items) {
        ClsZipEntry2* e = item.entry;
        auto heartbeat = [&] { return reportUpTo(before + workers->progressFrom(item)); };
        const bool events = m_callback != nullptr && !item.directory;
        if (events) {
            bool exclude = false;
            m_callback->ToBeZipped(item.eventName.getString(), item.size, &exclude);
            if (exclude) {
                if (item.ahead) {
                    workers->waitFor(item, heartbeat);
                    workers->release(item);
                    item.bytes.clearAndFree();
                }
                e->setExcluded(true);
                before += item.size;
                if (monitor.isAborted()) {
                    aborted = true;
                    break;
                }
                continue;
            }
        }
        bool ok = false;
        u32 compressed = 0;
        u32 crc = 0;
        if (item.ahead) {
            workers->waitFor(item, heartbeat);
            if (monitor.isAborted()) {
                aborted = true;
                break;
            }
            item.log.replayInto(log);
            ok = item.ok;
            compressed = item.compressed;
            if (ok) {
                if (ZipEntryCache* info = e->getCentralInfo()) info->localHeaderOffset = offset;
                ZipRecordOutput record(out, offset, &log);
                ok = record.write(item.bytes.getData2(), item.bytes.getSize());
            }
            item.bytes.clearAndFree();
            workers->release(item);
        } else {
            ok = e->writeLocalEntry(&out, offset, &monitor, log, compressed, crc, &pool,
                                    m_oemCodePage);
        }
        before += item.size;
        reportUpTo(before + (workers && item.ahead ? workers->progressFrom(item) - item.size : 0));
        if (!ok) {
            log.logData("FailedFile", item.eventName.getString());
            *allWritten = false;
            e->setWritten(false);
        }
        if (events) {
            bool abort = false;
            m_callback->FileZipped(item.eventName.getString(), item.size, compressed, &abort);
            if (abort) aborted = true;
        }
        if (aborted || monitor.isAborted()) {
            aborted = true;
            break;
        }
    }
    if (aborted) {
        if (workers) workers->stop();
        log.logError("Zip aborted.");
        return false;
    }
    return true;
}

bool ZipArchiveWriter::writeCentralDirectory(std::vector<Item>& items, Output& out, u32& offset,
                                             const StringBuffer& comment, LogBase& log)
{
    MemoryDataPool pool;
    const u32 start = offset;
    u32 n = 0;
    for (Item& item : items) {
        ClsZipEntry2* e = item.entry;
        if (!e->isWritten() || e->isExcluded() || e->isCleared()) continue;
        if (n == kMaxCentralRecords) {
            log.logError("The archive would hold more than 65,535 entries, which the end record "
                         "cannot count without Zip64");
            return false;
        }
        if (!e->writeCentralRecord(&out, offset, log, &pool, m_oemCodePage)) {
            log.logData("filename", item.eventName.getString());
            log.logError("Failed to write the central directory record");
            return false;
        }
        ++n;
    }
    ZipEndRecord end;
    end.signature = kEndRecordSignature;
    end.entriesOnDisk = u16(n);
    end.totalEntries = u16(n);
    end.directorySize = offset - start;
    end.directoryOffset = start;
    end.commentLength = u16(comment.getSize());
    u8 record[ZipEndRecord::kSize];
    end.write(record);
    ZipRecordOutput output(out, offset, &log);
    return output.write(record, sizeof record) &&
           (comment.getSize() == 0 || output.write(comment.getString(), comment.getSize()));
}

} // namespace varnock
