#pragma once
// StreamingBuffer: a fixed-size ring of bytes, the input of every pipeline stage.

#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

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

} // namespace varnock
