#pragma once
// Bit fields read least significant bit first from a byte span, the bit order of the legacy Zip
// methods (implode, shrink). read() is the decoders' one checked read: it never looks past the
// span and fails without consuming anything when fewer bits remain than asked for.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class LsbBitReader {
public:
    LsbBitReader(const u8* data, size_t size) : m_pos(data), m_end(data ? data + size : data) {}

    // Takes the next n bits (n <= 32); the first bit read is the value's lowest bit.
    bool read(u32 n, u32& value)
    {
        if (m_count < n) {
            refill();
            if (m_count < n) return false;
        }
        value = u32(m_bits & ((u64(1) << n) - 1));
        m_bits >>= n;
        m_count -= n;
        return true;
    }

    // Up to 32 of the next bits without consuming them; available receives how many are real
    // (the bits above them are zero).
    u32 peek(u32& available)
    {
        if (m_count < 32) refill();
        available = m_count < 32 ? m_count : 32;
        return u32(m_bits);
    }

    // Consumes n bits that peek() reported available.
    void skip(u32 n)
    {
        m_bits >>= n;
        m_count -= n;
    }

private:
    void refill()
    {
        while (m_count <= 56 && m_pos < m_end) {
            m_bits |= u64(*m_pos++) << m_count;
            m_count += 8;
        }
    }

    const u8* m_pos;
    const u8* m_end;
    u64 m_bits = 0;
    u32 m_count = 0;
};

} // namespace varnock
