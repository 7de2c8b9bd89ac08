#pragma once
// CipherBlockBuffer: the plain block buffer of the ciphers' block operations. It owns one heap
// block whose capacity is always a multiple of 16 bytes and records how many of those bytes are
// valid data. A new block is zero-filled, so the bytes between the valid data and the capacity,
// which the block operations encipher with the rest, are never uninitialised memory.

#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class CipherBlockBuffer {
public:
    static constexpr u32 GRANULE = 16;

    // Empty: no block, length and capacity 0.
    CipherBlockBuffer();
    ~CipherBlockBuffer();
    CipherBlockBuffer(const CipherBlockBuffer&) = delete;
    CipherBlockBuffer& operator=(const CipherBlockBuffer&) = delete;

    // Frees the block: no data, length and capacity 0.
    void clear();
    // clear, then a zero-filled block of n rounded up to a multiple of 16 bytes (none for n <= 0);
    // length 0. False only when the memory cannot be had.
    bool allocate(int n);

    u8* getData() { return m_data.get(); }
    const u8* getData() const { return m_data.get(); }
    u32 getLength() const { return m_length; }
    u32 getCapacity() const { return m_capacity; }
    // The number of valid bytes, at most the capacity.
    void setLength(u32 n) { m_length = n < m_capacity ? n : m_capacity; }

private:
    std::unique_ptr<u8[]> m_data;
    u32 m_length = 0;
    u32 m_capacity = 0;
};

} // namespace varnock
