#pragma once
// DataSource: the base of the sources of a byte stream (FileDataSource reads a file,
// MemoryDataSource a caller's block, MemDataObjSource a range of a MemoryData). Each source counts
// the bytes it hands out and, when given a progress monitor, reports them to it as they pass.
// A read that fails is a failure (false), never the end of the data.

#include <varnock/platform/Types.h>

namespace varnock {

class ProgressMonitor;

class DataSource {
public:
    DataSource();
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // Hands out up to max bytes into buffer and sets *got to their number. The base gives
    // *got = 0 and false.
    virtual bool readBytes(u8* buffer, u32 max, u32* got);
    // True when the source has nothing more to hand out. The base is always at its end.
    virtual bool endOfStream() const;
    // Advances past the next place where the 4 bytes read as a little-endian u32 equal
    // signature; *skipped = the bytes passed before it. The base gives *skipped = 0 and false.
    virtual bool skipToSignature(u32 signature, u32* skipped);

    // Another name for endOfStream.
    bool endOfData() const { return endOfStream(); }
    // readBytes of itemSize x count bytes: the number of bytes read when that succeeded, else 0
    // (also for negative sizes or a product beyond u32).
    int fread(void* buffer, int itemSize, int count);

    // The monitor that hears of every byte handed out (null: none); not owned.
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* getProgressMonitor() const { return m_monitor; }
    // Bytes handed out so far.
    u32 getByteCount() const { return m_byteCount; }

protected:
    // Counts n handed-out bytes and reports them to the monitor. False (nothing counted) when the
    // count would pass the u32 range.
    bool countBytes(u32 n);

    u32 m_byteCount = 0;
    ProgressMonitor* m_monitor = nullptr;
};

} // namespace varnock
