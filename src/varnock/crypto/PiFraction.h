#pragma once
// The fractional part of pi in hexadecimal, as big-endian 32-bit words: 0x243F6A88 is its first
// 32 bits. Blowfish takes its initial subkeys and S-boxes from the first 1,042 words and HAVAL its
// initial state and round constants from the first 72. The table was computed from the
// definition of pi (Machin's formula in exact integer arithmetic), not copied from a listing.

#include <varnock/platform/Types.h>

namespace varnock {

constexpr u32 PI_FRACTION_WORDS = 1042;
extern const u32 kPiFractionWords[PI_FRACTION_WORDS];

} // namespace varnock
