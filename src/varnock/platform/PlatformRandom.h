#pragma once
// Sources of randomness. Two kinds with different jobs:
//  - crtRand/crtSrand: the 15-bit linear congruential generator that older code relies on for
//    reproducible, non-secret values (values 0..32767, same sequence for the same seed).
//  - secureRandomBytes: the kernel's generator (getrandom), for every value an attacker must not
//    guess: keys, salts, IVs, encryption headers, random padding, nonces, boundaries.

#include <varnock/platform/Types.h>

namespace varnock {

// Next value of the process-wide 15-bit generator, 0..32767. Safe to call from several threads.
u32 crtRand();

// Restarts the 15-bit generator from a seed; the initial seed is 1.
void crtSrand(u32 seed);

// Fills n bytes from the kernel's cryptographically secure generator. Returns false only when the
// kernel refuses (the output is then zeroed, so a caller that ignores the result leaks nothing).
bool secureRandomBytes(void* out, size_t n);

// The processor's time-stamp counter where there is one, else a monotonic nanosecond count.
u64 readTimeStampCounter();

} // namespace varnock
