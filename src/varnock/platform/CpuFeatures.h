#pragma once
// What the processor offers the ciphers and digests beyond the portable instruction set. Read once
// per process (the answer cannot change while it runs) and safe to ask from several threads. On a
// processor other than x86-64 every answer is false and the portable code runs.

namespace varnock {

// AES-NI together with SSSE3 and SSE4.1, which the AES code uses around the AES instructions.
bool cpuHasAesNi();
// The SHA extensions (SHA-1 and SHA-256 rounds) together with SSSE3 and SSE4.1.
bool cpuHasShaNi();
// AVX2 (with the operating system saving the 256-bit registers) and BMI2.
bool cpuHasAvx2Bmi2();

} // namespace varnock
