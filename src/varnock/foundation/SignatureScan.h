#pragma once
// The search of a byte stream for a 4-byte signature (a little-endian u32), read in chunks, that
// the file-backed readers share. The last three bytes of a chunk are carried in front of the next
// one, so a signature that straddles two reads is still found.
#include <varnock/foundation/LittleEndian.h>
#include <varnock/platform/Types.h>

#include <cstddef>
#include <cstring>

namespace varnock {

// Reads through read(buffer, max, &got) into scratch (chunk bytes; got < max only at the end of
// the stream) and finds the first place where signature1 or signature2 stands. True with
// *passed = the bytes before it, *found = the signature there and *bytesRead = all bytes read.
// False when a read fails or the stream ends first, also when its first read holds fewer than
// four bytes.
template <class Read>
bool scanForSignature(u8* scratch, size_t chunk, Read read, u32 signature1, u32 signature2,
                      u64* passed, u32* found, u64* bytesRead)
{
    size_t held = 0;
    if (!read(scratch, chunk, &held) || held < 4) return false;
    *bytesRead = held;
    *passed = 0;
    for (;;) {
        size_t offset = 0;
        for (; offset + 4 <= held; ++offset) {
            const u32 value = readLe32(scratch + offset);
            if (value == signature1 || value == signature2) {
                *found = value;
                return true;
            }
            ++*passed;
        }
        // Fewer than 4 bytes are left: keep them in front and read more behind them.
        const size_t keep = held - offset;
        std::memmove(scratch, scratch + offset, keep);
        size_t more = 0;
        if (!read(scratch + keep, chunk - keep, &more) || more == 0) return false;
        held = keep + more;
        *bytesRead += more;
    }
}

} // namespace varnock
