#include <varnock/zip/codecs/Unshrink.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/LsbBitReader.h>

#include <memory>
#include <new>
#include <vector>

namespace varnock {

namespace {

constexpr u32 kTableSize = 8192;
constexpr u32 kFirstWidth = 9;
constexpr u32 kMaxWidth = 13;
constexpr u16 kEscape = 256;
constexpr u16 kFirstFree = 257;
constexpr u16 kParentMask = 0x1FFF;
constexpr u16 kFreeMark = 0x2000;
constexpr u16 kHasChildMark = 0x4000;
constexpr u32 kEscapeWiden = 1;
constexpr u32 kEscapePartialClear = 2;
constexpr size_t kOutputFlush = 65536;

// The string table and decoder state. A string is read from its last byte back to the first by
// following parents; the walk is bounded by the stack size, so a damaged stream that links codes
// into a cycle is caught instead of looping.
class ShrinkDecoder {
public:
    ShrinkDecoder()
    {
        for (u32 c = 0; c < kTableSize; ++c) {
            m_parent[c] = c < 256 ? kEscape : kFreeMark;
            m_value[c] = u8(c);
        }
    }

    // Decodes everything, or the first limit bytes; the bytes decoded before a fault reach out
    // as well.
    DecodeStatus run(LsbBitReader& bits, DataBuffer& out, size_t limit)
    {
        m_limit = limit;
        const DecodeStatus st = decodeCodes(bits, out);
        if (!flush(out)) return DecodeStatus::OutputTooLarge;
        return st;
    }

private:
    DecodeStatus decodeCodes(LsbBitReader& bits, DataBuffer& out)
    {
        u32 code = 0;
        if (!bits.read(kFirstWidth, code)) return DecodeStatus::Ok;
        if (code > 255) return DecodeStatus::InvalidCode;
        if (m_limit == 0) return DecodeStatus::Ok;
        m_output.push_back(u8(code));
        u32 previous = code;
        u32 width = kFirstWidth;
        for (;;) {
            if (m_output.size() >= kOutputFlush && !flush(out)) return DecodeStatus::OutputTooLarge;
            if (!bits.read(width, code)) break;
            if (code == kEscape) {
                u32 command = 0;
                if (!bits.read(width, command)) break;
                if (command == kEscapeWiden && ++width > kMaxWidth)
                    return DecodeStatus::InvalidCode;
                if (command == kEscapePartialClear) partialClear();
                continue;
            }
            // A free code is the one this step defines: the previous string plus its own first
            // byte.
            const bool undefined = (m_parent[code] & kFreeMark) != 0;
            u32 depth = 0;
            if (!collect(undefined ? previous : code, depth)) return DecodeStatus::InvalidCode;
            const u8 firstByte = m_stack[kTableSize - depth];
            m_output.insert(m_output.end(), m_stack + kTableSize - depth, m_stack + kTableSize);
            if (undefined) m_output.push_back(firstByte);
            if (reachedLimit()) return DecodeStatus::Ok;
            addCode(u16(previous), firstByte);
            previous = code;
        }
        return DecodeStatus::Ok;
    }

    // Cuts the output at the limit; true when it is reached.
    bool reachedLimit()
    {
        const size_t total = m_flushed + m_output.size();
        if (total < m_limit) return false;
        m_output.resize(m_output.size() - (total - m_limit));
        return true;
    }

    // Places the string of code at the end of the stack (depth bytes, first byte first).
    bool collect(u32 code, u32& depth)
    {
        for (;;) {
            if (depth == kTableSize) return false;
            m_stack[kTableSize - 1 - depth] = m_value[code];
            ++depth;
            const u32 parent = m_parent[code] & kParentMask;
            if (parent == kEscape) return true;
            code = parent;
        }
    }

    void addCode(u16 parent, u8 value)
    {
        u32 c = m_lastAssigned + 1u;
        while (c < kTableSize && !(m_parent[c] & kFreeMark))
            ++c;
        if (c >= kTableSize) return;
        m_parent[c] = parent;
        m_value[c] = value;
        m_lastAssigned = u16(c);
    }

    void partialClear()
    {
        for (u32 c = kFirstFree; c < kTableSize; ++c) {
            if (m_parent[c] & kFreeMark) continue;
            const u32 parent = m_parent[c] & kParentMask;
            if (parent >= kFirstFree) m_parent[parent] |= kHasChildMark;
        }
        for (u32 c = kFirstFree; c < kTableSize; ++c) {
            if (m_parent[c] & kHasChildMark)
                m_parent[c] &= u16(~kHasChildMark);
            else
                m_parent[c] = kFreeMark;
        }
        m_lastAssigned = kEscape;
    }

    bool flush(DataBuffer& out)
    {
        if (m_output.empty()) return true;
        const bool ok = out.append(m_output.data(), u32(m_output.size()));
        m_flushed += m_output.size();
        m_output.clear();
        return ok;
    }

    u16 m_parent[kTableSize];
    u8 m_value[kTableSize];
    u8 m_stack[kTableSize];
    u16 m_lastAssigned = kEscape;
    std::vector<u8> m_output;
    size_t m_flushed = 0;
    size_t m_limit = 0;
};

} // namespace

Unshrink::~Unshrink() = default;

int Unshrink::decode(const u8* data, u32 size, DataBuffer& out)
{
    return decode(data, size, 0xFFFFFFFFu - out.getSize(), out);
}

int Unshrink::decode(const u8* data, u32 size, u32 expectedSize, DataBuffer& out)
{
    std::unique_ptr<ShrinkDecoder> decoder(new (std::nothrow) ShrinkDecoder);
    if (!decoder) return int(DecodeStatus::OutputTooLarge);
    LsbBitReader bits(data, data ? size : 0);
    try {
        const u32 room = 0xFFFFFFFFu - out.getSize();
        return int(decoder->run(bits, out, expectedSize < room ? expectedSize : room));
    } catch (const std::bad_alloc&) {
        return int(DecodeStatus::OutputTooLarge);
    }
}

} // namespace varnock
