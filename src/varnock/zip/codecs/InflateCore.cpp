#include <varnock/zip/codecs/InflateCore.h>

#include <cstdlib>
#include <cstring>

namespace varnock {

using namespace huff;

namespace {

constexpr u8 kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

inline u64 loadLittleEndian64(const u8* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void copy8(u8* dst, const u8* src)
{
    u64 v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

inline void copy16(u8* dst, const u8* src)
{
    u8 v[16];
    std::memcpy(v, src, 16);
    std::memcpy(dst, v, 16);
}

// The smallest multiple of each distance below 8 that is at least 8.
constexpr u8 kShortPeriodStride[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Copies a match of length (3..258) from distance (>= 1) bytes back to out, in words: writes at
// most 32 bytes or up to 15 bytes past the match, whichever ends later (the fast loop's output
// margin covers that). A word never reaches past the bytes already written, so overlapping
// matches repeat their pattern as byte-by-byte copies would: the output repeats with the
// distance, so a word may as well come from a multiple of the distance back.
inline void copyMatchFast(u8* out, u32 distance, u32 length)
{
    u8* const end = out + length;
    if (distance >= 8) {
        const u8* src = out - distance;
        if (distance >= 16) {
            copy16(out, src);
            copy16(out + 16, src + 16);
        } else {
            copy8(out, src);
            copy8(out + 8, src + 8);
            copy8(out + 16, src + 16);
            copy8(out + 24, src + 24);
            src = out - 2 * distance;
        }
        if (length <= 32) return;
        out += 32;
        src += 32;
        do {
            copy16(out, src);
            out += 16;
            src += 16;
        } while (out < end);
    } else if (distance == 1) {
        const u64 pattern = 0x0101010101010101ull * out[-1];
        do {
            std::memcpy(out, &pattern, 8);
            std::memcpy(out + 8, &pattern, 8);
            out += 16;
        } while (out < end);
    } else {
        // Distances 2..7: byte by byte for the first whole periods that reach 8 bytes, then 8
        // bytes at a time from that many periods back.
        const u32 stride = kShortPeriodStride[distance];
        const u8* src = out - distance;
        u8* const bytewiseEnd = out + stride < end ? out + stride : end;
        while (out < bytewiseEnd)
            *out++ = *src++;
        src = out - stride;
        while (out < end) {
            copy8(out, src);
            out += 8;
            src += 8;
        }
    }
}

// The fast loop's registers, handed in and out of runFastLoop. The distance table is
// kDistTableOffset entries after the literal/length table.
struct FastLoopState {
    const u8* in;
    const u8* inLimit;
    u8* base;
    u8* out;
    u8* outLimit;
    u64 bitBuf;
    u32 bitCount;
    const u32* tables;
    bool endOfBlock = false;
    DecodeStatus status = DecodeStatus::Ok;
};

// The low bits of v as many as the low byte of n says (at most 63).
struct PortableBits {
    static u64 low(u64 v, u32 n) { return lowBits(v, n & 0xFF); }
};

// The fast loop (see InflateCore.h); stops at a limit, at the end of the block (endOfBlock) or at
// a fault (status).
template <class Bits, bool kCheckDistance>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
runFastLoop(FastLoopState& f)
{
    const u8* in = f.in;
    const u8* const inLimit = f.inLimit;
    u8* const base = f.base;
    u8* out = f.out;
    u8* const outLimit = f.outLimit;
    u64 bb = f.bitBuf;
    // The bit count is its low 6 bits: entries are subtracted whole (their low byte is the bits
    // they consume), which leaves borrows in the bits above, never in the low 6.
    u32 bc = f.bitCount;
    const u32* const lit = f.tables;
    constexpr u64 litMask = (u64(1) << kLitLenPrimaryBits) - 1;
    constexpr u64 distMask = (u64(1) << kDistPrimaryBits) - 1;
    DecodeStatus st = DecodeStatus::Ok;

    // Refill to 56..63 bits; reads 8 bytes at in, which the input margin keeps inside the input.
    // A refill with 56 bits or more buffered takes no byte. Every bit of the buffer is an input
    // bit after a refill: the bits above the count are the following input bits, and consuming
    // shifts zeros in only from the top.
    auto refill = [&] {
        bb |= loadLittleEndian64(in) << (bc & 63);
        in += (~bc & 63) >> 3;
        bc |= 56;
    };
    // Consumes the bits of an entry (its low byte, at most 28).
    auto consume = [&](u32 e) {
        bb >>= e & 63;
        bc -= e;
    };
    // The value of a base entry: its base plus the extra bits above its code. A base entry has
    // no kind bits, so bits 8..13 of it are its code bits alone.
    auto baseValue = [&](u32 e) {
        return entryValue(e) + u32(Bits::low(bb, e) >> ((e >> 8) & 63));
    };

    // At the top of the loop at least 56 bits are buffered and `e` is the first-level entry of
    // the next code, looked up as soon as its bits were in the buffer: at most 48 bits were
    // consumed since the last refill, so at least 16 of its 64 bits were input bits.
    refill();
    u32 e = lit[bb & litMask];
    while (in < inLimit && out < outLimit) {
        if (__builtin_expect(isLiteral(e), 1)) {
            // Up to four first-level literal entries from one refill: at most 4 * 11 bits, which
            // leaves 12 for the next lookup.
            consume(e);
            *out++ = u8(entryValue(e));
            e = lit[bb & litMask];
            if (isLiteral(e)) {
                consume(e);
                *out++ = u8(entryValue(e));
                e = lit[bb & litMask];
                if (isLiteral(e)) {
                    consume(e);
                    *out++ = u8(entryValue(e));
                    e = lit[bb & litMask];
                    if (isLiteral(e)) {
                        consume(e);
                        *out++ = u8(entryValue(e));
                        e = lit[bb & litMask];
                    }
                }
            }
            refill();
            continue;
        }
        if (e & (kLink | kEndOfBlock | kInvalid)) {
            if (e & kLink) {
                consume(e);
                e = lit[entryValue(e) + lowBits(bb, entryCodeBits(e))];
                if (isLiteral(e)) {
                    consume(e);
                    *out++ = u8(entryValue(e));
                    e = lit[bb & litMask];
                    refill();
                    continue;
                }
            }
            if (e & kEndOfBlock) {
                consume(e);
                f.endOfBlock = true;
                break;
            }
            if (e & kInvalid) {
                st = DecodeStatus::InvalidCode;
                break;
            }
        }

        // A match: its length code and extra bits (at most 20 bits with the link) and its
        // distance code and extra bits (at most 28) come from the 56 bits buffered.
        const u32 length = baseValue(e);
        consume(e);
        u32 d = lit[kDistTableOffset + (bb & distMask)];
        if (d & (kLink | kInvalid)) {
            if (d & kLink) {
                consume(d);
                d = lit[kDistTableOffset + entryValue(d) + lowBits(bb, entryCodeBits(d))];
            }
            if (d & kInvalid) {
                st = DecodeStatus::InvalidCode;
                break;
            }
        }
        const u32 distance = baseValue(d);
        consume(d);
        if (kCheckDistance && distance > size_t(out - base)) {
            st = DecodeStatus::DistanceTooFar;
            break;
        }
        // The next code's entry loads before the refill and while the match is copied.
        e = lit[bb & litMask];
        refill();
        copyMatchFast(out, distance, length);
        out += length;
    }

    f.in = in;
    f.out = out;
    f.bitBuf = bb;
    f.bitCount = bc & 63;
    f.status = st;
}

// The loops, without and with the check that a match stays inside the output: the check is
// only needed while fewer than kHistorySize bytes precede the output position, since no distance
// is longer.
using FastLoop = void (*)(FastLoopState&);
struct FastLoops {
    FastLoop unchecked;
    FastLoop checked;
};

void runFastLoopPortable(FastLoopState& f)
{
    runFastLoop<PortableBits, false>(f);
}

void runCheckedFastLoopPortable(FastLoopState& f)
{
    runFastLoop<PortableBits, true>(f);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop for processors with BMI2, whose shifts take their count from any register and
// whose bzhi keeps the low bits of a word in one instruction (it reads the low byte of its count,
// so an entry serves as its own count). Written as an instruction because the helpers that use it
// are compiled for every processor; it only ever runs where BMI2 was found.
struct Bmi2Bits {
    static u64 low(u64 v, u32 n)
    {
        u64 r;
        __asm__("bzhiq %2, %1, %0" : "=r"(r) : "r"(v), "r"(u64(n)));
        return r;
    }
};

__attribute__((target("bmi2"))) void runFastLoopBmi2(FastLoopState& f)
{
    runFastLoop<Bmi2Bits, false>(f);
}

__attribute__((target("bmi2"))) void runCheckedFastLoopBmi2(FastLoopState& f)
{
    runFastLoop<Bmi2Bits, true>(f);
}
#endif

// Chosen once per process.
const FastLoops& fastLoops()
{
    static const FastLoops loops = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("bmi2"))
            return FastLoops{&runFastLoopBmi2, &runCheckedFastLoopBmi2};
#endif
        return FastLoops{&runFastLoopPortable, &runCheckedFastLoopPortable};
    }();
    return loops;
}

} // namespace

InflateCore::InflateCore(OutputMode mode, size_t initialCapacity) : m_mode(mode)
{
    if (mode == OutputMode::Window) {
        m_cap = kWindowCapacity;
    } else {
        m_cap = initialCapacity < kMinGrowingCapacity ? kMinGrowingCapacity : initialCapacity;
    }
    m_buf.reset(static_cast<u8*>(std::malloc(m_cap + kOutputSlack)));
    if (!m_buf) {
        m_cap = 0;
        m_state = State::Failed;
        m_status = DecodeStatus::OutputTooLarge;
    }
}

InflateCore::~InflateCore() = default;

void InflateCore::setInput(const u8* data, size_t size)
{
    m_in = data;
    m_inEnd = data ? data + size : data;
}

void InflateCore::setOutputLimit(u64 limit)
{
    m_outputLimit = limit;
    if (m_mode == OutputMode::Growing && m_cap > limit)
        m_cap = size_t(limit < m_out ? m_out : limit);
}

u8* InflateCore::releaseOutput(size_t& size)
{
    u8* block = m_buf.release();
    size = m_out;
    m_cap = m_out = m_taken = 0;
    if (m_state != State::Done) {
        m_state = State::Failed;
        if (m_status == DecodeStatus::NeedInput || m_status == DecodeStatus::NeedOutput)
            m_status = DecodeStatus::InputEnded;
    }
    return block;
}

DecodeStatus InflateCore::run()
{
    while (m_state != State::Done && m_state != State::Failed) {
        DecodeStatus st = DecodeStatus::Ok;
        switch (m_state) {
        case State::BlockHeader:
            st = readBlockHeader();
            break;
        case State::StoredHeader:
            st = readStoredHeader();
            break;
        case State::StoredCopy:
            st = copyStored();
            break;
        case State::DynamicHeader:
            st = readDynamicHeader();
            break;
        case State::CodeLengthLengths:
            st = readCodeLengthLengths();
            break;
        case State::CodeLengths:
            st = readCodeLengths();
            break;
        case State::Symbols:
            st = decodeSymbols();
            break;
        case State::MatchDistance:
            st = readMatchDistance();
            break;
        case State::MatchCopy:
            st = copyMatch();
            break;
        case State::Done:
        case State::Failed:
            break;
        }
        if (st == DecodeStatus::Ok) continue;
        m_status = st;
        if (st != DecodeStatus::NeedInput && st != DecodeStatus::NeedOutput)
            m_state = State::Failed;
        return st;
    }
    if (m_state == State::Done) m_status = DecodeStatus::Ok;
    return m_status;
}

DecodeStatus InflateCore::endOfInput()
{
    if (m_state == State::Done) return m_status = DecodeStatus::Ok;
    if (m_state != State::Failed) {
        m_state = State::Failed;
        m_status = DecodeStatus::InputEnded;
    }
    return m_status;
}

// The one checked read of the careful path: appends whole input bytes until n bits are buffered;
// false (nothing consumed) when the input piece ends first. n <= 56.
inline bool InflateCore::needBits(u32 n)
{
    while (m_bitCount < n) {
        if (m_in == m_inEnd) return false;
        m_bitBuf |= u64(*m_in++) << m_bitCount;
        m_bitCount += 8;
    }
    return true;
}

// The word-at-a-time form of needBits() for when at least 8 input bytes remain: one load brings
// the buffer to 56..63 bits (whole bytes, as needBits() takes them), and the bits above the
// count stay zero.
inline void InflateCore::topUpBits()
{
    m_bitBuf |= loadLittleEndian64(m_in) << m_bitCount;
    m_in += (63 - m_bitCount) >> 3;
    m_bitCount |= 56;
    m_bitBuf = lowBits(m_bitBuf, m_bitCount);
}

inline void InflateCore::dropBits(u32 n)
{
    m_bitBuf >>= n;
    m_bitCount -= n;
}

// Careful lookup: true when the whole next code and its extra bits are buffered (entry and the
// code's own bit count returned, nothing consumed); false when the input ran out first. A slot
// that no code reaches is returned only once the bits that select it are all buffered.
bool InflateCore::peekSymbol(const u32* table, u32 primaryBits, u32& entry, u32& codeBits)
{
    for (;;) {
        u32 e = table[lowBits(m_bitBuf, primaryBits)];
        u32 used = 0;
        if (e & kLink) {
            if (m_bitCount < primaryBits) {
                if (!needBits(m_bitCount + 8)) return false;
                continue;
            }
            used = primaryBits;
            e = table[entryValue(e) + lowBits(m_bitBuf >> primaryBits, entryCodeBits(e))];
        }
        // A base needs its extra bits too.
        const u32 need = used + entryConsumed(e);
        if (m_bitCount >= need) {
            entry = e;
            codeBits = used + entryCodeBits(e);
            return true;
        }
        // One byte at a time: with more real bits the lookup may find a shorter code, which
        // must decode even when the longer guess would run past the end of the input.
        if (!needBits(m_bitCount + 8)) return false;
    }
}

DecodeStatus InflateCore::makeRoom()
{
    if (m_mode == OutputMode::Growing) {
        if (m_cap >= m_outputLimit) return DecodeStatus::OutputTooLarge;
        size_t newCap = m_cap * 2;
        if (newCap > m_outputLimit) newCap = size_t(m_outputLimit);
        u8* grown = static_cast<u8*>(std::realloc(m_buf.get(), newCap + kOutputSlack));
        if (!grown) return DecodeStatus::OutputTooLarge;
        m_buf.release(); // realloc has moved or kept the block: grown is it now
        m_buf.reset(grown);
        m_cap = newCap;
        return DecodeStatus::Ok;
    }
    if (m_out <= kHistorySize || m_taken < m_out - kHistorySize) return DecodeStatus::NeedOutput;
    const size_t drop = m_out - kHistorySize;
    std::memmove(m_buf.get(), m_buf.get() + drop, kHistorySize);
    m_out = kHistorySize;
    m_taken -= drop;
    m_discarded += drop;
    return DecodeStatus::Ok;
}

void InflateCore::makeRoomForFastLoop()
{
    if (m_mode == OutputMode::Window && m_out <= kHistorySize) return;
    makeRoom();
}

DecodeStatus InflateCore::readBlockHeader()
{
    if (!needBits(3)) return DecodeStatus::NeedInput;
    m_lastBlock = (m_bitBuf & 1) != 0;
    const u32 type = u32(m_bitBuf >> 1) & 3;
    dropBits(3);
    switch (type) {
    case 0:
        m_state = State::StoredHeader;
        break;
    case 1: {
        const FixedHuffTables& fixed = fixedHuffTables();
        m_litTable = fixed.litLen();
        m_distTable = fixed.dist();
        m_state = State::Symbols;
        break;
    }
    case 2:
        m_state = State::DynamicHeader;
        break;
    default:
        return DecodeStatus::InvalidBlockType;
    }
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::readStoredHeader()
{
    // Whole bytes only ever enter the bit buffer, so bitCount % 8 is the rest of the current byte
    // (dropping it again after a NeedInput drops nothing).
    dropBits(m_bitCount & 7);
    if (!needBits(32)) return DecodeStatus::NeedInput;
    const u32 len = u32(m_bitBuf) & 0xFFFF;
    const u32 nlen = u32(m_bitBuf >> 16) & 0xFFFF;
    if (len != (~nlen & 0xFFFF)) return DecodeStatus::StoredLengthMismatch;
    dropBits(32);
    m_storedLeft = len;
    m_state = State::StoredCopy;
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::copyStored()
{
    while (m_storedLeft > 0) {
        if (m_out == m_cap) {
            const DecodeStatus st = makeRoom();
            if (st != DecodeStatus::Ok) return st;
        }
        if (m_bitCount >= 8) {
            m_buf[m_out++] = u8(m_bitBuf);
            dropBits(8);
            --m_storedLeft;
            continue;
        }
        if (m_in == m_inEnd) return DecodeStatus::NeedInput;
        size_t n = m_storedLeft;
        if (n > inputLeft()) n = inputLeft();
        if (n > m_cap - m_out) n = m_cap - m_out;
        std::memcpy(m_buf.get() + m_out, m_in, n);
        m_in += n;
        m_out += n;
        m_storedLeft -= u32(n);
    }
    endBlock();
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::readDynamicHeader()
{
    if (!needBits(14)) return DecodeStatus::NeedInput;
    m_numLitLen = (u32(m_bitBuf) & 31) + 257;
    m_numDist = (u32(m_bitBuf >> 5) & 31) + 1;
    m_numCodeLen = (u32(m_bitBuf >> 10) & 15) + 4;
    dropBits(14);
    std::memset(m_lengths, 0, 19);
    m_index = 0;
    m_state = State::CodeLengthLengths;
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::readCodeLengthLengths()
{
    while (m_index < m_numCodeLen) {
        if (!needBits(3)) return DecodeStatus::NeedInput;
        m_lengths[kCodeLengthOrder[m_index++]] = u8(m_bitBuf & 7);
        dropBits(3);
    }
    if (buildHuffTable(m_lengths, 19, HuffCodeKind::CodeLengths, kCodeLenPrimaryBits,
                       m_codeLenTable, kCodeLenTableSize) != HuffBuildResult::Ok)
        return DecodeStatus::BadCodeLengths;
    m_index = 0;
    m_prevLength = 0;
    m_state = State::CodeLengths;
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::readCodeLengths()
{
    // A code-length code has at most 7 bits and at most 7 extra bits.
    constexpr u32 kMaxCodeLengthSymbolBits = 14;
    const u32 total = m_numLitLen + m_numDist;
    while (m_index < total) {
        u32 e = 0;
        u32 codeBits = 0;
        if (m_bitCount < kMaxCodeLengthSymbolBits && inputLeft() >= 8) topUpBits();
        if (m_bitCount >= kMaxCodeLengthSymbolBits) {
            e = m_codeLenTable[lowBits(m_bitBuf, kCodeLenPrimaryBits)];
            codeBits = entryCodeBits(e);
        } else if (!peekSymbol(m_codeLenTable, kCodeLenPrimaryBits, e, codeBits)) {
            return DecodeStatus::NeedInput;
        }
        if (isInvalid(e)) return DecodeStatus::BadCodeLengths;
        const u32 symbol = entryValue(e);
        if (symbol < 16) {
            m_lengths[m_index++] = u8(symbol);
            m_prevLength = u8(symbol);
            dropBits(codeBits);
            continue;
        }
        const u32 extra = u32(lowBits(m_bitBuf >> codeBits, entryExtra(e)));
        const u32 repeat = (symbol == 18 ? 11 : 3) + extra;
        const u8 value = symbol == 16 ? m_prevLength : 0;
        if (repeat > total - m_index) return DecodeStatus::BadCodeLengths;
        std::memset(m_lengths + m_index, value, repeat);
        m_index += repeat;
        m_prevLength = value;
        dropBits(codeBits + entryExtra(e));
    }
    return buildBlockTables();
}

DecodeStatus InflateCore::buildBlockTables()
{
    // Without an end-of-block code the block could never end.
    if (m_lengths[256] == 0) return DecodeStatus::BadCodeLengths;
    if (buildHuffTable(m_lengths, m_numLitLen, HuffCodeKind::LiteralLength, kLitLenPrimaryBits,
                       m_dynTables, kLitLenTableSize) != HuffBuildResult::Ok)
        return DecodeStatus::BadCodeLengths;
    if (buildHuffTable(m_lengths + m_numLitLen, m_numDist, HuffCodeKind::Distance, kDistPrimaryBits,
                       m_dynTables + kDistTableOffset, kDistTableSize) != HuffBuildResult::Ok)
        return DecodeStatus::BadCodeLengths;
    m_litTable = m_dynTables;
    m_distTable = m_dynTables + kDistTableOffset;
    m_state = State::Symbols;
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::decodeSymbols()
{
    for (;;) {
        if (inputLeft() >= kFastInputMargin) {
            if (m_cap - m_out < kFastOutputMargin) makeRoomForFastLoop();
            if (m_cap - m_out >= kFastOutputMargin) {
                const DecodeStatus st = decodeFast();
                if (st != DecodeStatus::Ok || m_state != State::Symbols) return st;
            }
        }
        u32 e = 0;
        u32 codeBits = 0;
        if (!peekSymbol(m_litTable, kLitLenPrimaryBits, e, codeBits))
            return DecodeStatus::NeedInput;
        if (isLiteral(e)) {
            // Room is asked for only by a byte that needs it: a stream that ends exactly at the
            // output limit still ends cleanly.
            if (m_out == m_cap) {
                const DecodeStatus st = makeRoom();
                if (st != DecodeStatus::Ok) return st;
            }
            m_buf[m_out++] = u8(entryValue(e));
            dropBits(codeBits);
            continue;
        }
        if (e & kEndOfBlock) {
            dropBits(codeBits);
            endBlock();
            return DecodeStatus::Ok;
        }
        if (isInvalid(e)) return DecodeStatus::InvalidCode;
        m_matchLength = entryValue(e) + u32(lowBits(m_bitBuf >> codeBits, entryExtra(e)));
        dropBits(codeBits + entryExtra(e));
        m_state = State::MatchDistance;
        return DecodeStatus::Ok;
    }
}

// The hot loop; see the header for its invariants. Returns Ok when it stopped at a limit or at
// the end of the block (state changed), else the fault.
DecodeStatus InflateCore::decodeFast()
{
    FastLoopState f;
    f.in = m_in;
    f.inLimit = m_inEnd - (kFastInputMargin - 1);
    f.base = m_buf.get();
    f.out = m_buf.get() + m_out;
    f.outLimit = m_buf.get() + m_cap - (kFastOutputMargin - 1);
    f.bitBuf = m_bitBuf;
    f.bitCount = m_bitCount;
    f.tables = m_litTable;
    const FastLoops& loops = fastLoops();
    if (m_out < kHistorySize) {
        // Checked until the first kHistorySize bytes are out (or a limit is reached first).
        u8* const outLimit = f.outLimit;
        if (f.outLimit > m_buf.get() + kHistorySize) f.outLimit = m_buf.get() + kHistorySize;
        loops.checked(f);
        f.outLimit = outLimit;
        if (f.out >= m_buf.get() + kHistorySize && f.status == DecodeStatus::Ok && !f.endOfBlock)
            loops.unchecked(f);
    } else {
        loops.unchecked(f);
    }
    m_in = f.in;
    m_out = size_t(f.out - m_buf.get());
    m_bitCount = f.bitCount;
    m_bitBuf = lowBits(f.bitBuf, f.bitCount);
    if (f.status == DecodeStatus::Ok && f.endOfBlock) endBlock();
    return f.status;
}

DecodeStatus InflateCore::readMatchDistance()
{
    u32 e = 0;
    u32 codeBits = 0;
    if (!peekSymbol(m_distTable, kDistPrimaryBits, e, codeBits)) return DecodeStatus::NeedInput;
    if (isInvalid(e)) return DecodeStatus::InvalidCode;
    const u32 distance = entryValue(e) + u32(lowBits(m_bitBuf >> codeBits, entryExtra(e)));
    // In Window mode the buffer always holds at least the last 32 KiB, the longest distance.
    if (distance > m_out) return DecodeStatus::DistanceTooFar;
    dropBits(codeBits + entryExtra(e));
    m_matchDistance = distance;
    m_state = State::MatchCopy;
    return DecodeStatus::Ok;
}

DecodeStatus InflateCore::copyMatch()
{
    while (m_matchLength > 0) {
        if (m_out == m_cap) {
            const DecodeStatus st = makeRoom();
            if (st != DecodeStatus::Ok) return st;
        }
        size_t n = m_matchLength;
        if (n > m_cap - m_out) n = m_cap - m_out;
        u8* dst = m_buf.get() + m_out;
        const u8* src = dst - m_matchDistance;
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
        m_out += n;
        m_matchLength -= u32(n);
    }
    m_state = State::Symbols;
    return DecodeStatus::Ok;
}

} // namespace varnock
