#pragma once
// The library's random numbers. Two families with different jobs:
//  - randomUint32 / randomInt: fast, reproducible after reseed, NOT secret. A 250-word shift
//    register (R250: x[n] = x[n-250] XOR x[n-147]) filled from the 15-bit runtime generator, and
//    small ranges drawn from that 15-bit generator. Good for unique names and test data.
//  - secureBytes / secureUint32: the kernel's generator. Every salt, IV, key, encryption header
//    byte and random padding byte must come from here, never from the family above.
// The generator state is process-wide and guarded by a mutex; the class only groups the calls.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class VarnockRand {
public:
    // Number of words in the shift register and the distance of the partner tap.
    static constexpr u32 R250_WORDS = 250;
    static constexpr u32 R250_TAP = 103;

    // The first construction in the process seeds the 15-bit generator from the clock and fills
    // the register; later constructions change nothing.
    VarnockRand();
    virtual ~VarnockRand();

    // Restarts the 15-bit generator from the seed and refills the register from it, so the same
    // seed gives the same sequences afterwards.
    static void reseed(u32 seed);

    // Next 32-bit value of the shift register (not for secrets).
    static u32 randomUint32();

    // A value from lo to hi, both included, every value equally likely (not for secrets).
    // lo == hi gives lo without drawing; the bounds may be given in either order.
    static u32 randomInt(u32 lo, u32 hi);

    // Fills n bytes from the kernel's secure generator. False (and the bytes zeroed) only when
    // the kernel refuses.
    static bool secureBytes(void* out, size_t n);

    // One 32-bit value from the secure generator (0 when the kernel refuses).
    static u32 secureUint32();
};

} // namespace varnock
