#include <varnock/xml/XmlWriter.h>

#include <varnock/foundation/StringBuffer.h>

#include <climits>
#include <cstdlib>
#include <new>

namespace varnock {

XmlWriter::XmlWriter(size_t initialCapacity)
    : m_capacity(initialCapacity < 64 ? 64 : initialCapacity)
{
    m_data = static_cast<char*>(std::malloc(m_capacity));
    if (m_data == nullptr) throw std::bad_alloc();
}

XmlWriter::~XmlWriter()
{
    std::free(m_data);
}

void XmlWriter::grow(size_t n)
{
    size_t capacity = m_capacity * 2;
    if (capacity - m_length < n) capacity = m_length + n;
    char* data = static_cast<char*>(std::realloc(m_data, capacity));
    if (data == nullptr) throw std::bad_alloc();
    m_data = data;
    m_capacity = capacity;
}

void XmlWriter::putDecimal(u32 value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (static_cast<size_t>(n) > m_capacity - m_length) grow(static_cast<size_t>(n));
    while (n > 0)
        m_data[m_length++] = digits[--n];
}

bool XmlWriter::flushTo(StringBuffer& out) const
{
    if (m_length == 0) return true;
    if (m_length > static_cast<size_t>(INT_MAX)) return false;
    return out.appendN(m_data, static_cast<int>(m_length));
}

} // namespace varnock
