#include <varnock/foundation/ProgressMonitor.h>

#include <varnock/platform/Tick.h>

namespace varnock {

ProgressMonitor::ProgressMonitor(ProgressEvent* event, u32 total)
    : m_total(total), m_event(event), m_lastCallbackTick(getTickCount())
{
}

ProgressMonitor::~ProgressMonitor() {}

u32 ProgressMonitor::calcPercent(u32 done, u32 total)
{
    if (total == 0) return 100;
    while (total > 1000000) {
        done /= 10;
        total /= 10;
    }
    // done may exceed total when called directly; 64 bits keep the product exact.
    return static_cast<u32>(static_cast<u64>(done) * 100 / total);
}

bool ProgressMonitor::advanceTo(u32 newDone, u32* newPercent)
{
    u32 oldPercent = calcPercent(m_done, m_total);
    m_done = newDone < m_total ? newDone : m_total;
    *newPercent = calcPercent(m_done, m_total);
    return *newPercent > oldPercent;
}

void ProgressMonitor::finishReport(bool* abort)
{
    if (*abort) m_aborted = true;
    *abort = m_aborted;
}

void ProgressMonitor::consumeProgress(u32 n, bool* abort)
{
    bool local = false;
    if (abort == nullptr) abort = &local;
    *abort = false;
    u64 sum = static_cast<u64>(m_done.load()) + n;
    u32 percent = 0;
    bool grew = advanceTo(sum > m_total ? m_total : static_cast<u32>(sum), &percent);
    if (m_event != nullptr) {
        u32 now = getTickCount();
        if (grew) {
            m_lastCallbackTick = now;
            m_event->percentDone(static_cast<s32>(percent), abort);
        } else if (now - m_lastCallbackTick > kAbortCheckIntervalMs) {
            m_lastCallbackTick = now;
            m_event->abortCheck(abort);
        }
    }
    finishReport(abort);
}

void ProgressMonitor::setAmountConsumed(u32 n, bool* abort)
{
    bool local = false;
    if (abort == nullptr) abort = &local;
    *abort = false;
    u32 percent = 0;
    bool grew = advanceTo(n, &percent);
    if (m_event != nullptr && grew) m_event->percentDone(static_cast<s32>(percent), abort);
    finishReport(abort);
}

void ProgressMonitor::consumeRemaining()
{
    if (m_done == m_total) return;
    bool abort = false;
    consumeProgress(m_total - m_done.load(), &abort);
}

void ProgressMonitor::abortCheck()
{
    if (m_event == nullptr) return;
    u32 now = getTickCount();
    if (now - m_lastCallbackTick <= kAbortCheckIntervalMs) return;
    m_lastCallbackTick = now;
    bool abort = false;
    m_event->abortCheck(&abort);
    if (abort) m_aborted = true;
}

void ProgressMonitor::reset(u32 total)
{
    m_total = total;
    m_done = 0;
    m_aborted = false;
}

void ProgressMonitor::addTag(const char* tag)
{
    m_tags.appendChar(':');
    m_tags.append(tag);
    m_tags.appendChar(':');
}

bool ProgressMonitor::hasTag(const char* tag) const
{
    if (tag == nullptr || *tag == '\0') return false;
    return m_tags.contains(tag);
}

bool countTransferredBytes(u32& counter, u32 n, ProgressMonitor* monitor)
{
    if (n > 0xFFFFFFFFu - counter) return false;
    counter += n;
    if (monitor != nullptr && n > 0) {
        bool abort = false;
        monitor->consumeProgress(n, &abort);
    }
    return true;
}

void ProgressMonitor::consumeProgress(u32 n, bool& abort)
{
    consumeProgress(n, &abort);
}

} // namespace varnock
