#pragma once
// Millisecond ticks for time-outs and heartbeats. The tick is monotonic: it never jumps when the
// wall clock is set. The 32-bit form wraps after about 49.7 days, as callers comparing ticks with
// unsigned subtraction expect.

#include <varnock/platform/Types.h>

namespace varnock {

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
u32 getTickCount();

// Milliseconds of CLOCK_MONOTONIC, not truncated.
u64 getTickCount64();

// Sleeps for the given number of milliseconds (restarted after a signal).
void sleepMs(u32 ms);

} // namespace varnock
