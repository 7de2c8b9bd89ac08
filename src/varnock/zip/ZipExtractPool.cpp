#include <varnock/zip/ZipExtractPool.h>

#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/platform/Types.h>

#include <system_error>

namespace varnock {

ZipExtractPool::ZipExtractPool(std::vector<Member>& members, BeneathDirectory& target,
                               bool discardPaths, const char* tempDir)
    : m_members(members), m_target(target), m_discardPaths(discardPaths), m_tempDir(tempDir)
{
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i].ahead) continue;
        members[i].queuePos = m_queue.size();
        // Counts without a cap: the calling thread hands on exactly what the member consumed.
        members[i].counter = std::make_unique<ProgressMonitor>(nullptr, 0xFFFFFFFFu);
        m_queue.push_back(i);
    }
}

ZipExtractPool::~ZipExtractPool()
{
    stop();
    for (std::thread& t : m_threads)
        t.join();
}

void ZipExtractPool::start(unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

void ZipExtractPool::waitFor(Member& member, const std::function<bool()>& heartbeat,
                             MemoryDataPool& pool)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (member.state == Member::kWaiting && m_threads.empty()) {
        // No worker could be started. Everything before the member was released, so it is the
        // next in the queue.
        takeNext();
        lock.unlock();
        stage(member, pool);
        lock.lock();
        member.state = Member::kDone;
    }
    while (!m_changed.wait_for(lock, kHeartbeat, [&] { return member.state == Member::kDone; })) {
        lock.unlock();
        const bool stop = heartbeat();
        lock.lock();
        if (stop) stopLocked();
    }
}

void ZipExtractPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopLocked();
    }
    m_changed.notify_all();
}

void ZipExtractPool::release(Member&)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
    }
    m_changed.notify_all();
}

// Under the mutex.
void ZipExtractPool::stopLocked()
{
    m_stop = true;
    for (size_t pos = m_released; pos < m_next; ++pos) {
        Member& m = m_members[m_queue[pos]];
        if (m.state == Member::kRunning) m.counter->requestAbort();
    }
}

// Under the mutex.
bool ZipExtractPool::canTakeNext() const
{
    return m_next < m_queue.size() && m_next - m_released < kMaxPending;
}

// Under the mutex.
ZipExtractPool::Member& ZipExtractPool::takeNext()
{
    Member& m = m_members[m_queue[m_next++]];
    m.state = Member::kRunning;
    return m;
}

void ZipExtractPool::work()
{
    // The worker's own view of the archive file: its own descriptor and window.
    MemoryDataPool pool;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || canTakeNext() || m_next >= m_queue.size(); });
        if (m_stop || m_next >= m_queue.size()) return;
        Member& m = takeNext();
        lock.unlock();
        stage(m, pool);
        lock.lock();
        m.state = Member::kDone;
        m_changed.notify_all();
    }
}

void ZipExtractPool::stage(Member& m, MemoryDataPool& pool)
{
    try {
        m.ok = m.entry->stageUnzip(m_target, m_discardPaths, m.log, m.counter.get(), m_tempDir,
                                   &pool, m.staged);
    } catch (...) {
        // Allocation is the only thing that throws down there; whatever it was, the member fails
        // and nothing of it is left.
        m.ok = false;
        m.staged.file.discard();
        try {
            m.log.logError("Out of memory.");
        } catch (...) {
        }
    }
}

} // namespace varnock
