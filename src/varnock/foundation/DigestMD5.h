#pragma once
// MD5 of a whole text or byte buffer in one call (hash-map buckets, cache file names, keys derived
// from passwords).

#include <varnock/platform/Types.h>

namespace varnock {

class StringBuffer;
class DataBuffer;

class DigestMD5 {
public:
    DigestMD5() = default;
    virtual ~DigestMD5();

    // MD5 of the string's bytes (its length, not up to a NUL).
    static void digestString(const StringBuffer& text, u8 out[16]);
    // MD5 of the buffer's bytes.
    static void digestData(const DataBuffer& data, u8 out[16]);
};

} // namespace varnock
