/*
 * Builds each string in one malloc block and hands out a pointer just past the length prefix;
 * blockOf steps back over that prefix to read the length or free the block.
 */
#include <varnock/platform/Bstr.h>

#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

constexpr size_t kPrefixBytes = sizeof(u32);
// The byte length must fit in the prefix.
constexpr u32 kMaxUnits = (0xFFFFFFFFu - 2) / 2;

// Valid only for pointers from sysAllocStringLen; others have no prefix in front.
u8* blockOf(const char16_t* s)
{
    return const_cast<u8*>(reinterpret_cast<const u8*>(s)) - kPrefixBytes;
}

} // namespace

BSTR sysAllocStringLen(const char16_t* text, u32 n)
{
    if (n > kMaxUnits) return nullptr;
    // For n = 3 the prefix holds 6 and the block takes 4 + 6 + 2 = 12 bytes. The check above keeps
    // n * 2 within 32 bits.
    const u32 byteLength = n * 2;
    u8* block = static_cast<u8*>(std::malloc(kPrefixBytes + byteLength + 2));
    if (!block) return nullptr;
    std::memcpy(block, &byteLength, kPrefixBytes);
    BSTR s = reinterpret_cast<BSTR>(block + kPrefixBytes);
    if (text)
        std::memcpy(s, text, byteLength);
    else
        std::memset(s, 0, byteLength);
    s[n] = 0;
    return s;
}

BSTR sysAllocString(const char16_t* text)
{
    if (!text) return nullptr;
    u32 n = 0;
    while (text[n] != 0)
        ++n;
    return sysAllocStringLen(text, n);
}

void sysFreeString(BSTR s)
{
    if (s) std::free(blockOf(s));
}

u32 sysStringByteLen(const char16_t* s)
{
    if (!s) return 0;
    u32 byteLength;
    std::memcpy(&byteLength, blockOf(s), kPrefixBytes);
    return byteLength;
}

u32 sysStringLen(const char16_t* s)
{
    return sysStringByteLen(s) / 2;
}

} // namespace varnock
