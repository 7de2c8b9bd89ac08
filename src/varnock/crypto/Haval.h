#pragma once
// Haval: the HAVAL message digest as published in 1992, with 3 passes and version 1, and an output
// of 128, 160, 192, 224 or 256 bits (256 unless chosen otherwise).
//
// Input goes in 128-byte blocks of 32 little-endian words; each block passes through the three
// passes of 32 steps with their published word orders, Boolean functions and constants (the words
// of pi after the first eight, which are the initial state). The digest is the eight state words
// folded to the output length by the published tailoring, written little-endian.

#include <varnock/platform/Types.h>

namespace varnock {

class Haval {
public:
    static constexpr int PASSES = 3;
    static constexpr int VERSION = 1;
    static constexpr u32 BLOCK_SIZE = 128;
    static constexpr u32 MAX_DIGEST_SIZE = 32;

    Haval();
    virtual ~Haval();

    // The digest of the bytes: outputBits / 8 bytes written to out. Null data with length 0 is
    // the empty message.
    void hashData(const void* data, u32 length, u8* out) const;

    int getOutputBits() const { return m_outputBits; }
    // 128, 160, 192, 224 or 256; any other value is refused (false, nothing changes).
    bool setOutputBits(int bits);
    // The output length for a key length: 256 and up give 256, 224 to 255 give 224, 192 to 223
    // give 192, 160 to 191 give 160, anything less 128.
    static int outputBitsForKeyLength(int keyBits);

private:
    int m_outputBits = 256;
};

} // namespace varnock
