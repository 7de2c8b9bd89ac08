/*
 * Probes CPUID once into a function-local static, which the three public queries then read. Off
 * x86-64 the probe is compiled out and the false defaults stand.
 */
#include <varnock/platform/CpuFeatures.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace varnock {

namespace {

struct Features {
    bool aesNi = false;
    bool shaNi = false;
    bool avx2Bmi2 = false;
};

Features probe()
{
    Features f;
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    f.aesNi = ssse3 && sse41 && (ecx & bit_AES) != 0;
    // The 256-bit registers are usable only when the system saves them on a task switch.
    bool ymmSaved = false;
    // xgetbv faults unless OSXSAVE is set, so the bit is tested first.
    if (ecx & bit_OSXSAVE) {
        unsigned xcrLow = 0, xcrHigh = 0;
        __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
        // Bits 1 and 2 are the SSE and AVX state: 0x7 passes, 0x3 leaves 0x2 and fails.
        ymmSaved = (xcrLow & 0x6) == 0x6;
    }
    // Without leaf 7, shaNi and avx2Bmi2 stay false.
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.shaNi = ssse3 && sse41 && (ebx & bit_SHA) != 0;
        f.avx2Bmi2 = ymmSaved && (ebx & bit_AVX2) != 0 && (ebx & bit_BMI2) != 0;
    }
#endif
    return f;
}

const Features& features()
{
    static const Features f = probe();
    return f;
}

} // namespace

bool cpuHasAesNi()
{
    return features().aesNi;
}

bool cpuHasShaNi()
{
    return features().shaNi;
}

bool cpuHasAvx2Bmi2()
{
    return features().avx2Bmi2;
}

} // namespace varnock
