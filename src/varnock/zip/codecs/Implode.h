#pragma once
// Decoder of imploded Zip entry data (method 6): sliding-window matches whose literals, lengths
// and distances are coded with Shannon-Fano trees sent at the start of the data. The stream has no
// end code; decoding runs until the input is used up or the member's size is reached. A match may
// reach before the first byte of output: the window starts out as zeros, so those bytes are 0. The
// decoder never logs; decode() returns false on a malformed stream and status() names the fault.

#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>

#include <cstddef>
#include <vector>

namespace varnock {

class DataBuffer;
class LsbBitReader;

class Implode {
public:
    Implode();
    virtual ~Implode();

    // The compressed data (not copied; it must stay valid during decode) and read position 0.
    void setInput(const u8* data, u32 size);
    // Decoding stops once size bytes (the member's uncompressed size) are out: the last byte of
    // the data may hold padding bits that would decode into symbols of their own. Without it the
    // input alone ends the decoding.
    void setOutputSize(u32 size) { m_outputSize = size; }

    // Reads the trees and decodes the whole input, appending the bytes to out. eightKWindow and
    // literalTree are bits 1 and 2 of the entry's general-purpose flags. On a fault out keeps the
    // bytes decoded before it.
    bool decode(bool eightKWindow, bool literalTree, DataBuffer& out);

    DecodeStatus status() const { return m_status; }

private:
    struct Tree;

    DecodeStatus decodeSymbols(LsbBitReader& bits, const Tree& literals, const Tree& lengths,
                               const Tree& distances, bool eightKWindow, bool literalTree,
                               size_t outputLimit, std::vector<u8>& produced);

    const u8* m_data = nullptr;
    u32 m_size = 0;
    u32 m_outputSize = 0xFFFFFFFFu;
    DecodeStatus m_status = DecodeStatus::NeedInput;
};

} // namespace varnock
