#pragma once
// UnicodeLookup: the to-Unicode map of a single-byte code page, one UTF-16 unit per byte value.
// Entry 0 is 0 (the converters handle the byte 0 themselves); any other entry that is 0 marks a
// byte the code page does not define. Filled once, then only read.

#include <varnock/platform/Types.h>

namespace varnock {

class UnicodeLookup {
public:
    UnicodeLookup() = default;
    virtual ~UnicodeLookup() = default;

    u16 toUnicode[256] = {};
};

} // namespace varnock
