#include <varnock/zip/codecs/LzwCodec.h>

#include <varnock/foundation/DataBuffer.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace varnock {

namespace {

using Result = LzwCodec::Result;

constexpr u32 kInitBits = 9;
constexpr u32 kClearCode = 256;
constexpr u32 kFirstCode = 257;
constexpr u32 kMaxCodes = 1u << LzwCodec::kMaxBits;

// ---- Compressor pacing
// Input is taken in blocks of kInputBlock bytes; output leaves in blocks of kOutputBlock bytes
// from a buffer of kOutputBufferSize bytes; a pass never plans more codes than fit below
// kPassBitLimit bits of that buffer. Once the dictionary is full a pass plans at most
// kFullPassLength bytes.
constexpr u32 kInputBlock = 8192;
constexpr u32 kOutputBlock = 8192;
constexpr u32 kOutputBufferSize = kOutputBlock + 2048;
constexpr s64 kPassBitLimit = s64(kOutputBufferSize - 32) * 8;
constexpr s64 kCheckGap = 10000;
constexpr u32 kFullPassLength = 512;
constexpr u32 kHashSize = 1u << 17;
constexpr s32 kEmptySlot = -1;

// Moves the bit position to the end of the current group of eight codes of width n that began
// at groupStart; a position already on a group boundary stays.
inline s64 groupEnd(s64 bitPos, s64 groupStart, u32 n)
{
    const s64 group = s64(n) * 8;
    const s64 rem = (bitPos - groupStart) % group;
    return rem == 0 ? bitPos : bitPos + (group - rem);
}

// Odd probe step for a byte: any odd step visits every slot of the power-of-two table.
inline u32 probeStep(u32 c)
{
    return ((c * 0x9E37u) | 1u) & (kHashSize - 1);
}

class Compressor {
public:
    Compressor(LzwSource& src, LzwSink& sink) : m_src(src), m_sink(sink) {}

    Result run()
    {
        std::memset(m_out, 0, sizeof(m_out));
        m_out[0] = LzwCodec::kMagic1;
        m_out[1] = LzwCodec::kMagic2;
        m_out[2] = LzwCodec::kBlockModeFlag | LzwCodec::kMaxBits;
        m_bitPos = m_groupStart = 24;
        resetDictionary();

        u32 got = 0;
        for (;;) {
            if (!m_src.readBytes(m_in, kInputBlock, got)) return Result::InputFailed;
            if (got == 0) break;
            if (!compressBlock(got)) return Result::OutputFailed;
        }
        if (m_bytesIn > 0) putCode(u32(m_prefix));
        const u32 tail = u32((m_bitPos + 7) >> 3);
        return m_sink.writeBytes(m_out, tail) ? Result::Ok : Result::FinalOutputFailed;
    }

private:
    void resetDictionary()
    {
        std::fill(m_keys, m_keys + kHashSize, kEmptySlot);
        m_bits = kInitBits;
        m_limit = (1u << kInitBits) + 1;
        m_nextCode = kFirstCode;
        m_adding = true;
    }

    void putCode(u32 code)
    {
        u8* p = m_out + (m_bitPos >> 3);
        const u32 v = code << (m_bitPos & 7);
        p[0] |= u8(v);
        p[1] |= u8(v >> 8);
        p[2] |= u8(v >> 16);
        m_bitPos += m_bits;
    }

    // Looks (prefix, c) up; returns the slot, holding the key or empty.
    u32 findSlot(s32 key, u32 c) const
    {
        u32 slot = ((c << 9) ^ u32(m_prefix)) & (kHashSize - 1);
        const u32 step = probeStep(c);
        while (m_keys[slot] != kEmptySlot && m_keys[slot] != key)
            slot = (slot + step) & (kHashSize - 1);
        return slot;
    }

    // The checks made before each pass: width growth, the ratio check that may clear the
    // dictionary, and writing a full output block. False when the sink fails.
    bool startPass()
    {
        if (m_nextCode >= m_limit && m_prefix < s32(kFirstCode)) {
            if (m_bits < LzwCodec::kMaxBits) {
                m_bitPos = m_groupStart = groupEnd(m_bitPos, m_groupStart, m_bits);
                ++m_bits;
                m_limit = m_bits < LzwCodec::kMaxBits ? (1u << m_bits) + 1 : kMaxCodes;
            } else {
                m_limit = kMaxCodes + kFullPassLength;
                m_adding = false;
            }
        }
        if (!m_adding && m_bytesIn >= m_checkpoint && m_prefix < s32(kFirstCode)) checkRatio();
        if (m_bitPos >= s64(kOutputBlock) * 8) {
            if (!m_sink.writeBytes(m_out, kOutputBlock)) return false;
            const u32 keep = kOutputBufferSize - kOutputBlock;
            std::memmove(m_out, m_out + kOutputBlock, keep);
            std::memset(m_out + keep, 0, sizeof(m_out) - keep);
            m_bitPos -= s64(kOutputBlock) * 8;
            m_groupStart -= s64(kOutputBlock) * 8;
            m_bytesOut += kOutputBlock;
        }
        return true;
    }

    // Clears the dictionary when the ratio since the last check has dropped.
    void checkRatio()
    {
        m_checkpoint = m_bytesIn + kCheckGap;
        const s64 outBytes = m_bytesOut + (m_bitPos >> 3);
        s64 ratio;
        if (m_bytesIn > 0x007FFFFF) {
            const s64 divisor = outBytes >> 8;
            ratio = divisor == 0 ? 0x7FFFFFFF : m_bytesIn / divisor;
        } else {
            ratio = (m_bytesIn << 8) / outBytes;
        }
        if (ratio >= m_ratio) {
            m_ratio = ratio;
            return;
        }
        m_ratio = 0;
        putCode(kClearCode);
        m_bitPos = m_groupStart = groupEnd(m_bitPos, m_groupStart, m_bits);
        resetDictionary();
    }

    // How many more input bytes the pass starting now may account for.
    s64 passLength(u32 blockSize, u32 accounted) const
    {
        s64 n = s64(blockSize) - accounted;
        n = std::min(n, s64(m_limit) - s64(m_nextCode));
        n = std::min(n, (kPassBitLimit - m_bitPos) / s64(m_bits));
        if (!m_adding) n = std::min(n, m_checkpoint - m_bytesIn);
        return std::max<s64>(n, 0);
    }

    bool compressBlock(u32 size)
    {
        u32 pos = 0;
        if (m_bytesIn == 0) {
            m_prefix = m_in[0];
            pos = 1;
        }
        u32 accounted = 0;
        do {
            if (!startPass()) return false;
            const s64 n = passLength(size, accounted);
            accounted += u32(n);
            m_bytesIn += n;
            for (;;) {
                // Past the planned bytes a multi-byte prefix keeps taking bytes of the block
                // one at a time until it has been written.
                if (pos >= accounted && !(m_prefix >= s32(kFirstCode) && pos < size)) break;
                const u32 c = m_in[pos++];
                const s32 key = s32((c << 16) | u32(m_prefix));
                const u32 slot = findSlot(key, c);
                if (m_keys[slot] == key) {
                    m_prefix = m_codes[slot];
                    continue;
                }
                putCode(u32(m_prefix));
                m_prefix = s32(c);
                if (m_adding) {
                    m_keys[slot] = key;
                    m_codes[slot] = u16(m_nextCode++);
                }
            }
            // Bytes taken beyond the plan count from now on.
            if (pos > accounted) {
                m_bytesIn += pos - accounted;
                accounted = pos;
            }
        } while (accounted < size);
        return true;
    }

    LzwSource& m_src;
    LzwSink& m_sink;
    u8 m_in[kInputBlock];
    u8 m_out[kOutputBufferSize + 64];
    s32 m_keys[kHashSize];
    u16 m_codes[kHashSize];
    s64 m_bitPos = 0;
    s64 m_groupStart = 0;
    u32 m_bits = kInitBits;
    u32 m_limit = 0;
    u32 m_nextCode = kFirstCode;
    bool m_adding = true;
    s32 m_prefix = 0;
    s64 m_ratio = 0;
    s64 m_checkpoint = kCheckGap;
    s64 m_bytesIn = 0;
    s64 m_bytesOut = 0;
};

// ---- Decompressor

constexpr u32 kReadChunk = 65536;
constexpr u32 kOutChunk = 65536;

class Decompressor {
public:
    Decompressor(LzwSource& src, LzwSink& sink) : m_src(src), m_sink(sink) {}

    Result run()
    {
        while (m_size < 3 && refill()) {
        }
        if (m_readFailed) return Result::InputFailed;
        if (m_size < 3) return Result::TooShort;
        if (m_buf[0] != LzwCodec::kMagic1 || m_buf[1] != LzwCodec::kMagic2) return Result::BadMagic;
        const u32 maxBits = m_buf[2] & LzwCodec::kWidthMask;
        const bool blockMode = (m_buf[2] & LzwCodec::kBlockModeFlag) != 0;
        if (maxBits > LzwCodec::kMaxBits) return Result::UnsupportedWidth;
        const u32 maxMaxCode = 1u << maxBits;
        m_bitPos = m_groupStart = 24;

        // At the largest width the dictionary may fill up to 2^maxBits codes; below it the width
        // grows once the next code no longer fits (a stream with 9-bit codes never grows).
        auto largestCode = [&](u32 width) {
            return width >= maxBits ? maxMaxCode : (1u << width) - 1;
        };
        u32 bits = kInitBits;
        u32 maxCode = largestCode(bits);
        u32 nextCode = blockMode ? kFirstCode : kClearCode;
        s32 oldCode = -1;
        u8 firstByte = 0;
        for (;;) {
            if (nextCode > maxCode && bits < maxBits) {
                skipToGroupEnd(bits);
                ++bits;
                maxCode = largestCode(bits);
            }
            u32 code;
            if (!readCode(bits, code)) break;
            if (code == kClearCode && blockMode) {
                // The code after CLEAR fills slot 256, which is never used as a string.
                nextCode = kClearCode;
                skipToGroupEnd(bits);
                bits = kInitBits;
                maxCode = largestCode(bits);
                continue;
            }
            if (oldCode == -1) {
                if (code >= 256) return Result::BadCode;
                firstByte = u8(code);
                oldCode = s32(code);
                if (!put(firstByte)) return Result::OutputFailed;
                continue;
            }
            // A code equal to nextCode is only meaningful while nextCode can still be assigned;
            // with a full dictionary of fewer than 9-bit codes it names nothing.
            if (code > nextCode || (code == nextCode && nextCode >= maxMaxCode))
                return Result::BadCode;
            // Collect the string backwards; a code equal to nextCode is the previous string plus
            // its own first byte. Every assigned code's prefix is a lower code, so the walk ends.
            u32 top = 0;
            u32 walk = code;
            if (code == nextCode) {
                m_stack[top++] = firstByte;
                walk = u32(oldCode);
            }
            while (walk >= 256) {
                m_stack[top++] = m_suffix[walk];
                walk = m_prefix[walk];
            }
            firstByte = u8(walk);
            m_stack[top++] = firstByte;
            while (top > 0)
                if (!put(m_stack[--top])) return Result::OutputFailed;
            if (nextCode < maxMaxCode) {
                m_prefix[nextCode] = u16(oldCode);
                m_suffix[nextCode] = firstByte;
                ++nextCode;
            }
            oldCode = s32(code);
        }
        if (!flushOut()) return Result::OutputFailed;
        return m_readFailed ? Result::InputFailed : Result::Ok;
    }

private:
    // Appends input to the buffer, moving the unread bytes to the front first; false at the end
    // of the input (or on a read error, which counts as the end).
    bool refill()
    {
        if (m_eof) return false;
        const u32 used = std::min(u32(m_bitPos >> 3), m_size);
        if (used > 0) {
            std::memmove(m_buf, m_buf + used, m_size - used);
            m_size -= used;
            m_bitPos -= s64(used) * 8;
            m_groupStart -= s64(used) * 8;
        }
        u32 got = 0;
        if (!m_src.readBytes(m_buf + m_size, kReadChunk, got)) m_readFailed = true;
        if (m_readFailed || got == 0) {
            m_eof = true;
            return false;
        }
        m_size += got;
        return true;
    }

    // Reads the next code of the given width; false when the input ends before a whole code.
    bool readCode(u32 bits, u32& code)
    {
        while (m_bitPos + bits > s64(m_size) * 8) {
            if (!refill()) return false;
        }
        const u8* p = m_buf + (m_bitPos >> 3);
        const u32 shift = u32(m_bitPos & 7);
        const u32 avail = u32(s64(m_size) - (m_bitPos >> 3));
        u32 v = p[0];
        if (avail > 1) v |= u32(p[1]) << 8;
        if (avail > 2) v |= u32(p[2]) << 16;
        code = (v >> shift) & ((1u << bits) - 1);
        m_bitPos += bits;
        return true;
    }

    void skipToGroupEnd(u32 bits)
    {
        m_bitPos = m_groupStart = groupEnd(m_bitPos, m_groupStart, bits);
    }

    bool put(u8 c)
    {
        m_outBuf[m_outCount++] = c;
        return m_outCount < kOutChunk || flushOut();
    }

    bool flushOut()
    {
        if (m_outCount == 0) return true;
        const bool ok = m_sink.writeBytes(m_outBuf, m_outCount);
        m_outCount = 0;
        return ok;
    }

    LzwSource& m_src;
    LzwSink& m_sink;
    // Input: m_buf[0..m_size) holds the unread stream bytes; m_bitPos and m_groupStart are bit
    // positions relative to the buffer start (the group start may lie before it). A refill drops
    // the bytes already read, so fewer than 3 bytes are kept and a read always fits.
    u8 m_buf[2 * kReadChunk];
    u32 m_size = 0;
    bool m_eof = false;
    bool m_readFailed = false;
    s64 m_bitPos = 0;
    s64 m_groupStart = 0;
    u16 m_prefix[kMaxCodes];
    u8 m_suffix[kMaxCodes];
    u8 m_stack[kMaxCodes + 1];
    u8 m_outBuf[kOutChunk];
    u32 m_outCount = 0;
};

class MemorySource : public LzwSource {
public:
    MemorySource(const u8* data, u32 n) : m_data(data), m_left(n) {}
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        got = std::min(max, m_left);
        if (got) std::memcpy(buf, m_data, got);
        m_data += got;
        m_left -= got;
        return true;
    }

private:
    const u8* m_data;
    u32 m_left;
};

class BufferSink : public LzwSink {
public:
    explicit BufferSink(DataBuffer& out) : m_out(out) {}
    bool writeBytes(const u8* data, u32 n) override { return m_out.append(data, n); }

private:
    DataBuffer& m_out;
};

} // namespace

LzwSource::~LzwSource() = default;
LzwSink::~LzwSink() = default;

Result LzwCodec::compress(LzwSource& src, LzwSink& sink)
{
    std::unique_ptr<Compressor> c(new (std::nothrow) Compressor(src, sink));
    return c ? c->run() : Result::NoMemory;
}

Result LzwCodec::uncompress(LzwSource& src, LzwSink& sink)
{
    std::unique_ptr<Decompressor> d(new (std::nothrow) Decompressor(src, sink));
    return d ? d->run() : Result::NoMemory;
}

Result LzwCodec::compressMemory(const u8* data, u32 n, DataBuffer& out)
{
    MemorySource src(data, n);
    BufferSink sink(out);
    return compress(src, sink);
}

Result LzwCodec::uncompressMemory(const u8* data, u32 n, DataBuffer& out)
{
    MemorySource src(data, n);
    BufferSink sink(out);
    return uncompress(src, sink);
}

const char* LzwCodec::describe(Result r)
{
    switch (r) {
    case Result::Ok:
        return "Success";
    case Result::OutputFailed:
    case Result::FinalOutputFailed:
        return "Failed to write output";
    case Result::InputFailed:
        return "Failed to read input";
    case Result::TooShort:
        return "Compressed data too short for a header";
    case Result::BadMagic:
        return "Not Unix compress data (bad signature)";
    case Result::UnsupportedWidth:
        return "Unsupported code width (more than 16 bits)";
    case Result::BadCode:
        return "Invalid code in compressed data";
    case Result::NoMemory:
        return "Out of memory";
    }
    return "Unknown error";
}

} // namespace varnock
