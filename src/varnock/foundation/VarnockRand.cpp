// R250 after Kirkpatrick and Stoll: 250 words, the output is word i XOR word i + 103, stored back
// in place. To be sure the register spans all 32 bit positions, 32 of the words are forced to
// form a triangular (linearly independent) set after the fill: word 3 + 7k has bit 31 - k set and
// every higher bit cleared.

#include <varnock/foundation/VarnockRand.h>

#include <varnock/platform/FileTime.h>
#include <varnock/platform/PlatformRandom.h>

#include <mutex>

namespace varnock {

namespace {

struct R250State {
    std::mutex mutex;
    bool seeded = false;
    u32 words[VarnockRand::R250_WORDS] = {};
    u32 i = 0;
    u32 j = VarnockRand::R250_TAP;
};

R250State& state()
{
    static R250State s;
    return s;
}

// Caller holds the mutex.
void fillRegister(R250State& s)
{
    s.i = 0;
    s.j = VarnockRand::R250_TAP;
    for (int k = int(VarnockRand::R250_WORDS) - 1; k >= 0; --k) {
        u32 r1 = crtRand();
        u32 r2 = crtRand();
        u32 r3 = crtRand();
        s.words[k] = (r2 << 17) | (r1 << 2) | (r3 & 3);
    }
    u32 mask = 0xFFFFFFFFu;
    u32 bit = 0x80000000u;
    for (u32 k = 0; k < 32; ++k) {
        u32& w = s.words[3 + 7 * k];
        w = (w & mask) | bit;
        mask >>= 1;
        bit >>= 1;
    }
    s.seeded = true;
}

// Caller holds the mutex.
void seedFromClockOnce(R250State& s)
{
    if (s.seeded) return;
    crtSrand(u32(currentUnixTime()));
    fillRegister(s);
}

// The 15-bit generator gives values 0..32767.
constexpr u64 CRT_RANGE = 32768;

// A uniform value in 0..span-1 (span >= 1, at most 2^32) from 15-bit draws: enough draws are
// concatenated to cover the span and values from the incomplete top stretch are drawn again, so
// no value is favoured.
u64 uniformBelow(u64 span)
{
    u64 range = CRT_RANGE;
    int draws = 1;
    while (range < span) {
        range *= CRT_RANGE;
        ++draws;
    }
    const u64 limit = range - range % span;
    for (;;) {
        u64 v = 0;
        for (int d = 0; d < draws; ++d)
            v = v * CRT_RANGE + crtRand();
        if (v < limit) return v % span;
    }
}

// The process-wide instance, constructed when the library is loaded.
VarnockRand g_varnockRand;

} // namespace

VarnockRand::VarnockRand()
{
    R250State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    seedFromClockOnce(s);
}

VarnockRand::~VarnockRand() = default;

void VarnockRand::reseed(u32 seed)
{
    R250State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    crtSrand(seed);
    fillRegister(s);
}

u32 VarnockRand::randomUint32()
{
    R250State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    seedFromClockOnce(s);
    u32 v = s.words[s.i] ^ s.words[s.j];
    s.words[s.i] = v;
    s.i = (s.i + 1 == R250_WORDS) ? 0 : s.i + 1;
    s.j = (s.j + 1 == R250_WORDS) ? 0 : s.j + 1;
    return v;
}

u32 VarnockRand::randomInt(u32 lo, u32 hi)
{
    if (lo == hi) return lo;
    if (lo > hi) {
        u32 t = lo;
        lo = hi;
        hi = t;
    }
    return lo + u32(uniformBelow(u64(hi - lo) + 1));
}

bool VarnockRand::secureBytes(void* out, size_t n)
{
    if (n == 0) return true;
    if (!out) return false;
    return secureRandomBytes(out, n);
}

u32 VarnockRand::secureUint32()
{
    u32 v = 0;
    if (!secureRandomBytes(&v, sizeof v)) return 0;
    return v;
}

} // namespace varnock
