#pragma once
// ExtIntArray: the library's growable array of 32-bit integers (message numbers, ids, offsets),
// kept in insertion order.
//
// The reported capacity grows by a step that becomes the new capacity after each growth (so it
// roughly doubles) until the step reaches 500,000 values; the block underneath keeps growing by at
// least half, so filling even a very large array costs linear time.

#include <varnock/platform/Types.h>

namespace varnock {

class ExtIntArray {
public:
    // Capacity 80, step 200.
    ExtIntArray();
    // The given capacity (below 1 becomes 2) and step (below 1 becomes 1).
    ExtIntArray(int capacity, int step);
    ExtIntArray(const ExtIntArray& other);
    ExtIntArray& operator=(const ExtIntArray& other);
    // Frees the block.
    virtual ~ExtIntArray();

    // Number of values.
    int getSize() const { return m_count; }
    // Number of slots by the growth rule above.
    int getCapacity() const { return m_capacity; }
    // The growth step the next growth will use.
    int getGrowthStep() const { return m_step; }
    // The value at index; 0 when the index is outside the array.
    int elementAt(int index) const
    {
        return index >= 0 && index < m_count ? static_cast<int>(m_values[index]) : 0;
    }
    // The last value, 0 when empty.
    int lastElement() const { return m_count > 0 ? static_cast<int>(m_values[m_count - 1]) : 0; }

    // Appends the value; returns the new count (-1 when the array cannot grow).
    int append(int value);
    // Removes and returns the last value; 0 when empty.
    int pop();
    // Removes the value at index (later values move down); out of range does nothing.
    void removeAt(int index);
    // Removes every occurrence of the value, keeping the order of the rest.
    void removeAllOf(int value);
    // The first index holding the value, -1 when absent.
    int indexOf(int value) const;
    // Becomes a copy of the other: its step, capacity, count and values. False when memory cannot
    // be had (then unchanged).
    bool copyFrom(const ExtIntArray& other);
    // Count 0; the block stays.
    void clear() { m_count = 0; }

private:
    static constexpr int MAX_STEP = 500000;

    bool grow();
    bool resizeBlock(int capacity);

    s32 m_step;
    s32 m_capacity;
    s32 m_count;
    u32* m_values;
    // The true number of slots in the block (>= m_capacity).
    s32 m_allocated;
};

} // namespace varnock
