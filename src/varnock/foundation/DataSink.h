#pragma once
// DataSink: the base of the receivers of a byte stream (MemoryDataSink holds bytes in a ring for
// the next pipeline stage, FileDataSink writes through an Output, NullDataSink keeps nothing).
// Each sink counts the bytes it accepts and, when given a progress monitor, reports them.

#include <varnock/platform/Types.h>

namespace varnock {

class ProgressMonitor;

class DataSink {
public:
    // Free space reported by sinks without a limit.
    static constexpr u32 kUnlimitedSpace = 999999999;

    DataSink();
    virtual ~DataSink();
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;

    // Takes n bytes; the base takes none and returns false.
    virtual bool writeBytes(const u8* data, u32 n);
    // Bytes accepted so far.
    virtual u32 getNumBytesWritten() const;
    // Bytes accepted but not yet passed on (0 for the base).
    virtual u32 getNumPending() const;
    // How many bytes the sink can take now. The base returns false and leaves *out alone.
    virtual bool getFreeSpace(u32* out) const;

    // Marks that the producer has no more input for this sink.
    void setFinished() { m_finished = true; }
    bool isFinished() const { return m_finished; }

    // The monitor that hears of every byte accepted (null: none); not owned.
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* getProgressMonitor() const { return m_monitor; }

protected:
    // Counts n accepted bytes and reports them to the monitor. False (nothing counted) when the
    // count would pass the u32 range.
    bool countBytes(u32 n);

    u32 m_byteCount = 0;
    bool m_finished = false;
    ProgressMonitor* m_monitor = nullptr;
};

} // namespace varnock
