#pragma once
// VarnockUrl: the library's URL functions, all static. Text is 8-bit throughout; no character-set
// conversion happens here. The form encoding is the one of query strings and form bodies: letters
// and digits as they are, a blank as '+', every other byte as '%' and two upper-case hex digits.

namespace varnock {

class DataBuffer;
class StringBuffer;

class VarnockUrl {
public:
    VarnockUrl() = default;
    virtual ~VarnockUrl() = default;

    // Appends the form encoding of the bytes to out.
    static void urlEncodeBytes(const DataBuffer& in, StringBuffer& out);

    // Appends the decoded bytes to out: '+' becomes a blank, '%' and two hex digits (either
    // case) the byte they give, every other byte is copied. A '%' with fewer than two characters
    // after it ends the decoding; a '%' not followed by two hex digits is kept as it is.
    static void urlDecodeToBytes(const StringBuffer& in, DataBuffer& out);
};

} // namespace varnock
