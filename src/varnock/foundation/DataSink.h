#pragma once
// Receivers of a byte stream: the base DataSink, a fixed-size ring buffer in memory (the input of
// every pipeline stage), a file sink writing through an Output, and a sink that keeps nothing.
// Each sink counts the bytes it accepts and, when given a progress monitor, reports them.

#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class Output;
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

// A fixed-size ring of bytes.
class StreamingBuffer {
public:
    StreamingBuffer();
    virtual ~StreamingBuffer();
    StreamingBuffer(const StreamingBuffer&) = delete;
    StreamingBuffer& operator=(const StreamingBuffer&) = delete;

    // Discards the content and allocates a block of size bytes (no block for 0). False when the
    // memory cannot be had (the ring is then without a block).
    bool allocate(u32 size);
    // Stores min(n, free) bytes and returns how many.
    u32 write(const u8* data, u32 n);
    // The held bytes as at most two spans, oldest first; all zero when empty.
    void getReadRegions(const u8** p1, u32* n1, const u8** p2, u32* n2) const;
    // Marks min(n, held) bytes as read.
    void consume(u32 n);
    // Frees the block; everything 0.
    void freeBuffer();

    u32 getCapacity() const { return m_capacity; }
    u32 getFree() const { return m_free; }
    u32 getCount() const { return m_count; }

private:
    std::unique_ptr<u8[]> m_block;
    u32 m_capacity = 0;
    u32 m_free = 0;
    u32 m_writePos = 0;
    u32 m_count = 0;
    u32 m_readPos = 0;
};

// A sink that holds what it accepts in a ring until its reader consumes it.
class MemoryDataSink : public DataSink {
public:
    MemoryDataSink();
    ~MemoryDataSink() override;

    // Allocates the ring (discarding its content); false when the memory cannot be had.
    bool setBufferSize(u32 n);

    // Stores as many bytes as fit; true only when all n fitted.
    bool writeBytes(const u8* data, u32 n) override;
    // The bytes held in the ring.
    u32 getNumPending() const override;
    // *out = the free room in the ring; true when it is above 0.
    bool getFreeSpace(u32* out) const override;

    // The ring, for the reader that consumes it.
    StreamingBuffer& getRing() { return m_ring; }
    const StreamingBuffer& getRing() const { return m_ring; }

protected:
    StreamingBuffer m_ring;
};

// Writes into an Output (not owned). A short write marks the sink failed and detaches it, so
// every later write fails at once; the user of the sink tests writeFailed() afterwards.
class FileDataSink : public DataSink {
public:
    FileDataSink();
    ~FileDataSink() override;

    void setOutput(Output* output) { m_output = output; }
    bool writeFailed() const { return m_writeFailed; }

    // False without an output or for null data with n > 0; true for n = 0.
    bool writeBytes(const u8* data, u32 n) override;
    // Unlimited: kUnlimitedSpace, true.
    bool getFreeSpace(u32* out) const override;

private:
    Output* m_output = nullptr;
    bool m_writeFailed = false;
};

// Counts and reports what it is given and keeps nothing.
class NullDataSink : public DataSink {
public:
    NullDataSink();
    ~NullDataSink() override;

    bool writeBytes(const u8* data, u32 n) override;
    // Unlimited: kUnlimitedSpace, true.
    bool getFreeSpace(u32* out) const override;
};

} // namespace varnock
