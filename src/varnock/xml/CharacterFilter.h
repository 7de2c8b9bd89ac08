#pragma once
// CharacterFilter: which characters outside ASCII the serializer may write as they are. Given one,
// the writers of XmlEscape.h write every other character as a character reference, so that a
// document can be saved in an encoding that lacks some of its characters without losing them.

#include <varnock/platform/Types.h>

namespace varnock {

class CharacterFilter {
public:
    virtual ~CharacterFilter() = default;
    // Whether the character (a Unicode scalar value at or above 0x80) may be written as it is.
    virtual bool writable(u32 codePoint) = 0;
};

} // namespace varnock
