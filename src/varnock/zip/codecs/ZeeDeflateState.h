#pragma once
// ZeeDeflateState: the working state of one ZeeStream.
//
// Design
// ------
// Window. Input is copied into a flat window of two 32 KiB halves. strStart is the position being
// coded, lookahead the bytes after it not yet coded. When strStart reaches 32768 + kMaxDist the
// upper half moves onto the lower half and every stored position drops by 32768, so a match never
// wraps and distances stay within 32768 - kMinLookahead. The window is followed by kWindowSlack
// zeroed bytes so the matcher and the hash may load whole words past the last valid byte; what
// they read there is never trusted (matches are cut to lookahead).
//
// Matcher. Hash chains over 3-byte strings: head[] holds the latest position of each hash, prev[]
// links a position to the previous one with the same hash (u16 positions, 0 = none; position 0 is
// therefore never a candidate). The hash is a multiplicative hash of the three bytes loaded as one
// word. The per-level table decides chain length (maxChain, cut to a quarter once a good match is
// in hand), when to stop (niceMatch) and, for levels 4..9, how long a match may be before the
// lazy search for a better one at the next position is skipped (maxLazy). Levels 1..3 take the
// first match and insert only the strings of short matches. Candidates are rejected by comparing
// two bytes at the current best length first; survivors are measured 8 bytes per step with one
// XOR and a count of trailing zero bits.
//
// Blocks. Symbols (literal, or length and distance) of the current block go to their own array of
// kSymbolCapacity entries; the block ends when it is full, at the end of the stream, or early:
// every kObservationChunk symbols the recent symbols (in ten coarse classes: literal ranges,
// short and long matches) are compared with the block so far, and a clear change of statistics
// starts a new block so that its codes fit the new data; from level 3 a block that compresses
// very well also ends every 4096 symbols. Ending a block builds Huffman codes (length-limited,
// canonical), prices the block as stored, fixed and dynamic, and writes the cheapest into the
// pending buffer, which is then copied to the caller as space allows.
//
// Invariants
// ----------
// - The symbol array and the pending buffer are separate blocks. The pending buffer holds one
//   whole block in its worst case (kPendingCapacity below), and a block is only written when the
//   pending buffer is empty: every routine delivers after ending a block and returns as soon as
//   the caller's output is full, and deflate() runs a routine only after all pending bytes went
//   out. So a block can never overwrite symbols it has not read yet, whatever the input.
// - A stored block is at most 65535 bytes; longer stored spans are split into several blocks.
// - Positions fit 16 bits (window of 65536); counters that can grow with the stream are 64-bit.
// - The bit writer keeps at most 7 bits between symbols in a 64-bit register and stores 8 bytes
//   at a time; the pending buffer has 8 bytes of slack for that store.

#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class ZeeStream;

class ZeeDeflateState {
public:
    // What a compression routine achieved in one call.
    enum class BlockState { NeedMore, FinishStarted, FinishDone };

    static constexpr u32 kWindowSize = 32768;
    static constexpr u32 kWindowMask = kWindowSize - 1;
    static constexpr u32 kWindowBytes = 2 * kWindowSize;
    static constexpr u32 kMinMatch = 3;
    static constexpr u32 kMaxMatch = 258;
    static constexpr u32 kMinLookahead = kMaxMatch + kMinMatch + 1;
    static constexpr u32 kMaxDist = kWindowSize - kMinLookahead;
    static constexpr u32 kWindowSlack = kMaxMatch + 16;
    static constexpr u32 kHashBits = 15;
    static constexpr u32 kHashSize = 1u << kHashBits;
    static constexpr u32 kTooFar = 4096;
    static constexpr u32 kMaxStored = 65535;

    static constexpr u32 kSymbolCapacity = 16384;
    static constexpr u32 kBlockFull = kSymbolCapacity - 1;
    // Block splitting: symbol statistics are compared every kObservationChunk symbols once a
    // block covers kMinSplitBytes input bytes.
    static constexpr u32 kObservationChunk = 512;
    static constexpr u32 kObservationTypes = 10;
    static constexpr u32 kMinSplitBytes = 10000;
    // Worst case of one block in the pending buffer: every symbol a length code (15 bits) with 5
    // extra bits and a distance code (15) with 13 extra bits = 48 bits = 6 bytes; a dynamic header
    // of at most 3 + 14 + 19 * 3 + (286 + 30) * 7 bits < 320 bytes; end of block and padding; or a
    // split stored span of 65536 bytes with two 5-byte headers. Plus the 8-byte store slack.
    static constexpr u32 kPendingCapacity = kBlockFull * 6 + 1024;
    static constexpr u32 kPendingSlack = 8;
    static_assert(kPendingCapacity >= kBlockFull * 6 + 320 && kPendingCapacity >= 65536 + 2 * 5,
                  "the pending buffer must hold the largest block");

    static constexpr u32 kLiteralCodes = 256;
    static constexpr u32 kEndBlock = 256;
    static constexpr u32 kLengthCodes = 29;
    static constexpr u32 kLitLenCodes = kLiteralCodes + 1 + kLengthCodes;
    static constexpr u32 kDistCodes = 30;
    static constexpr u32 kBitLenCodes = 19;
    static constexpr u32 kMaxCodeBits = 15;
    static constexpr u32 kMaxBitLenBits = 7;

    // Throws std::bad_alloc when its blocks cannot be had.
    ZeeDeflateState(ZeeStream& stream, int level);
    virtual ~ZeeDeflateState();
    ZeeDeflateState(const ZeeDeflateState&) = delete;
    ZeeDeflateState& operator=(const ZeeDeflateState&) = delete;

    // Normalised level (outside 0..9: 6) and its tuning row.
    void setLevel(int level);
    int level() const { return m_level; }

    // Runs the routine of the level in force.
    BlockState compress(bool finish);
    // Copies pending bytes to the stream's output as space allows.
    void deliver();
    u32 pendingCount() const { return m_pendingCount; }
    u32 lookahead() const { return m_lookahead; }

    int lastFlush = 0;

private:
    // What a matching routine does after topping up its window.
    enum class Refill { Ready, NeedInput, Drained };

    BlockState compressStored(bool finish);
    BlockState compressFast(bool finish);
    BlockState compressLazy(bool finish);
    BlockState finishStream(bool finish);

    // Keeps kMinLookahead bytes ahead of strStart while input is there, so a match may run its
    // full length: Ready to code the next position, NeedInput when more input must come first
    // (without finish), Drained when every byte has been coded.
    Refill refillLookahead(bool finish);
    void fillWindow();
    void slideWindow();
    u32 insertString(u32 pos);
    u32 longestMatch(u32 candidate);

    // Each returns true when the block is full and must be ended.
    bool recordLiteral(u8 c);
    bool recordMatch(u32 distance, u32 lengthMinus3);
    bool shouldEndEarly();
    bool statisticsChanged(s64 blockBytes);

    // Ends the current block (the bytes from blockStart to strStart) and starts the next.
    void endBlock(bool last);
    // Ends a block that is not the last and delivers what fits; true when the output is full.
    bool flushBlock();
    void writeStored(const u8* data, u32 n, bool last);
    void writeSymbols(const u16* litCodes, const u8* litLens, const u16* distCodes,
                      const u8* distLens);
    void resetBlock();

    void putBits(u32 value, u32 n);
    void flushBits();
    void alignToByte();

    ZeeStream& m_stream;
    int m_level = 6;
    u32 m_goodMatch = 0;
    u32 m_maxLazy = 0;
    u32 m_niceMatch = 0;
    u32 m_maxChain = 0;

    std::unique_ptr<u8[]> m_window;
    std::unique_ptr<u16[]> m_head;
    std::unique_ptr<u16[]> m_prev;

    s64 m_blockStart = 0;
    u32 m_strStart = 0;
    u32 m_lookahead = 0;
    u32 m_matchStart = 0;
    u32 m_matchLength = kMinMatch - 1;
    u32 m_prevMatch = 0;
    u32 m_prevLength = kMinMatch - 1;
    bool m_matchAvailable = false;

    // Symbols of the current block: distance << 8 | literal-or-length-minus-3; distance 0 for a
    // literal.
    std::unique_ptr<u32[]> m_symbols;
    u32 m_symbolCount = 0;
    u32 m_matchCount = 0;
    u32 m_litFreq[kLitLenCodes + 2] = {};
    u32 m_distFreq[kDistCodes] = {};
    u32 m_blockObservations[kObservationTypes] = {};
    u32 m_observed = 0;

    std::unique_ptr<u8[]> m_pending;
    u32 m_pendingRead = 0;
    u32 m_pendingCount = 0;
    u64 m_bitBuf = 0;
    u32 m_bitCount = 0;
};

} // namespace varnock
