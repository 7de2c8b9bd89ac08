#pragma once
// AesEngine: the AES block cipher (FIPS-197) over whole 16-byte blocks, in ECB and CBC, for the
// Rijndael2 cipher object and for any other user of raw AES (counter modes build on encryptEcb).
//
// Design
// ------
// One key schedule format serves two implementations. The schedule holds the round keys as the
// bytes FIPS-197 lists, 16 per round key; the deciphering schedule is the equivalent inverse
// cipher's (round keys in reverse order, InvMixColumns applied to all but the first and the last),
// which is exactly what the processor's AES decryption instructions expect as well.
//  - portable: four round tables and the S-boxes, built at compile time from the field arithmetic
//    (so no hand-copied table can hold a typo), columns as little-endian 32-bit words.
//  - AES-NI: the processor's AES instructions, eight blocks at a time wherever the blocks do not
//    depend on each other (ECB both ways, CBC deciphering, counter mode, whose counters and XOR
//    stay in registers); CBC enciphering is one chain.
// `active` picks AES-NI when the processor has it and the portable code otherwise. Both always
// exist in the build, and the tests run both over the same data.
//
// Invariants
// ----------
// - A schedule with rounds 0 is not keyed; the block functions are never called with one.
// - in and out may be the same buffer (every block is read before its output is written).
// - In CBC `chain` holds the chaining value on entry and the last ciphertext block on return.

#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

struct AesSchedule {
    static constexpr int MAX_ROUNDS = 14;
    alignas(16) u8 roundKeys[(MAX_ROUNDS + 1) * 16];
    // 10, 12 or 14; 0 while not keyed.
    int rounds = 0;
};

class AesEngine {
public:
    static constexpr u32 BLOCK = 16;

    // The block functions of one implementation.
    struct Impl {
        const char* name;
        void (*encryptEcb)(const AesSchedule& ks, const u8* in, u8* out, size_t blocks);
        void (*decryptEcb)(const AesSchedule& ks, const u8* in, u8* out, size_t blocks);
        void (*encryptCbc)(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out,
                           size_t blocks);
        void (*decryptCbc)(const AesSchedule& ks, u8 chain[16], const u8* in, u8* out,
                           size_t blocks);
        // Counter mode over whole blocks with a 64-bit little-endian counter in the first 8
        // bytes of `counter` (bytes 8-15 never change): before each block the counter is
        // incremented (wrapping at 2^64, no carry into byte 8), and out = in XOR AES(counter).
        // `counter` holds the last value used on return.
        void (*ctrLe64)(const AesSchedule& ks, u8 counter[16], const u8* in, u8* out,
                        size_t blocks);
    };

    // FIPS-197 key expansion for enciphering from 16, 24 or 32 key bytes; any other length leaves
    // the schedule unkeyed and returns false.
    static bool expandEncryptKey(const u8* key, u32 keyBytes, AesSchedule& ks);
    // Turns an enciphering schedule into the equivalent inverse cipher's deciphering schedule.
    static void toDecryptSchedule(AesSchedule& ks);

    static const Impl& portable();
    // Null when the processor has no AES instructions.
    static const Impl* hardware();
    // hardware() when there is one, else portable().
    static const Impl& active();
};

// The AES-NI implementation (AesEngine_ni.cpp); null where the processor lacks it.
const AesEngine::Impl* aesNiImpl();

} // namespace varnock
