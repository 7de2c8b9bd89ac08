#include <varnock/foundation/ExtPtrArray.h>

#include <varnock/foundation/ArrayGrowth.h>
#include <varnock/foundation/VarnockObject.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace varnock {

ExtPtrArray::ExtPtrArray()
    : m_step(DEFAULT_STEP), m_capacity(0), m_count(0), m_slots(nullptr), m_allocated(0)
{
}

ExtPtrArray::ExtPtrArray(int capacity, int step)
    : m_step(step < 1 ? DEFAULT_STEP : step), m_capacity(0), m_count(0), m_slots(nullptr),
      m_allocated(0)
{
    resizeBlock(capacity < 1 ? DEFAULT_STEP : capacity);
}

ExtPtrArray::ExtPtrArray(ExtPtrArray&& other) noexcept
    : m_step(other.m_step), m_capacity(other.m_capacity), m_count(other.m_count),
      m_slots(other.m_slots), m_allocated(other.m_allocated)
{
    other.m_step = DEFAULT_STEP;
    other.m_capacity = other.m_count = other.m_allocated = 0;
    other.m_slots = nullptr;
}

ExtPtrArray& ExtPtrArray::operator=(ExtPtrArray&& other) noexcept
{
    if (&other != this) {
        std::free(m_slots);
        m_step = other.m_step;
        m_capacity = other.m_capacity;
        m_count = other.m_count;
        m_slots = other.m_slots;
        m_allocated = other.m_allocated;
        other.m_step = DEFAULT_STEP;
        other.m_capacity = other.m_count = other.m_allocated = 0;
        other.m_slots = nullptr;
    }
    return *this;
}

ExtPtrArray::~ExtPtrArray()
{
    std::free(m_slots);
}

bool ExtPtrArray::resizeBlock(int capacity)
{
    if (capacity > m_allocated) {
        const s32 before = m_allocated;
        if (!growBlock(m_slots, m_allocated, capacity)) return false;
        std::memset(m_slots + before, 0, size_t(m_allocated - before) * sizeof(void*));
    }
    m_capacity = capacity;
    return true;
}

bool ExtPtrArray::ensureFirstBlock()
{
    return m_slots || resizeBlock(DEFAULT_STEP);
}

bool ExtPtrArray::grow()
{
    if (!ensureFirstBlock()) return false;
    if (m_count == INT_MAX) return false;
    int count = m_count + 1;
    if (count > m_capacity) {
        if (!resizeBlock(steppedCapacity(m_capacity, m_step, s64(count) + 1))) return false;
        m_step = nextGrowthStep(m_step, m_capacity, MAX_STEP);
    }
    // A slot that comes back into use after clear() or pop() may hold an old pointer.
    m_slots[m_count] = nullptr;
    m_count = count;
    return true;
}

bool ExtPtrArray::appendPtr(void* p)
{
    if (!grow()) return false;
    m_slots[m_count - 1] = p;
    return true;
}

bool ExtPtrArray::insertAt(int index, void* p)
{
    if (index < 0) index = 0;
    if (index > m_count) index = m_count;
    if (!grow()) return false;
    std::memmove(m_slots + index + 1, m_slots + index, size_t(m_count - 1 - index) * sizeof(void*));
    m_slots[index] = p;
    return true;
}

bool ExtPtrArray::setAt(int index, void* p)
{
    if (index < 0) return false;
    while (m_count <= index)
        if (!grow()) return false;
    m_slots[index] = p;
    return true;
}

void* ExtPtrArray::removeAt(int index)
{
    if (index < 0 || index >= m_count) return nullptr;
    void* element = m_slots[index];
    std::memmove(m_slots + index, m_slots + index + 1, size_t(m_count - 1 - index) * sizeof(void*));
    --m_count;
    m_slots[m_count] = nullptr;
    return element;
}

void* ExtPtrArray::pop()
{
    if (m_count == 0) return nullptr;
    --m_count;
    void* element = m_slots[m_count];
    m_slots[m_count] = nullptr;
    return element;
}

void ExtPtrArray::deleteAllObjects()
{
    deleteAllAs<VarnockObject>();
}

void ExtPtrArray::freeAll()
{
    for (int i = 0; i < m_count; ++i) {
        std::free(m_slots[i]);
        m_slots[i] = nullptr;
    }
    m_count = 0;
}

void ExtPtrArray::sort(int (*compare)(const void*, const void*))
{
    if (m_count > 0 && compare) std::qsort(m_slots, size_t(m_count), sizeof(void*), compare);
}

} // namespace varnock
