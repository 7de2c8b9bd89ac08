#include <varnock/crypto/CipherBlockBuffer.h>

#include <new>

namespace varnock {

CipherBlockBuffer::CipherBlockBuffer() = default;

CipherBlockBuffer::~CipherBlockBuffer() = default;

void CipherBlockBuffer::clear()
{
    m_data.reset();
    m_length = 0;
    m_capacity = 0;
}

bool CipherBlockBuffer::allocate(int n)
{
    clear();
    if (n <= 0) return true;
    // n <= INT_MAX, so the rounded size fits u32.
    const u32 rounded = (u32(n) + GRANULE - 1) / GRANULE * GRANULE;
    m_data.reset(new (std::nothrow) u8[rounded]());
    if (!m_data) return false;
    m_capacity = rounded;
    return true;
}

} // namespace varnock
