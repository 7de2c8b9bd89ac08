#pragma once
// Wiping of memory that held a secret (a password, a password hash, a session key) before it is
// let go. The stores go through a volatile pointer so that the compiler cannot drop them as dead
// stores to memory about to be freed.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <cstddef>
#include <string>

namespace varnock {

inline void secureWipe(void* p, size_t n)
{
    volatile u8* v = static_cast<volatile u8*>(p);
    while (n--)
        *v++ = 0;
}

// Zeroes the buffer's used bytes and empties it.
inline void secureWipe(DataBuffer& buffer)
{
    if (buffer.getData2()) secureWipe(buffer.getData2(), buffer.getSize());
    buffer.clear();
}

inline void secureWipe(std::string& text)
{
    if (!text.empty()) secureWipe(&text[0], text.size());
    text.clear();
}

} // namespace varnock
