// The ASCII-run routines of the conversion engine's fast loops, every implementation the machine
// can run (the word-at-a-time one, SSE2 where the build has it, AVX2 where the processor has it
// too, and the choice among them the engine calls): a run that ends at every offset of the
// chunks they read, NUL inside a run, no write outside the room the caller gives, and the masks
// of the chunk routines. The engine's own fast loops run on SSE2 or AVX2 on x86-64, so the
// portable fallback is tested here and nowhere else.
#include <varnock/text/AsciiRuns.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr u8 kCanary = 0xA5;

// Source bytes: n ASCII bytes (NUL among them), with a byte of value stop at index at (none
// when at >= n).
std::vector<u8> asciiWithStop(u32 n, u32 at, u8 stop)
{
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i)
        v[i] = u8(i % 5 == 3 ? 0 : 'a' + i % 26);
    if (at < n) v[at] = stop;
    return v;
}

// UTF-16LE units of the same text, with the unit stop at index at.
std::vector<u8> unitsWithStop(u32 n, u32 at, u16 stop)
{
    const std::vector<u8> bytes = asciiWithStop(n, n, 0);
    std::vector<u8> v;
    for (u32 i = 0; i < n; ++i) {
        const u16 u = i == at ? stop : bytes[i];
        v.push_back(u8(u));
        v.push_back(u8(u >> 8));
    }
    return v;
}

// Room of exactly size bytes, followed by canaries that must stay.
struct Room {
    explicit Room(size_t size) : bytes(size + 32, kCanary), size(size) {}
    u8* data() { return bytes.data(); }
    bool canariesIntact() const
    {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kCanary) return false;
        return true;
    }
    std::vector<u8> bytes;
    size_t size;
};

template <class Impl> void checkRuns(const char* name)
{
    SCOPED_TRACE(name);
    for (u32 n = 0; n <= 70; ++n) {
        for (u32 at = 0; at <= n; ++at) {
            for (u8 stop : {u8(0x80), u8(0xC3), u8(0xFF)}) {
                SCOPED_TRACE("n " + std::to_string(n) + " at " + std::to_string(at));
                const std::vector<u8> src = asciiWithStop(n, at, stop);
                const u32 run = at < n ? at : n;

                Room copied(n);
                ASSERT_EQ(Impl::copy(src.data(), n, copied.data()), run);
                EXPECT_TRUE(copied.canariesIntact());
                EXPECT_EQ(std::vector<u8>(copied.bytes.begin(), copied.bytes.begin() + run),
                          std::vector<u8>(src.begin(), src.begin() + run));

                Room wide(2 * size_t(n));
                ASSERT_EQ(Impl::widen(src.data(), n, wide.data()), run);
                EXPECT_TRUE(wide.canariesIntact());
                for (u32 i = 0; i < run; ++i) {
                    EXPECT_EQ(wide.bytes[2 * i], src[i]);
                    EXPECT_EQ(wide.bytes[2 * i + 1], 0);
                }
            }
            // Units: one above U+007F by its low byte, by its high byte, or both.
            for (u16 stop : {u16(0x0080), u16(0x0100), u16(0x0141), u16(0xFFFF), u16(0xD800)}) {
                SCOPED_TRACE("units " + std::to_string(n) + " at " + std::to_string(at));
                const std::vector<u8> src = unitsWithStop(n, at, stop);
                const u32 run = at < n ? at : n;
                Room narrowed(n);
                ASSERT_EQ(Impl::narrow(src.data(), n, narrowed.data()), run);
                EXPECT_TRUE(narrowed.canariesIntact());
                for (u32 i = 0; i < run; ++i)
                    EXPECT_EQ(narrowed.bytes[i], src[2 * i]);
            }
        }
    }
}

template <class Impl> void checkChunks(const char* name)
{
    SCOPED_TRACE(name);
    // Every single position, and a few patterns of several.
    std::vector<u32> masks;
    for (u32 k = 0; k < 16; ++k)
        masks.push_back(1u << k);
    for (u32 m : {0x0000u, 0xFFFFu, 0x8001u, 0x5555u, 0x0FF0u})
        masks.push_back(m);
    for (u32 mask : masks) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        u8 bytes[16];
        u8 units[32];
        for (u32 k = 0; k < 16; ++k) {
            const bool other = (mask >> k) & 1;
            bytes[k] = other ? u8(0x80 + k * 7) : u8(k == 5 ? 0 : 'A' + k);
            // Units that are not ASCII by their low byte or by their high byte in turn.
            const u16 unit = other ? u16(k % 2 ? 0x0100 + k : 0x0080 + k) : bytes[k];
            units[2 * k] = u8(unit);
            units[2 * k + 1] = u8(unit >> 8);
        }
        EXPECT_EQ(Impl::mask16(bytes), mask);
        u8 wide[32 + 4];
        std::fill(std::begin(wide), std::end(wide), kCanary);
        EXPECT_EQ(Impl::widen16(bytes, wide), mask);
        u8 narrow[16 + 4];
        std::fill(std::begin(narrow), std::end(narrow), kCanary);
        EXPECT_EQ(Impl::narrow16(units, narrow), mask);
        for (u32 k = 0; k < 16; ++k) {
            if ((mask >> k) & 1) continue;
            EXPECT_EQ(wide[2 * k], bytes[k]);
            EXPECT_EQ(wide[2 * k + 1], 0);
            EXPECT_EQ(narrow[k], bytes[k]);
        }
        for (u32 k = 32; k < 36; ++k)
            EXPECT_EQ(wide[k], kCanary);
        for (u32 k = 16; k < 20; ++k)
            EXPECT_EQ(narrow[k], kCanary);
    }
}

} // namespace

TEST(AsciiRuns, RunsEndAtEveryOffsetInBothImplementations)
{
    checkRuns<AsciiRunsPortable>("portable");
#if defined(__SSE2__)
    checkRuns<AsciiRunsSse2>("sse2");
    if (kCpuHasAvx2) checkRuns<AsciiRunsAvx2>("avx2");
#endif
    checkRuns<AsciiRuns>("the engine's choice");
}

TEST(AsciiRuns, ChunkMasksInBothImplementations)
{
    checkChunks<AsciiRunsPortable>("portable");
#if defined(__SSE2__)
    checkChunks<AsciiRunsSse2>("sse2");
#endif
}

namespace {

// The mask of leads32 worked out byte by byte: bit k where byte k is not 0x80-0xBF.
u32 leadsOf(const u8* bytes)
{
    u32 mask = 0;
    for (u32 k = 0; k < 32; ++k)
        if (bytes[k] < 0x80 || bytes[k] > 0xBF) mask |= 1u << k;
    return mask;
}

template <class Impl> void checkLeads(const char* name)
{
    SCOPED_TRACE(name);
    // Every byte value at every position among ASCII, among continuation bytes, and the edges
    // of the continuation range in pseudo-random mixes.
    for (u32 value = 0; value < 256; ++value) {
        for (u32 k = 0; k < 32; ++k) {
            for (u8 background : {u8('a'), u8(0x80), u8(0xBF), u8(0xC0), u8(0x7F)}) {
                u8 bytes[32];
                std::fill(std::begin(bytes), std::end(bytes), background);
                bytes[k] = u8(value);
                ASSERT_EQ(Impl::leads32(bytes), leadsOf(bytes))
                    << "value " << value << " at " << k << " among " << int(background);
            }
        }
    }
    const u8 edges[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0xBE, 0xBF, 0xC0, 0xC2, 0xE0, 0xF4, 0xFF};
    u32 x = 12345;
    for (u32 round = 0; round < 2000; ++round) {
        u8 bytes[32];
        for (u8& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = edges[(x >> 16) % sizeof edges];
        }
        ASSERT_EQ(Impl::leads32(bytes), leadsOf(bytes)) << "round " << round;
    }
}

} // namespace

TEST(AsciiRuns, LeadMasksOfUtf8InBothImplementations)
{
    checkLeads<AsciiRunsPortable>("portable");
#if defined(__SSE2__)
    checkLeads<AsciiRunsSse2>("sse2");
#endif
    checkLeads<AsciiRuns>("the engine's choice");
}
