#include <varnock/foundation/ExtIntArray.h>

#include <varnock/foundation/ArrayGrowth.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace varnock {

ExtIntArray::ExtIntArray() : ExtIntArray(80, 200) {}

ExtIntArray::ExtIntArray(int capacity, int step)
    : m_step(step < 1 ? 1 : step), m_capacity(0), m_count(0), m_values(nullptr), m_allocated(0)
{
    resizeBlock(capacity < 1 ? 2 : capacity);
}

ExtIntArray::ExtIntArray(const ExtIntArray& other)
    : m_step(1), m_capacity(0), m_count(0), m_values(nullptr), m_allocated(0)
{
    copyFrom(other);
}

ExtIntArray& ExtIntArray::operator=(const ExtIntArray& other)
{
    copyFrom(other);
    return *this;
}

ExtIntArray::~ExtIntArray()
{
    std::free(m_values);
}

bool ExtIntArray::resizeBlock(int capacity)
{
    if (capacity > m_allocated && !growBlock(m_values, m_allocated, capacity)) return false;
    m_capacity = capacity;
    return true;
}

bool ExtIntArray::grow()
{
    if (m_count == INT_MAX) return false;
    int count = m_count + 1;
    if (count > m_capacity) {
        if (!resizeBlock(steppedCapacity(m_capacity, m_step, count))) return false;
        m_step = nextGrowthStep(m_step, m_capacity, MAX_STEP);
    } else if (!m_values && !resizeBlock(m_capacity)) {
        return false;
    }
    m_count = count;
    return true;
}

int ExtIntArray::append(int value)
{
    if (!grow()) return -1;
    m_values[m_count - 1] = static_cast<u32>(value);
    return m_count;
}

int ExtIntArray::pop()
{
    if (m_count == 0) return 0;
    return static_cast<int>(m_values[--m_count]);
}

void ExtIntArray::removeAt(int index)
{
    if (index < 0 || index >= m_count) return;
    std::memmove(m_values + index, m_values + index + 1, size_t(m_count - 1 - index) * sizeof(u32));
    --m_count;
}

void ExtIntArray::removeAllOf(int value)
{
    u32 v = static_cast<u32>(value);
    int kept = 0;
    for (int i = 0; i < m_count; ++i)
        if (m_values[i] != v) m_values[kept++] = m_values[i];
    m_count = kept;
}

int ExtIntArray::indexOf(int value) const
{
    u32 v = static_cast<u32>(value);
    for (int i = 0; i < m_count; ++i)
        if (m_values[i] == v) return i;
    return -1;
}

bool ExtIntArray::copyFrom(const ExtIntArray& other)
{
    if (&other == this) return true;
    if (other.m_capacity > m_allocated) {
        u32* block = static_cast<u32*>(std::malloc(size_t(other.m_capacity) * sizeof(u32)));
        if (!block) return false;
        std::free(m_values);
        m_values = block;
        m_allocated = other.m_capacity;
    }
    if (other.m_count) std::memcpy(m_values, other.m_values, size_t(other.m_count) * sizeof(u32));
    m_step = other.m_step;
    m_capacity = other.m_capacity;
    m_count = other.m_count;
    return true;
}

} // namespace varnock
