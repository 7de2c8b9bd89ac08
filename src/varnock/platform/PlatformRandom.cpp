#include <varnock/platform/PlatformRandom.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/random.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace varnock {

namespace {

// The classic constants of the C runtime generator the 15-bit values were designed around.
constexpr u32 kLcgMultiplier = 214013u;
constexpr u32 kLcgIncrement = 2531011u;

std::mutex& lcgMutex()
{
    static std::mutex m;
    return m;
}

u32 g_lcgState = 1;

} // namespace

u32 crtRand()
{
    std::lock_guard<std::mutex> lock(lcgMutex());
    g_lcgState = g_lcgState * kLcgMultiplier + kLcgIncrement;
    return (g_lcgState >> 16) & 0x7fffu;
}

void crtSrand(u32 seed)
{
    std::lock_guard<std::mutex> lock(lcgMutex());
    g_lcgState = seed;
}

bool secureRandomBytes(void* out, size_t n)
{
    auto* p = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        ssize_t got = getrandom(p + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::memset(out, 0, n);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

u64 readTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
#endif
}

} // namespace varnock
