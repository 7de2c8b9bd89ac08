#pragma once
// MemoryDataSink: a DataSink that holds what it accepts in a ring until its reader consumes it.

#include <varnock/foundation/DataSink.h>
#include <varnock/foundation/StreamingBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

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

} // namespace varnock
