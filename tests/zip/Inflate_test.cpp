// Raw-deflate decoding of hand-made streams: every case decodes identically as a whole buffer and
// trickled one byte at a time, and faults stop with the status that names them.

#include "InflateHarness.h"
#include "support/HexText.h"

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Indexed by symbol minus 257; a match length is the base plus the value of the extra bits. Symbol
// 284 could also reach 258 (227 + 31), but 258 has its own last entry without extra bits.
const unsigned kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol. The last entry with its 13 extra bits reaches 24577 + 8191 = 32768.
const unsigned kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// A dynamic header sends the lengths of the code-length code in this order and not by symbol, so
// header writers must walk this table.
const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Symbols of the fixed code.
BitWriter& fixedSymbol(BitWriter& w, unsigned sym)
{
    // Each range starts at a fixed first code: 'X' (88) is 0x30 + 88 = 0x88. The last range also
    // gives codes to 286 and 287, which stand for no length; a fault case below relies on that.
    if (sym < 144) return w.code(0x30 + sym, 8);
    if (sym < 256) return w.code(0x190 + sym - 144, 9);
    if (sym < 280) return w.code(sym - 256, 7);
    return w.code(0xC0 + sym - 280, 8);
}

// Searches both tables from the top for the last base that is not larger than the value. Length 20
// stops at base 19, giving symbol 269 and extra value 1 in two bits. Length must be 3 to 258 and
// distance 1 to 32768; with less, the search would run below index 0.
BitWriter& fixedMatch(BitWriter& w, unsigned length, unsigned distance)
{
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    fixedSymbol(w, 257 + l).bits(length - kLengthBase[l], kLengthExtra[l]);
    int d = 29;
    while (kDistBase[d] > distance)
        --d;
    // Distance symbols in a fixed block are plain 5-bit codes, most significant bit first, while
    // the extra bits go least significant first. Distance 10 becomes symbol 6 (base 9) with extra
    // value 1.
    return w.code(d, 5).bits(distance - kDistBase[d], kDistExtra[d]);
}

// Writes only the 3-bit header. The caller ends the block with code(0, 7), the fixed code of
// symbol 256, unless the missing end is what it tests.
BitWriter fixedBlock(bool final)
{
    BitWriter w;
    w.bits(final, 1).bits(1, 2);
    return w;
}

// A dynamic block header whose code-length code gives the symbols 0..15 four bits each, so each
// length is written as its own 4-bit code.
BitWriter dynamicBlock(const std::vector<int>& lit, const std::vector<int>& dist)
{
    BitWriter w;
    // The counts are stored less 257, 1 and 4, so 258 literal lengths are sent as 1, and 15
    // announces all 19 code-length entries.
    w.bits(1, 1).bits(2, 2).bits(lit.size() - 257, 5).bits(dist.size() - 1, 5).bits(15, 4);
    // Sixteen 4-bit codes fill the code space exactly, and canonical order makes the code of
    // symbol n equal to n. Symbols 16 to 18 get no code, so no repeats can occur and lengths must
    // be 0 to 15.
    for (int sym : kCodeLengthOrder)
        w.bits(sym < 16 ? 4 : 0, 3);
    for (int len : lit)
        w.code(len, 4);
    for (int len : dist)
        w.code(len, 4);
    return w;
}

// Covers symbols 0 to 257, enough for the end code and the shortest match; a symbol above 257
// would write outside the vector.
std::vector<int> litLengths(std::initializer_list<std::pair<int, int>> set)
{
    std::vector<int> v(258, 0);
    for (auto [sym, len] : set)
        v[sym] = len;
    return v;
}

struct Case {
    const char* name;
    std::string stream;
    DecodeStatus status;
    std::string output;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    // 0x03 holds the final bit and type 1, and the seven zero bits after them are the end code.
    // The explicit size is needed because the text contains a zero byte.
    c.push_back({"empty fixed final block", std::string("\x03\x00", 2), DecodeStatus::Ok, ""});
    // After the header byte come length 5 and its complement 0xFFFA, low bytes first; the next
    // case spoils the complement.
    c.push_back({"stored hello", std::string("\x01\x05\x00\xFA\xFF", 5) + "hello", DecodeStatus::Ok,
                 "hello"});
    c.push_back({"stored length mismatch", std::string("\x01\x05\x00\xFB\xFF", 5) + "hello",
                 DecodeStatus::StoredLengthMismatch, ""});
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'd').code(0, 7);
        // A stored block ends on a byte boundary, so the bits of a separate writer can simply be
        // appended.
        c.push_back({"stored then fixed", std::string("\x00\x03\x00\xFC\xFF", 5) + "abc" + w.str(),
                     DecodeStatus::Ok, "abcd"});
    }
    c.push_back({"block type 3", "\x07", DecodeStatus::InvalidBlockType, ""});
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'X');
        // The match is longer than its distance, so it must copy bytes it has just written: one X
        // becomes six.
        fixedMatch(w, 5, 1).code(0, 7);
        c.push_back({"overlapping match repeats", w.str(), DecodeStatus::Ok, "XXXXXX"});
    }
    {
        BitWriter w = fixedBlock(true);
        for (char ch : std::string("abcdefghij"))
            fixedSymbol(w, ch);
        fixedMatch(w, 258, 10);
        fixedMatch(w, 20, 3).code(0, 7);
        std::string expect = "abcdefghij";
        // The expected text grows one byte at a time because both matches read their own output; a
        // block copy would give other bytes.
        while (expect.size() < 268)
            expect += expect.substr(expect.size() - 10, 1);
        for (int i = 0; i < 20; ++i)
            expect += expect[expect.size() - 3];
        c.push_back({"long and short distance matches", w.str(), DecodeStatus::Ok, expect});
    }
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'X');
        // Distance 2 with one byte of output reaches before the start. The X already decoded stays
        // in the result.
        fixedMatch(w, 3, 2).code(0, 7);
        c.push_back({"distance before first byte", w.str(), DecodeStatus::DistanceTooFar, "X"});
    }
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'X');
        fixedSymbol(w, 286).code(0, 7);
        c.push_back({"length symbol 286", w.str(), DecodeStatus::InvalidCode, "X"});
    }
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'X');
        // The 5-bit distance codes 30 and 31 can be written but have no distance.
        fixedSymbol(w, 257).code(30, 5).code(0, 7);
        c.push_back({"distance symbol 30", w.str(), DecodeStatus::InvalidCode, "X"});
    }
    {
        BitWriter w = fixedBlock(true);
        fixedSymbol(w, 'X');
        fixedSymbol(w, 'Y');
        // The codes take 19 bits, leaving five zero padding bits. They look like the start of the
        // seven-bit end code but must not be accepted as one.
        c.push_back({"fixed block without end code", w.str(), DecodeStatus::InputEnded, "XY"});
    }
    c.push_back({"truncated stored block", std::string("\x01\x05\x00\xFA\xFF", 5) + "hel",
                 DecodeStatus::InputEnded, "hel"});
    c.push_back(
        {"truncated stored header", std::string("\x01\x05\x00", 3), DecodeStatus::InputEnded, ""});
    // Ten bits leave six zero bits, which read as the header of another stored block; its length
    // field is then missing.
    c.push_back(
        {"no final block", fixedBlock(false).code(0, 7).str(), DecodeStatus::InputEnded, ""});
    c.push_back({"no input", "", DecodeStatus::InputEnded, ""});

    // One 1-bit and two 2-bit codes fill the space exactly: 'a' is 0, the end code is 10 and
    // length 3 is 11.
    const std::vector<int> goodLit = litLengths({{'a', 1}, {256, 2}, {257, 2}});
    // Three 2-bit distance codes leave a quarter of the space unused, which is accepted. The
    // stream is 'a', length 3, distance 1 and the end code, giving four a's.
    c.push_back({"dynamic block with incomplete distance code",
                 dynamicBlock(goodLit, {2, 2, 2}).code(0, 1).code(3, 2).code(0, 2).code(2, 2).str(),
                 DecodeStatus::Ok, "aaaa"});
    // The same gap of a quarter is a fault in the literal/length code.
    c.push_back({"incomplete literal/length code",
                 dynamicBlock(litLengths({{'a', 2}, {256, 2}, {257, 2}}), {2, 2, 2}).str(),
                 DecodeStatus::BadCodeLengths, ""});
    // Three 1-bit codes need one and a half times the available space.
    c.push_back({"over-subscribed distance code", dynamicBlock(goodLit, {1, 1, 1}).str(),
                 DecodeStatus::BadCodeLengths, ""});
    c.push_back({"no end-of-block code",
                 dynamicBlock(litLengths({{'a', 1}, {257, 1}}), {1, 1}).str(),
                 DecodeStatus::BadCodeLengths, ""});
    // A distance code without any symbols is accepted as such; the fault comes only when a match
    // needs a distance, after 'a' is out.
    c.push_back({"match with empty distance code",
                 dynamicBlock(goodLit, {0}).code(0, 1).code(3, 2).code(0, 2).str(),
                 DecodeStatus::InvalidCode, "a"});
    {
        BitWriter w;
        w.bits(1, 1).bits(2, 2).bits(1, 5).bits(0, 5).bits(15, 4);
        for (int i = 0; i < 19; ++i)
            w.bits(1, 3);
        c.push_back(
            {"over-subscribed code-length code", w.str(), DecodeStatus::BadCodeLengths, ""});
    }
    {
        // Code-length code: symbols 0..14 and 18 with 4 bits each (18 gets code 15).
        BitWriter w;
        w.bits(1, 1).bits(2, 2).bits(1, 5).bits(0, 5).bits(15, 4);
        for (int sym : kCodeLengthOrder)
            w.bits(sym <= 14 || sym == 18 ? 4 : 0, 3);
        // Symbol 18 with 127 in its seven bits means 11 + 127 = 138 zeros. There are 258 + 1 = 259
        // lengths to fill, so the second run already passes the end at 276.
        for (int i = 0; i < 3; ++i)
            w.code(15, 4).bits(127, 7);
        c.push_back(
            {"zero run past the end of the lengths", w.str(), DecodeStatus::BadCodeLengths, ""});
    }
    return c;
}

TEST(Inflate, HandMadeStreamsDecodeTheSameWholeAndTrickled)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const InflateResult whole = inflateWhole(c.stream);
        EXPECT_EQ(whole.status, c.status) << decodeStatusText(whole.status);
        EXPECT_EQ(whole.bytes, c.output);
        // The pairs are bytes per read and bytes per write. Output is compared for fault cases
        // too, so bytes decoded before a fault must arrive in all modes.
        for (auto [inChunk, outChunk] : {std::pair<size_t, size_t>{1, 1}, {3, 2}, {1000, 1000}}) {
            const InflateResult trickled = inflateTrickle(c.stream, inChunk, outChunk);
            EXPECT_EQ(trickled.status, c.status) << decodeStatusText(trickled.status);
            EXPECT_EQ(trickled.bytes, c.output);
        }
    }
}

TEST(Inflate, LastCodeDecodesWhenALongerGuessWouldPassTheEnd)
{
    // A truncated fixed-code stream (found by fuzzing) whose last literal is readable: with the
    // final byte still missing, the zero-padded lookup guesses a longer code. zlib decodes 116
    // bytes from it; whole and trickled decoding must too.
    const std::string stream = bytesFromHex(
        "4a8df0f0f0f0f0f0f0f070f0fffffffffffffffff7ffffffffffffffffffffffffffffffffffffffff"
        "ffffffffffffff"
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
        "ffffffffffffff"
        "ffffffffffffffffff80ffffffff011dffffffffffffffffffffffffffff7eff25");
    const InflateResult whole = inflateWhole(stream);
    EXPECT_EQ(whole.status, DecodeStatus::InputEnded);
    EXPECT_EQ(whole.bytes.size(), 116u);
    // Different piece sizes shift the point at which the decoder has to decide about the last code
    // with input still missing.
    for (size_t chunk : {1, 2, 3, 5}) {
        const InflateResult trickled = inflateTrickle(stream, chunk, 1);
        EXPECT_EQ(trickled.status, DecodeStatus::InputEnded);
        EXPECT_TRUE(trickled.bytes == whole.bytes) << chunk;
    }
}

TEST(Inflate, OutputLimitStopsAtExactlyTheLimit)
{
    BitWriter w = fixedBlock(true);
    fixedSymbol(w, 'X');
    fixedMatch(w, 5, 1).code(0, 7);
    const std::string fixed = w.str();
    const std::string stored = std::string("\x01\x05\x00\xFA\xFF", 5) + "hello";
    // A limit equal to the output size is no fault; one byte less is. With limit 3 the fixed
    // stream keeps X and two of the five copied bytes, so a match is cut and not dropped. Zero is
    // not listed because the harness passes it to decode without a limit.
    const struct {
        const std::string& stream;
        u64 limit;
        DecodeStatus status;
        std::string output;
    } cases[] = {
        {stored, 5, DecodeStatus::Ok, "hello"},
        {stored, 4, DecodeStatus::OutputTooLarge, "hell"},
        {fixed, 6, DecodeStatus::Ok, "XXXXXX"},
        {fixed, 3, DecodeStatus::OutputTooLarge, "XXX"},
        {fixed, 1, DecodeStatus::OutputTooLarge, "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const InflateResult whole = inflateWhole(c.stream, c.limit);
        EXPECT_EQ(whole.status, c.status);
        EXPECT_EQ(whole.bytes, c.output);
        const InflateResult trickled = inflateTrickle(c.stream, 1, 2, c.limit);
        EXPECT_EQ(trickled.status, c.status);
        EXPECT_EQ(trickled.bytes, c.output);
    }
}

TEST(Inflate, BytesAfterTheFinalBlockAreLeftUnused)
{
    InflateState2 decoder;
    DataBuffer out;
    // The stored block takes the first seven bytes, so the four of "rest" must be reported as
    // unused and do not make decoding fail.
    const std::string stream = std::string("\x01\x02\x00\xFD\xFFok", 7) + "rest";
    ASSERT_TRUE(
        decoder.inflateMemory(reinterpret_cast<const u8*>(stream.data()), stream.size(), out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "ok");
    EXPECT_EQ(decoder.unusedInput(), 4u);
}

TEST(Inflate, AppendsToExistingBufferContent)
{
    InflateState2 decoder;
    DataBuffer out;
    out.append("pre:", 4);
    const std::string stream = std::string("\x01\x05\x00\xFA\xFF", 5) + "hello";
    ASSERT_TRUE(
        decoder.inflateMemory(reinterpret_cast<const u8*>(stream.data()), stream.size(), out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()),
              "pre:hello");
    // Counts what this decoder produced, without the four bytes already in the buffer.
    EXPECT_EQ(decoder.outputSize(), 5u);
}

TEST(Inflate, LongOutputCrossesTheWindowAndTheGrowingBuffer)
{
    // 'a' then runs of 258-byte matches at distance 1, then a marker copied from 32768 back.
    BitWriter w = fixedBlock(true);
    fixedSymbol(w, 'a');
    for (int i = 0; i < 4000; ++i)
        fixedMatch(w, 258, 1);
    fixedSymbol(w, 'b');
    for (int i = 0; i < 200; ++i)
        fixedMatch(w, 258, 1);
    // The 200 matches after 'b' add 51600 bytes, so even the farthest distance lands among the
    // b's. Reading an older part of the window would bring back an 'a'.
    fixedMatch(w, 3, 32768);
    w.code(0, 7);
    std::string expect = std::string(1 + 4000 * 258, 'a') + 'b' + std::string(200 * 258, 'b');
    expect += expect.substr(expect.size() - 32768, 3);

    const InflateResult whole = inflateWhole(w.str());
    EXPECT_EQ(whole.status, DecodeStatus::Ok);
    EXPECT_TRUE(whole.bytes == expect);
    // 70000 is more than twice the window, so the receiver can take whatever it is offered at
    // once; 1 leaves the most data waiting.
    for (size_t outChunk : {size_t(1), size_t(70000)}) {
        const InflateResult trickled = inflateTrickle(w.str(), 5, outChunk);
        EXPECT_EQ(trickled.status, DecodeStatus::Ok);
        EXPECT_TRUE(trickled.bytes == expect);
    }
}

TEST(Inflate, ReceiverThatStopsTakingEndsTheStream)
{
    InflateState2 decoder;
    const std::string stream = std::string("\x01\x05\x00\xFA\xFF", 5) + "hello";
    bool given = false;
    EXPECT_FALSE(decoder.inflateStream(
        [&](u8* buf, u32, u32& got) {
            // Later reads succeed with zero bytes, so the source only ends and does not fail. The
            // failure can then only come from the receiver, which takes nothing; waiting for it
            // would never finish.
            got = given ? 0 : u32(stream.copy(reinterpret_cast<char*>(buf), stream.size()));
            given = true;
            return true;
        },
        [](const u8*, u32) { return 0u; }));
    EXPECT_EQ(decoder.status(), DecodeStatus::StreamFailed);
}

} // namespace
