#pragma once
// ZeeDeflateState: the working state of one ZeeStream.
//
// Design
// ------
// Window. Input is copied into a flat window of two 32 KiB halves. strStart is the position being
// coded, lookahead the bytes after it not yet coded. When strStart reaches 32768 + kMaxDist the
// upper half moves onto the lower half and every stored position drops by 32768, so a match never
// wraps and distances stay within 32768 - kMinLookahead. The window is followed by kWindowSlack
// zeroed bytes so the matcher and the hash may load whole words past the last valid byte. Match
// lengths never count a byte beyond the lookahead, so what lies there never decides anything and
// the stream does not depend on how the input was handed over.
//
// Matchers. Three tables of 16-bit window positions (0 = none, so position 0 is never a
// candidate): head4 holds the latest position of each hash of the next four bytes, prev links a
// position to the previous one with the same 4-byte hash, and head3 the latest position of each
// hash of the next three bytes, the one probe for matches of exactly three bytes that the 4-byte
// chains do not find. The level's row (kLevels in the source) picks the routine and its limits:
//   level 1      greedy; one probe per position of a plain hash table of 65536 entries (the
//                memory of head4 and prev together, which this level needs no chains from); the
//                strings inside a match of up to 5 bytes are all entered, every second one of a
//                longer match
//   levels 2, 3  greedy along the chains; the strings inside short matches are inserted
//   levels 4..9  lazy: a match is taken only when no better one starts at the next position
//                (and, from level 8, or at level 6 and 7 while the matches of the last block were
//                long, the position after). The searches ahead walk a shorter chain (lazyChain,
//                at levels 6 and 7 a quarter shorter again while matches are short) than the
//                first: they only have to match the length in hand; "better" weighs the extra
//                length against the longer distance and the literals it costs.
// From level 2 on a 3-byte match is taken only when it costs fewer bits than its three
// literals, priced with the codes of the last block (the first block prices with the fixed code).
// A chain walk stops after maxChain candidates or at a match of niceLength. Candidates are
// rejected by comparing the four bytes that end at the current best length first; survivors are
// measured 8 bytes per step with one XOR and a count of trailing zero bits.
//
// Blocks. Symbols (literal, or length and distance) of the current block go to two arrays (a u8
// literal-or-length-minus-3 and a u16 distance, 0 for a literal); the block ends when they are
// full, at the end of the stream, or early: every kObservationChunk symbols the recent symbols
// (read off the frequencies in ten coarse classes: literal ranges, short and long matches)
// are compared with the block so far, and a clear change of statistics starts a new block so that
// its codes fit the new data; from level 3 a block that compresses very well also ends every 4096
// symbols. Ending a block builds Huffman codes (length-limited, canonical), prices the block as
// stored, fixed and dynamic, and opens the cheapest for writing.
//
// Writing. An open block is written into the pending buffer, kPendingCapacity bytes at a time,
// and deliver() copies the pending bytes to the caller's output; whenever the pending buffer has
// gone out and a block is still open, deliver() writes the next piece. So a block of any size goes
// out through a small buffer, as fast as the caller takes it.
//
// Memory: window 64 KiB + slack, head4 and prev 64 KiB each, head3 8 KiB, symbols 48 KiB, pending
// 8 KiB: 266,914 bytes with the state itself, no more than the classic layout of the same window.
//
// Invariants
// ----------
// - No symbol is recorded while a block is open: a routine that ends a block delivers and returns
//   as soon as the caller's output is full, which an open block always leaves it, and deflate()
//   runs a routine only after everything pending went out. So the writer reads symbols nobody
//   changes, and the window bytes of a stored block stay in place while it is written.
// - A block ends once kBlockFull symbols are recorded; one step of a routine records at most
//   kSymbolsPerStep symbols, which the arrays' spare entries hold.
// - The pending buffer is written only when empty, and a piece stops while kPieceReserve bytes
//   are left: the most one symbol (48 bits and 7 waiting bits) and the 8-byte store can need; a
//   dynamic header (under 320 bytes) goes into the empty buffer.
// - A stored block is at most 65535 bytes; longer stored spans are split into several blocks.
// - Positions fit 16 bits (window of 65536); counters that can grow with the stream are 64-bit.
// - The bit writer keeps at most 7 bits between symbols in a 64-bit register and stores 8 bytes
//   at a time.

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
    // One step of a routine may look kSymbolsPerStep - 1 positions ahead, then take a match of
    // kMaxMatch bytes and hash the four bytes at its end: a step starts only with that much
    // lookahead (before the end of the input), so its matches never depend on how the input
    // was handed over.
    static constexpr u32 kSymbolsPerStep = 8;
    static constexpr u32 kMinLookahead = kSymbolsPerStep + kMaxMatch + 4;
    static constexpr u32 kMaxDist = kWindowSize - kMinLookahead;
    static constexpr u32 kWindowSlack = kMaxMatch + 16;
    static constexpr u32 kHashBits = 15;
    static constexpr u32 kHashSize = 1u << kHashBits;
    static constexpr u32 kHash3Bits = 12;
    static constexpr u32 kHash3Size = 1u << kHash3Bits;
    // Matches up to this long are taken only when they cost fewer bits than their literals.
    static constexpr u32 kShortMatch = 3;
    static constexpr u32 kMaxStored = 65535;

    static constexpr u32 kSymbolCapacity = 16384;
    // When the lazy search looks two positions ahead (see lookTwoNow in the source).
    static constexpr u8 kLookTwoNever = 0;
    static constexpr u8 kLookTwoAlways = 1;
    static constexpr u8 kLookTwoAdaptive = 2;
    static constexpr u32 kLongMatchAverage = 8;
    static constexpr u32 kBlockFull = kSymbolCapacity - kSymbolsPerStep;
    // Block splitting: symbol statistics are compared every kObservationChunk symbols once a
    // block covers kMinSplitBytes input bytes.
    static constexpr u32 kObservationChunk = 512;
    static constexpr u32 kObservationTypes = 10;
    static constexpr u32 kMinSplitBytes = 10000;
    static constexpr u32 kPendingCapacity = 8192;
    static constexpr u32 kPieceReserve = 16;

    static constexpr u32 kLiteralCodes = 256;
    static constexpr u32 kEndBlock = 256;
    static constexpr u32 kLengthCodes = 29;
    static constexpr u32 kLitLenCodes = kLiteralCodes + 1 + kLengthCodes;
    static constexpr u32 kDistCodes = 30;
    static constexpr u32 kBitLenCodes = 19;
    static constexpr u32 kMaxCodeBits = 15;
    static constexpr u32 kMaxBitLenBits = 7;

    // Throws std::bad_alloc when the working state cannot be had.
    ZeeDeflateState(ZeeStream& stream, int level);
    virtual ~ZeeDeflateState();
    ZeeDeflateState(const ZeeDeflateState&) = delete;
    ZeeDeflateState& operator=(const ZeeDeflateState&) = delete;

    // Normalised level (outside 0..9: 6) and its tuning row.
    void setLevel(int level);
    int level() const { return m_level; }

    // Runs the routine of the level in force.
    BlockState compress(bool finish);
    // Copies pending bytes to the stream's output as space allows, writing the rest of an open
    // block as the pending buffer empties.
    void deliver();
    // Whether compressed output is still to be delivered (pending bytes or an open block).
    bool hasPending() const { return m_pendingCount != 0 || m_open != OpenBlock::None; }
    u32 lookahead() const { return m_lookahead; }

    int lastFlush = 0;

private:
    enum class Routine : u8 { Stored, Fastest, Greedy, Lazy };
    enum class OpenBlock : u8 { None, Stored, Symbols };

    BlockState compressStored(bool finish);
    BlockState compressFastest(bool finish);
    BlockState compressGreedy(bool finish);
    BlockState compressLazy(bool finish);
    BlockState finishStream(bool finish);
    // Refills the window when the lookahead is short: false when the routine must wait for more
    // input; true with lookahead 0 at the end of the input.
    bool refillWindow(bool finish);

    void fillWindow();
    void slideWindow();

    // The hot state of a stretch of positions (see the source) and its way back to the members.
    struct MatchWindow;
    struct SymbolRecorder;
    MatchWindow matchWindow() const;
    SymbolRecorder recorder();
    void keep(const SymbolRecorder& r, u32 pos);
    u32 stretchStop() const;
    bool checkBlock(SymbolRecorder& r, u32 pos);
    template <class Steps> BlockState runStretches(bool finish, Steps&& steps);

    bool cheaperThanLiterals(const u8* bytes, u32 len, u32 distance) const;
    bool lookTwoNow() const;

    // True when the block is full or should end early, after a step's symbols were recorded.
    bool blockShouldEnd();
    bool shouldEndEarly();
    bool statisticsChanged(s64 blockBytes);

    // Ends the current block (the bytes from blockStart to strStart), opens it for writing and
    // starts the next.
    void endBlock(bool last);
    // Ends a block that is not the last and delivers what fits; true when the output is full.
    bool flushBlock();
    // Writes the next piece of the open block into the (empty) pending buffer.
    void writePiece();
    void writeStoredPiece();
    void writeSymbolsPiece();
    void prepareLengths();
    void resetBlock();

    void putBits(u32 value, u32 n);
    void flushBits();
    void alignToByte();

    ZeeStream& m_stream;
    int m_level = 6;
    Routine m_routine = Routine::Lazy;
    u32 m_niceLength = 0;
    u32 m_maxChain = 0;
    u32 m_lazyChain = 0;
    u32 m_maxLazy = 0;
    u8 m_lookTwo = kLookTwoNever;
    bool m_longMatches = false;

    std::unique_ptr<u8[]> m_window;
    // head4 (kHashSize entries) followed by prev (kWindowSize): level 1 uses both as one table.
    std::unique_ptr<u16[]> m_head;
    std::unique_ptr<u16[]> m_head3;

    s64 m_blockStart = 0;
    u32 m_strStart = 0;
    u32 m_lookahead = 0;

    // Symbols of the current block: literal or length - 3, and distance (0 for a literal).
    std::unique_ptr<u8[]> m_symLit;
    std::unique_ptr<u16[]> m_symDist;
    u32 m_symbolCount = 0;
    u32 m_matchCount = 0;
    u32 m_litFreq[kLitLenCodes + 2] = {};
    u32 m_distFreq[kDistCodes] = {};
    u32 m_blockObservations[kObservationTypes] = {};
    u32 m_nextObservation = kObservationChunk;

    // The open block: its codes, the next symbol (or stored byte) to write, and whether it ends
    // the stream.
    OpenBlock m_open = OpenBlock::None;
    bool m_openLast = false;
    u32 m_writeNext = 0;
    u32 m_writeEnd = 0;
    const u8* m_storedData = nullptr;
    u32 m_storedLeft = 0;
    bool m_storedHeaderDue = false;
    u32 m_symbolBits[512] = {};
    u16 m_litCodes[kLitLenCodes] = {};
    u8 m_litLens[kLitLenCodes] = {};
    u16 m_distCodes[kDistCodes] = {};
    u8 m_distLens[kDistCodes] = {};

    std::unique_ptr<u8[]> m_pending;
    u32 m_pendingRead = 0;
    u32 m_pendingCount = 0;
    u64 m_bitBuf = 0;
    u32 m_bitCount = 0;
};

} // namespace varnock
