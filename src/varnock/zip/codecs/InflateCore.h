#pragma once
// Resumable raw-deflate decoder: the engine behind InflateState2.
//
// Design
// ------
// Input is handed over in pieces (setInput) and output collects in a buffer the core owns; run()
// decodes until the stream ends, the input piece is used up (NeedInput) or the output buffer is
// full (NeedOutput), and can be called again after the caller has fed more input or taken output.
// The same code serves whole-buffer decoding (one piece, a growing buffer) and streaming (many
// pieces, a window buffer that slides), so both give identical bytes.
//
// Output buffer. Every byte decoded since the stream began, or at least the last 32 KiB of it, is
// in the buffer just below the write position, so a match is a copy inside one flat block and the
// hot loop never wraps. In Growing mode the buffer doubles when full and keeps everything. In
// Window mode it has a fixed size; when full and the caller has taken all but the last 32 KiB,
// those 32 KiB move to the front (one 32 KiB move per 224 KiB of output).
//
// Bit buffer. 64 bits, least significant bit first. Invariant outside the fast loop: bits above
// bitCount are zero, and bitCount <= 63. The only way the careful code obtains input is needBits()
// (the one checked read): it appends whole bytes while fewer than n bits are buffered and fails,
// consuming no bits (the bytes it took stay buffered), when the input piece ends. A step
// therefore either has all the bits it needs or returns NeedInput without changing state, which
// makes every step restartable. A careful table lookup on too few bits sees zeros for the missing
// ones, so it pulls one byte at a time and looks again: more real bits may reveal a shorter code,
// which must decode even at the very end of the input. Bits past the last input byte never
// contribute to a decoded value.
//
// Fast loop. Entered at a symbol boundary while at least kFastInputMargin input bytes and
// kFastOutputMargin bytes of output space remain; compiled twice, for every x86-64 and for
// processors with BMI2, and chosen once per process. A refill is one unaligned 64-bit load that
// leaves 56..63 bits counted (it takes no byte when 56 or more are counted already); after it
// every bit of the buffer is an input bit, so a lookup stays valid while at most 64 bits minus
// its width have been consumed since. The loop keeps the first-level entry of the next code in
// hand, looked up as soon as its bits are in the buffer, so the table load overlaps the work
// before it. An iteration either takes up to four first-level literals (at most 4 * 11 bits) or
// one match: its length code and extra bits (at most 20) and its distance code and extra bits
// (at most 28) come from one refill's 56 bits, the next entry is looked up (48 + 11 <= 64) and
// then the buffer is refilled, once per iteration, which the input margin covers. Refill leaves
// the bits above bitCount equal to the following input bits (never garbage), and the loop masks
// them off when it exits. Matches copy 16 or 8 bytes at a time and may write 32 bytes, or up to
// 15 bytes past their end, which the output margin covers. Distances are checked only while
// fewer than kHistorySize bytes precede the output position (no distance is longer). Near
// either end the careful path takes over, one field at a time through needBits().
//
// Faults. A fault (reserved block type, stored length mismatch, bad code lengths, an invalid
// code, a distance before the first output byte) ends the stream for good with its status; the
// bytes decoded before it stay available to the caller.

#include <varnock/foundation/MallocBlock.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>
#include <varnock/zip/codecs/InflateTables.h>

#include <cstddef>

namespace varnock {

class InflateCore {
public:
    enum class OutputMode : u8 { Growing, Window };

    static constexpr size_t kHistorySize = 32768;
    static constexpr size_t kWindowCapacity = 256 * 1024;
    static constexpr size_t kMinGrowingCapacity = 64 * 1024;

    // initialCapacity is a hint for Growing mode (e.g. a known uncompressed size).
    explicit InflateCore(OutputMode mode, size_t initialCapacity = 0);
    ~InflateCore();
    InflateCore(const InflateCore&) = delete;
    InflateCore& operator=(const InflateCore&) = delete;

    // Hands over the next piece of input; the core reads it in place until run() asks for more.
    void setInput(const u8* data, size_t size);
    // Bytes of the current input piece not yet read into the bit buffer.
    size_t inputLeft() const { return size_t(m_inEnd - m_in); }

    // Decodes as far as input and output space allow: Ok at the end of the final block,
    // NeedInput, NeedOutput (Window mode), or the fault that stopped the stream (final).
    DecodeStatus run();
    // The caller has no more input: Ok when the stream is complete, else InputEnded (final).
    DecodeStatus endOfInput();
    DecodeStatus status() const { return m_status; }

    // Decoded bytes the caller has not taken yet, and taking n of them (n <= pendingSize()).
    const u8* pendingData() const { return m_buf.get() + m_taken; }
    size_t pendingSize() const { return m_out - m_taken; }
    void takePending(size_t n) { m_taken += n; }

    // Growing mode: hands the malloc'd output block (size bytes, all output) to the caller, who
    // frees it with free().
    u8* releaseOutput(size_t& size);

    // Total bytes decoded so far.
    u64 totalOutput() const { return m_discarded + m_out; }
    // Growing mode stops with OutputTooLarge rather than hold more than this many bytes.
    void setOutputLimit(u64 limit);
    // After the end of the stream: input bytes handed over but not part of it, including whole
    // bytes still in the bit buffer.
    size_t unusedInput() const { return inputLeft() + m_bitCount / 8; }

private:
    enum class State : u8 {
        BlockHeader,
        StoredHeader,
        StoredCopy,
        DynamicHeader,
        CodeLengthLengths,
        CodeLengths,
        Symbols,
        MatchDistance,
        MatchCopy,
        Done,
        Failed,
    };

    static constexpr size_t kFastInputMargin = 16;
    static constexpr size_t kMaxMatch = 258;
    static constexpr size_t kOutputSlack = 32;
    static constexpr size_t kFastOutputMargin = kMaxMatch + kOutputSlack;

    bool needBits(u32 n);
    void topUpBits();
    void dropBits(u32 n);
    bool peekSymbol(const u32* table, u32 primaryBits, u32& entry, u32& codeBits);
    DecodeStatus makeRoom();
    void makeRoomForFastLoop();
    void endBlock() { m_state = m_lastBlock ? State::Done : State::BlockHeader; }

    DecodeStatus readBlockHeader();
    DecodeStatus readStoredHeader();
    DecodeStatus copyStored();
    DecodeStatus readDynamicHeader();
    DecodeStatus readCodeLengthLengths();
    DecodeStatus readCodeLengths();
    DecodeStatus buildBlockTables();
    DecodeStatus decodeSymbols();
    DecodeStatus decodeFast();
    DecodeStatus readMatchDistance();
    DecodeStatus copyMatch();

    // Input and bit buffer.
    const u8* m_in = nullptr;
    const u8* m_inEnd = nullptr;
    u64 m_bitBuf = 0;
    u32 m_bitCount = 0;

    // Output buffer: [0, m_taken) taken by the caller, [m_taken, m_out) pending.
    OutputMode m_mode;
    MallocBlock<u8[]> m_buf;
    size_t m_cap = 0;
    size_t m_out = 0;
    size_t m_taken = 0;
    u64 m_discarded = 0;
    u64 m_outputLimit = 0xFFFFFFFFu;

    State m_state = State::BlockHeader;
    DecodeStatus m_status = DecodeStatus::NeedInput;
    bool m_lastBlock = false;

    // Current block.
    u32 m_storedLeft = 0;
    u32 m_matchLength = 0;
    u32 m_matchDistance = 0;
    const u32* m_litTable = nullptr;
    const u32* m_distTable = nullptr;

    // Dynamic block header.
    u32 m_numLitLen = 0;
    u32 m_numDist = 0;
    u32 m_numCodeLen = 0;
    u32 m_index = 0;
    u8 m_prevLength = 0;
    u8 m_lengths[288 + 32] = {};
    u32 m_codeLenTable[huff::kCodeLenTableSize];
    u32 m_dynTables[kBlockTablesSize];
};

} // namespace varnock
