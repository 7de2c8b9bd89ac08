#pragma once
// Test helpers for the raw-deflate decoder: whole-buffer and trickled decoding with the same
// result type, and a small bit writer for hand-made streams.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <string>
#include <vector>

namespace varnock_test {

struct InflateResult {
    varnock::DecodeStatus status;
    std::string bytes;
};

inline InflateResult inflateWhole(const std::string& in, varnock::u64 limit = 0)
{
    varnock::InflateState2 decoder;
    decoder.setOutputLimit(limit);
    varnock::DataBuffer out;
    decoder.inflateMemory(reinterpret_cast<const varnock::u8*>(in.data()), varnock::u32(in.size()),
                          out);
    return {decoder.status(),
            std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize())};
}

// Streams the input in pieces of inChunk bytes to a receiver that takes at most outChunk bytes
// per call.
inline InflateResult inflateTrickle(const std::string& in, size_t inChunk, size_t outChunk,
                                    varnock::u64 limit = 0)
{
    varnock::InflateState2 decoder;
    decoder.setOutputLimit(limit);
    size_t pos = 0;
    std::string out;
    decoder.inflateStream(
        [&](varnock::u8* buf, varnock::u32 max, varnock::u32& got) {
            size_t n = in.size() - pos;
            if (n > inChunk) n = inChunk;
            if (n > max) n = max;
            in.copy(reinterpret_cast<char*>(buf), n, pos);
            pos += n;
            got = varnock::u32(n);
            return true;
        },
        [&](const varnock::u8* data, varnock::u32 n) {
            const varnock::u32 take = n < outChunk ? n : varnock::u32(outChunk);
            out.append(reinterpret_cast<const char*>(data), take);
            return take;
        });
    return {decoder.status(), out};
}

// Writes bit fields least significant bit first, and Huffman codes most significant bit first,
// as deflate streams carry them.
class BitWriter {
public:
    BitWriter& bits(unsigned value, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (m_used == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= char(1 << m_used);
            m_used = (m_used + 1) & 7;
        }
        return *this;
    }
    BitWriter& code(unsigned value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits((value >> i) & 1, 1);
        return *this;
    }
    BitWriter& bytes(const std::string& s)
    {
        m_used = 0;
        m_bytes += s;
        return *this;
    }
    std::string str() const { return m_bytes; }

private:
    std::string m_bytes;
    int m_used = 0;
};

} // namespace varnock_test
