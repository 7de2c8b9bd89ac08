#pragma once
// PBKDF2 (RFC 2898, section 5.2) with HMAC-SHA1 as the pseudo-random function: block i (from 1)
// is U1 ^ U2 ^ ... ^ Uc with U1 = HMAC(password, salt || i as a 4-byte big-endian number) and
// Uj = HMAC(password, Uj-1); the 20-byte blocks are concatenated and cut to the length asked for.
//
// The password is keyed into HMAC once; each iteration then costs two SHA-1 compressions.

#include <varnock/platform/Types.h>

namespace varnock {

// Writes outLength derived bytes. iterations 0 is taken as 1.
void pbkdf2HmacSha1(const u8* password, u32 passwordLength, const u8* salt, u32 saltLength,
                    u32 iterations, u8* out, u32 outLength);

} // namespace varnock
