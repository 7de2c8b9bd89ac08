// The chunk routines of the single-byte pages whose ASCII is not their own (ByteTableRuns),
// against the same conversion worked out byte by byte here: which chunks they take (whole chunks
// from the start: 32 bytes or units, and for UTF-8 to the page 16 bytes, 15 where the last byte
// leads a sequence; up to the first chunk that holds a byte with entry 0, a byte that is not
// ASCII and not part of a well-formed two-byte sequence of U+0080-U+00FF, a unit above U+00FF or
// a character without a code), what they write for them, and that they write nowhere outside
// their room. Where the processor lacks AVX2 the routines must take
// nothing, and the test checks that instead.
#include <varnock/text/ByteTableRuns.h>

#include <varnock/text/EncodingUtf8.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr u8 kCanary = 0xA5;

struct Taken {
    u32 source = 0;
    std::string bytes;
};

// A table with entries above 0x7F and a few of 0: b maps to a permutation of the bytes, entry 0
// for the bytes in zeros.
std::vector<u8> tableWithout(std::initializer_list<u8> zeros)
{
    std::vector<u8> t(256);
    for (u32 b = 0; b < 256; ++b)
        t[b] = u8((b * 167 + 61) & 0xFF);
    for (u32 b = 0; b < 256; ++b)
        if (t[b] == 0) t[b] = 0x3D;
    t[0] = 0;
    for (u8 z : zeros)
        t[z] = 0;
    return t;
}

Taken pageToUtf8Expected(const std::vector<u8>& latin1, const std::vector<u8>& src)
{
    Taken t;
    while (src.size() - t.source >= 32) {
        std::string chunk;
        for (u32 k = 0; k < 32; ++k) {
            const u8 c = latin1[src[t.source + k]];
            if (c == 0) return t;
            u8 utf8[4];
            chunk.append(reinterpret_cast<char*>(utf8), size_t(EncodingUtf8::encode(c, utf8)));
        }
        t.bytes += chunk;
        t.source += 32;
    }
    return t;
}

Taken pageToUtf16Expected(const std::vector<u8>& latin1, const std::vector<u8>& src)
{
    Taken t;
    while (src.size() - t.source >= 32) {
        std::string chunk;
        for (u32 k = 0; k < 32; ++k) {
            const u8 c = latin1[src[t.source + k]];
            if (c == 0) return t;
            chunk += char(c);
            chunk += '\0';
        }
        t.bytes += chunk;
        t.source += 32;
    }
    return t;
}

// Units as UTF-16LE bytes.
std::vector<u8> unitBytes(const std::vector<u16>& units)
{
    std::vector<u8> v;
    for (u16 u : units) {
        v.push_back(u8(u));
        v.push_back(u8(u >> 8));
    }
    return v;
}

Taken utf16ToPageExpected(const std::vector<u8>& codes, const std::vector<u16>& units)
{
    Taken t;
    while (units.size() - t.source >= 32) {
        std::string chunk;
        for (u32 k = 0; k < 32; ++k) {
            const u16 u = units[t.source + k];
            if (u > 0xFF || codes[u] == 0) return t;
            chunk += char(codes[u]);
        }
        t.bytes += chunk;
        t.source += 32;
    }
    return t;
}

bool isLead(u8 b)
{
    return b == 0xC2 || b == 0xC3;
}

bool isTrail(u8 b)
{
    return b >= 0x80 && b <= 0xBF;
}

Taken utf8ToPageExpected(const std::vector<u8>& codes, const std::vector<u8>& src)
{
    Taken t;
    while (src.size() - t.source >= 17) {
        const u8* c = src.data() + t.source;
        const u32 size = isLead(c[15]) ? 15 : 16;
        std::string chunk;
        for (u32 k = 0; k < 16; ++k) {
            const bool leadOk = isLead(c[k]) && (k == 15 || isTrail(c[k + 1]));
            const bool trailOk = isTrail(c[k]) && k > 0 && isLead(c[k - 1]);
            if (c[k] >= 0x80 && !leadOk && !trailOk) return t;
        }
        for (u32 k = 0; k < size; ++k) {
            if (isTrail(c[k])) continue;
            const u32 ch = c[k] < 0x80 ? c[k] : ((c[k] & 0x03) << 6) | (c[k + 1] & 0x3F);
            if (codes[ch] == 0) return t;
            chunk += char(codes[ch]);
        }
        t.bytes += chunk;
        t.source += size;
    }
    return t;
}

// Pseudo-random text of the given pieces.
std::vector<u8> textOf(const std::vector<std::string>& pieces, u32 length, u32& x)
{
    std::vector<u8> v;
    while (v.size() < length) {
        x = x * 1103515245u + 12345u;
        const std::string& p = pieces[(x >> 16) % pieces.size()];
        v.insert(v.end(), p.begin(), p.end());
    }
    v.resize(length);
    return v;
}

// The result of the routines without a count of bytes written: what they write is fixed by what
// they take.
u32 pageToUtf16Counted(const u8* latin1, const u8* src, u32 n, u8* dst, u32* written)
{
    const u32 taken = ByteTableRuns::pageToUtf16(latin1, src, n, dst);
    *written = 2 * taken;
    return taken;
}

u32 utf16ToPageCounted(const u8* codes, const u8* src, u32 units, u8* dst, u32* written)
{
    const u32 taken = ByteTableRuns::utf16ToPage(codes, src, units, dst);
    *written = taken;
    return taken;
}

template <class Routine>
void checkRoutineOn(Routine routine, const std::vector<u8>& table, const std::vector<u8>& src,
                    u32 n, const Taken& want, size_t room)
{
    std::vector<u8> dst(room + 32, kCanary);
    u32 written = 12345;
    const u32 taken = routine(table.data(), src.data(), n, dst.data(), &written);
    if (!ByteTableRuns::available()) {
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(written, 0u);
        return;
    }
    ASSERT_EQ(taken, want.source);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(dst.data()), written), want.bytes);
    for (size_t k = room; k < dst.size(); ++k)
        ASSERT_EQ(dst[k], kCanary) << "written past the room at " << k;
}

template <class Routine>
void checkRoutine(Routine routine, const std::vector<u8>& table, const std::vector<u8>& src,
                  const Taken& want, size_t room)
{
    checkRoutineOn(routine, table, src, u32(src.size()), want, room);
}

} // namespace

TEST(ByteTableRuns, PageToUtf8AndUtf16TakeTheChunksWithoutAStop)
{
    const std::vector<u8> latin1 = tableWithout({0x07, 0xFF});
    // Bytes whose entries are ASCII, above 0x7F and 0, in mixes from all of one kind to few.
    const std::vector<std::vector<std::string>> mixes = {
        {"a", "b", "c", "\x40"},
        {"\x81", "\x82", "\x83", "\x84", "\x51", "\xC1"},
        {"a", "b", "\x81", "\xC1", "\x62", "\x63", "\x64", "\x65", "\x66", "\x67", "\x07"},
        {"\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "\x08", "\x09", "\xFE", "\xFF"},
    };
    u32 x = 7;
    for (const auto& pieces : mixes)
        for (u32 length = 0; length <= 100; ++length)
            for (u32 round = 0; round < 8; ++round) {
                SCOPED_TRACE("length " + std::to_string(length));
                const std::vector<u8> src = textOf(pieces, length, x);
                checkRoutine(ByteTableRuns::pageToUtf8, latin1, src,
                             pageToUtf8Expected(latin1, src), 2 * src.size());
                checkRoutine(pageToUtf16Counted, latin1, src, pageToUtf16Expected(latin1, src),
                             2 * src.size());
            }
}

TEST(ByteTableRuns, Utf8ToPageTakesTheWellFormedChunksWithCodes)
{
    const std::vector<u8> codes = tableWithout({0x24, 0xA4, 0xFF});
    // ASCII, U+0080-U+00FF, and everything that must stop a chunk: a character without a code,
    // a lead of another length, a lone lead, a stray continuation, an overlong form.
    const std::vector<std::vector<std::string>> mixes = {
        {"a", "b", "c", " "},
        {"a", "b", "\xC3\xA9", "\xC2\xA0", "\xC3\xBF", "\xC2\x80"},
        {"\xC3\xA9", "\xC2\xB5", "\xC3\x80", "\xC3\x9F"},
        {"a", "b", "c", "d", "e", "f", "g", "\xC3\xA9", "$", "\xC2\xA4", "\xC3\xBF"},
        {"a", "b", "c", "d", "e", "f", "\xC3\xA9", "\xC4\x80", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"},
        {"a", "b", "c", "d", "e", "f", "\xC3\xA9", "\xC3", "\x80", "\xBF", "\xC1\xBF", "\xC0\x80"},
    };
    u32 x = 11;
    for (const auto& pieces : mixes)
        for (u32 length = 0; length <= 100; ++length)
            for (u32 round = 0; round < 8; ++round) {
                SCOPED_TRACE("length " + std::to_string(length));
                const std::vector<u8> src = textOf(pieces, length, x);
                checkRoutine(ByteTableRuns::utf8ToPage, codes, src, utf8ToPageExpected(codes, src),
                             src.size() + 8);
            }
}

TEST(ByteTableRuns, ASequenceAcrossTheEdgeOfAChunkIsTakenWhole)
{
    // A two-byte character at every offset of ASCII text, its lead on the last byte of a chunk
    // included, and a cut-off one.
    const std::vector<u8> codes = tableWithout({});
    for (u32 at = 0; at < 40; ++at)
        for (const std::string seq : {"\xC3\xA9", "\xC3"}) {
            SCOPED_TRACE("at " + std::to_string(at) + " length " + std::to_string(seq.size()));
            std::vector<u8> src(64, 'q');
            src.erase(src.begin() + at, src.begin() + at + seq.size());
            src.insert(src.begin() + at, seq.begin(), seq.end());
            checkRoutine(ByteTableRuns::utf8ToPage, codes, src, utf8ToPageExpected(codes, src),
                         src.size() + 8);
        }
}

TEST(ByteTableRuns, Utf16ToPageTakesTheChunksOfUnitsWithCodes)
{
    const std::vector<u8> codes = tableWithout({0x24, 0xA4, 0xFF});
    // Units below U+0100 with and without codes, and the units above that stop a chunk: by the
    // high byte alone, and those whose low byte alone would have a code.
    const std::vector<u16> pieces = {'a',  'b',  'c',   ' ',   0xE9,   0xA0,   0xFF,   0x24,
                                     0xA4, 0x00, 0x100, 0x1E9, 0x20AC, 0xD800, 0xFF61, 0xFFFF};
    u32 x = 5;
    for (u32 kinds : {4u, 6u, 7u, 10u, 16u})
        for (u32 length = 0; length <= 100; ++length)
            for (u32 round = 0; round < 8; ++round) {
                SCOPED_TRACE("length " + std::to_string(length) + " kinds " +
                             std::to_string(kinds));
                std::vector<u16> units;
                for (u32 k = 0; k < length; ++k) {
                    x = x * 1103515245u + 12345u;
                    // Mostly the first four kinds, so that many chunks are taken whole.
                    const u32 r = (x >> 16) % 64;
                    units.push_back(pieces[r < 60 ? r % 4 : r % kinds]);
                }
                checkRoutineOn(utf16ToPageCounted, codes, unitBytes(units), length,
                               utf16ToPageExpected(codes, units), length);
            }
}
