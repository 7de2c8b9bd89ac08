// Implode and unshrink decoders: every member of the legacy fixture archives decodes to its size
// and CRC-32, and hand-made streams pin the bit-level rules and the faults.

#include "InflateHarness.h"
#include "support/TestEnv.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/codecs/Implode.h>
#include <varnock/zip/codecs/Unshrink.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Built from pointer and size, so zero bytes in the output are kept.
std::string text(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// ---- A minimal walk over Zip local headers, enough to reach each member's data.

struct Member {
    std::string name;
    unsigned flags;
    unsigned method;
    u32 crc;
    u32 size;
    std::string data;
};

// Reads n bytes, at most 4, with the lowest first, starting from the highest so that each shift
// makes room for the next. The cast to u8 keeps bytes above 0x7F from being sign-extended. The
// caller must make sure that pos + n is inside the string.
unsigned le(const std::string& s, size_t pos, int n)
{
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | u8(s[pos + i]);
    return v;
}

// Starts at offset 0 and steps from one header to the next by the packed size in the header
// itself. It therefore works only for archives whose local headers carry their sizes, and stops at
// the first other signature.
std::vector<Member> localMembers(const std::string& zip)
{
    constexpr unsigned kLocalSignature = 0x04034b50;
    constexpr size_t kLocalHeaderSize = 30;
    std::vector<Member> members;
    size_t pos = 0;
    // The size test must come first, as it keeps all header reads below inside the string.
    while (pos + kLocalHeaderSize <= zip.size() && le(zip, pos, 4) == kLocalSignature) {
        Member m;
        m.flags = le(zip, pos + 6, 2);
        m.method = le(zip, pos + 8, 2);
        m.crc = le(zip, pos + 14, 4);
        const size_t packed = le(zip, pos + 18, 4);
        m.size = le(zip, pos + 22, 4);
        const size_t nameLength = le(zip, pos + 26, 2);
        const size_t extraLength = le(zip, pos + 28, 2);
        m.name = zip.substr(pos + kLocalHeaderSize, nameLength);
        const size_t dataStart = pos + kLocalHeaderSize + nameLength + extraLength;
        m.data = zip.substr(dataStart, packed);
        members.push_back(m);
        pos = dataStart + packed;
    }
    return members;
}

TEST(LegacyDecoders, EveryFixtureMemberDecodesToItsSizeAndCrc)
{
    int decoded = 0;
    for (const char* archive : {"zip/implode.zip", "zip/shrink.zip", "zip/legacy-variants.zip",
                                "zip/implode-before-start.zip"}) {
        for (const Member& m : localMembers(readFileBytes(dataPath(archive)))) {
            SCOPED_TRACE(std::string(archive) + " " + m.name);
            DataBuffer out;
            const u8* data = reinterpret_cast<const u8*>(m.data.data());
            // Method 1 is shrink and 6 is implode; the assertion ends the test on anything else,
            // which would mean a wrong fixture or a walk that lost its place.
            if (m.method == 1) {
                EXPECT_EQ(Unshrink::decode(data, u32(m.data.size()), out), 0);
            } else {
                ASSERT_EQ(m.method, 6u);
                Implode implode;
                implode.setInput(data, u32(m.data.size()));
                // For implode, flag bit 1 selects the 8K window and bit 2 the literal tree. Mixing
                // them up would misread the trees at the start of the data.
                EXPECT_TRUE(implode.decode((m.flags & 2) != 0, (m.flags & 4) != 0, out));
            }
            EXPECT_EQ(out.getSize(), m.size);
            EXPECT_EQ(ZipCRC::getCRC(out.getData2(), out.getSize(), nullptr), m.crc);
            ++decoded;
        }
    }
    // Pins the total, since a walk that stops early would otherwise pass with fewer members
    // checked.
    EXPECT_EQ(decoded, 19);
}

TEST(LegacyDecoders, DamagedFixtureDataNeverReadsOutsideItsInput)
{
    // Every truncation point and a byte flip at every position of two members: the decoders
    // must stop cleanly (the sanitizers check the memory side).
    const std::vector<Member> members =
        localMembers(readFileBytes(dataPath("zip/legacy-variants.zip")));
    for (const char* name : {"rnd.bin", "far_1_1", "text_0_0"}) {
        for (const Member& m : members) {
            if (m.name != name) continue;
            // Members below 300 bytes are tried at each position. Larger ones are sampled to keep
            // the time bounded: 3000 bytes give a step of 11 and 273 positions.
            for (size_t pos = 0; pos < m.data.size(); pos += 1 + m.data.size() / 300) {
                std::string damaged = m.data;
                // XOR with a nonzero value guarantees that the byte changes.
                damaged[pos] = char(damaged[pos] ^ 0x5A);
                // Each position gives two inputs: the full data with one changed byte, and the
                // data cut just before that byte. Position 0 makes the second one empty.
                for (const std::string& input : {damaged, m.data.substr(0, pos)}) {
                    DataBuffer out;
                    const u8* data = reinterpret_cast<const u8*>(input.data());
                    if (m.method == 1) {
                        Unshrink::decode(data, u32(input.size()), out);
                    } else {
                        Implode implode;
                        implode.setInput(data, u32(input.size()));
                        implode.decode((m.flags & 2) != 0, (m.flags & 4) != 0, out);
                    }
                    // The decoders' results are ignored because damaged data may still decode.
                    // What must hold is that a small input cannot make the output grow without
                    // bound.
                    EXPECT_LT(out.getSize(), 40u * 1024 * 1024);
                }
            }
        }
    }
}

// ---- Unshrink: codes written as LSB-first fields.

struct ShrinkCase {
    const char* name;
    // The width is given per code because the stream itself widens its codes, from 9 bits up to
    // 13, and the writer does not follow that by itself.
    std::vector<std::pair<unsigned, int>> codes; // (code, width)
    DecodeStatus status;
    std::string output;
    // More than any case here produces, so by default the end of the input ends the decoding.
    unsigned outputSize = 0xFFFFFFFFu;
};

TEST(LegacyDecoders, UnshrinkCodeRules)
{
    // From the second code on, a step defines a new entry: the previous string plus the first byte
    // of the current one. After 65 and 66, code 257 is "AB". Sent right after 65, it is defined by
    // the step that uses it and gives "AA". Code 256 is an escape: 1 widens the codes by a bit, 2
    // frees the entries no other entry builds on. In the self-link case 257 is freed while it is
    // the previous code, and the next step defines it again as its own parent.
    const ShrinkCase cases[] = {
        {"single code", {{65, 9}}, DecodeStatus::Ok, "A"},
        {"code defined by its own step", {{65, 9}, {257, 9}}, DecodeStatus::Ok, "AAA"},
        {"widening escape",
         {{65, 9}, {66, 9}, {256, 9}, {1, 9}, {257, 10}},
         DecodeStatus::Ok,
         "ABAB"},
        {"partial clear reuses freed codes from 257",
         {{65, 9}, {66, 9}, {67, 9}, {256, 9}, {2, 9}, {68, 9}, {257, 9}},
         DecodeStatus::Ok,
         "ABCDCD"},
        {"unknown escape is ignored", {{65, 9}, {256, 9}, {7, 9}, {66, 9}}, DecodeStatus::Ok, "AB"},
        {"no input", {}, DecodeStatus::Ok, ""},
        {"first code is not a byte", {{300, 9}}, DecodeStatus::InvalidCode, ""},
        {"width beyond 13 bits",
         {{65, 9},
          {256, 9},
          {1, 9},
          {256, 10},
          {1, 10},
          {256, 11},
          {1, 11},
          {256, 12},
          {1, 12},
          {256, 13},
          {1, 13}},
         DecodeStatus::InvalidCode,
         "A"},
        {"code linked to itself after a clear",
         {{65, 9}, {66, 9}, {257, 9}, {256, 9}, {2, 9}, {65, 9}, {257, 9}},
         DecodeStatus::InvalidCode,
         "ABABA"},
        {"the size ends the data inside a string",
         {{65, 9}, {66, 9}, {257, 9}, {67, 9}},
         DecodeStatus::Ok,
         "ABA",
         3},
        {"the size ends the data before padding codes",
         {{65, 9}, {66, 9}, {0, 9}},
         DecodeStatus::Ok,
         "AB",
         2},
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        for (auto [code, width] : c.codes)
            w.bits(code, width);
        const std::string in = w.str();
        DataBuffer out;
        // The result is the status as a number, so zero, used for the fixtures above, is Ok.
        EXPECT_EQ(Unshrink::decode(reinterpret_cast<const u8*>(in.data()), u32(in.size()),
                                   c.outputSize, out),
                  int(c.status));
        EXPECT_EQ(text(out), c.output);
    }
}

// ---- Implode: trees where all codes have one length, so symbol s of n gets code n - 1 - s.

void uniformTree(BitWriter& w, int symbols, int length)
{
    // A tree is a byte with the pair count less 1, then one byte per pair: code length less 1 in
    // the low half, number of codes less 1 in the high half. For 64 symbols of 6 bits that is 3
    // and four times 0xF5. Symbols must be a multiple of 16 and equal 2 to the power of the
    // length, or the tree is not complete.
    const int runs = symbols / 16;
    w.bits(runs - 1, 8);
    for (int i = 0; i < runs; ++i)
        w.bits(length - 1, 4).bits(15, 4);
}

struct ImplodeStream {
    bool eightK;
    bool literalTree;
    BitWriter w;

    ImplodeStream(bool eightKWindow, bool withLiteralTree)
        : eightK(eightKWindow), literalTree(withLiteralTree)
    {
        // The trees come before all data in the order literal, length, distance, and the literal
        // tree is left out when literals are raw.
        if (literalTree) uniformTree(w, 256, 8);
        uniformTree(w, 64, 6);
        uniformTree(w, 64, 6);
    }
    ImplodeStream& literal(unsigned char c)
    {
        // A 1 bit announces a literal. Codes are inverted, so byte c is sent as 255 - c through
        // the tree, but as plain low-first bits without it.
        w.bits(1, 1);
        if (literalTree)
            w.code(255 - c, 8);
        else
            w.bits(c, 8);
        return *this;
    }
    // back = 1 for the byte just written.
    ImplodeStream& match(unsigned back, unsigned length)
    {
        const unsigned lowBits = eightK ? 7 : 6;
        const unsigned d = back - 1;
        // The shortest match is 3 with a literal tree and 2 without, so the same length gives
        // different symbols. Lengths below that would wrap around.
        const unsigned symbol = length - (literalTree ? 3 : 2);
        w.bits(0, 1).bits(d & ((1u << lowBits) - 1), lowBits).code(63 - (d >> lowBits), 6);
        // Symbol 63, whose code is all zeros, says that another byte is added. Length 76 with a
        // literal tree gives 73, sent as symbol 63 and a byte of 10.
        if (symbol >= 63)
            w.code(0, 6).bits(symbol - 63, 8);
        else
            w.code(63 - symbol, 6);
        return *this;
    }
};

struct ImplodeCase {
    const char* name;
    bool eightK;
    bool literalTree;
    std::string stream;
    DecodeStatus status;
    std::string output;
    unsigned outputSize = 0xFFFFFFFFu;
};

std::vector<ImplodeCase> implodeCases()
{
    std::vector<ImplodeCase> c;
    for (bool tree : {false, true}) {
        ImplodeStream s(false, tree);
        s.literal('X').match(1, 5);
        c.push_back({tree ? "one byte back, literal tree" : "one byte back, raw literals", false,
                     tree, s.w.str(), DecodeStatus::Ok, "XXXXXX"});
    }
    {
        ImplodeStream s(false, true);
        s.literal('a').literal('b').match(2, 76);
        std::string expect = "ab";
        while (expect.size() < 78)
            expect += expect[expect.size() - 2];
        c.push_back({"length symbol 63 reads another byte", false, true, s.w.str(),
                     DecodeStatus::Ok, expect});
    }
    for (bool eightK : {false, true}) {
        ImplodeStream s(eightK, false);
        std::string expect;
        for (int i = 0; i < 200; ++i) {
            // The i / 23 term shifts each round of 23 letters by one, so a distance that is wrong
            // by a whole round also shows up as wrong bytes.
            s.literal(char('A' + i % 23 + (i / 23)));
            expect += char('A' + i % 23 + (i / 23));
        }
        // Distance 130 is stored as 129. With 7 low bits it splits into 1 and 1, with 6 into 2 and
        // 1, so using the wrong window size copies from elsewhere.
        s.match(130, 4);
        expect += expect.substr(expect.size() - 130, 4);
        c.push_back({eightK ? "distance low bits, 8K window" : "distance low bits, 4K window",
                     eightK, false, s.w.str(), DecodeStatus::Ok, expect});
    }
    {
        ImplodeStream s(false, false);
        // The first match starts 48 bytes before the output and yields three zeros. The second
        // starts at 'b', one byte after the beginning, and copies it with those zeros.
        s.literal('a').literal('b').match(50, 3).match(4, 4);
        c.push_back({"bytes before the first one are zeros", false, false, s.w.str(),
                     DecodeStatus::Ok, std::string("ab\0\0\0b\0\0\0", 9)});
    }
    {
        ImplodeStream s(false, false);
        s.match(1, 3);
        c.push_back({"match before any output gives zero bytes", false, false, s.w.str(),
                     DecodeStatus::Ok, std::string(3, '\0')});
    }
    {
        BitWriter w;
        // Five runs of 16 make 80 codes where the length tree has 64 entries.
        w.bits(4, 8);
        for (int i = 0; i < 5; ++i)
            w.bits(5, 4).bits(15, 4);
        c.push_back({"tree with more codes than entries", false, false, w.str(),
                     DecodeStatus::BadCodeLengths, ""});
    }
    {
        BitWriter w;
        // Three runs give only 48 of the 64 codes. A full tree follows, so the fault cannot be put
        // down to missing input.
        w.bits(2, 8);
        for (int i = 0; i < 3; ++i)
            w.bits(5, 4).bits(15, 4);
        uniformTree(w, 64, 6);
        c.push_back({"tree with fewer codes than entries", false, false, w.str(),
                     DecodeStatus::BadCodeLengths, ""});
    }
    {
        // Length tree: 63 six-bit codes and one seven-bit code, so the code 111111 leads nowhere.
        BitWriter w;
        // Five pairs: 48 and 15 codes of six bits and one of seven, which is the right total of
        // 64. The tree itself is therefore accepted.
        w.bits(4, 8).bits(5, 4).bits(15, 4).bits(5, 4).bits(15, 4).bits(5, 4).bits(15, 4);
        w.bits(5, 4).bits(14, 4).bits(6, 4).bits(0, 4);
        uniformTree(w, 64, 6);
        // After the literal comes a match at distance 1 whose length code is the unowned one, so
        // 'q' is already out when the fault is found. Two zero bits follow so that the input does
        // not end at the code.
        w.bits(1, 1).bits('q', 8).bits(0, 1).bits(0, 6).code(63, 6).code(63, 6).bits(0, 2);
        c.push_back({"code that no tree entry owns", false, false, w.str(),
                     DecodeStatus::InvalidCode, "q"});
    }
    // The first byte announces 16 pairs for the literal tree and only two are there.
    c.push_back({"input ends inside a tree", false, true, std::string("\x0F\xF7\xF7", 3),
                 DecodeStatus::InputEnded, ""});
    {
        // The member's size ends the data inside a match and before a literal that padding bits
        // would make.
        ImplodeStream s(false, false);
        s.literal('x').match(1, 9).literal('y');
        ImplodeCase inMatch{"the size ends the data inside a match",
                            false,
                            false,
                            s.w.str(),
                            DecodeStatus::Ok,
                            "xxxxx"};
        // The stream would give eleven bytes: x, nine copies and y. Size 5 stops after four of the
        // copies, and this must count as success.
        inMatch.outputSize = 5;
        c.push_back(inMatch);
        ImplodeCase atLiteral{"the size ends the data before a literal",
                              false,
                              false,
                              s.w.str(),
                              DecodeStatus::Ok,
                              "xxxxxxxxxx"};
        // Ten bytes end exactly after the match, so the y that follows must not be decoded.
        atLiteral.outputSize = 10;
        c.push_back(atLiteral);
    }
    return c;
}

TEST(LegacyDecoders, ImplodeBitRulesAndFaults)
{
    for (const ImplodeCase& c : implodeCases()) {
        SCOPED_TRACE(c.name);
        Implode implode;
        implode.setInput(reinterpret_cast<const u8*>(c.stream.data()), u32(c.stream.size()));
        // Input and size are set before decode, on a new decoder for each case, so no state
        // carries over.
        implode.setOutputSize(c.outputSize);
        DataBuffer out;
        // The return value is true for Ok alone; the status then tells which fault it was, and the
        // output must still hold the bytes decoded before it.
        EXPECT_EQ(implode.decode(c.eightK, c.literalTree, out), c.status == DecodeStatus::Ok);
        EXPECT_EQ(implode.status(), c.status) << decodeStatusText(implode.status());
        EXPECT_EQ(text(out), c.output);
    }
}

} // namespace
