#pragma once
// ExtPtrArray: the library's growable array of pointers (parts, entries, fields, certificates,
// pieces of split text). It does not own its elements: the caller decides when to delete them;
// deleteAllObjects, deleteAllAs and freeAll do it on request.
//
// Elements stay contiguous. The reported capacity grows by a step that becomes the new capacity
// after each growth (so it roughly doubles) until the step reaches 100,000 slots; the block
// underneath keeps growing by at least half, so filling even a very large array costs linear time.
//
// Access outside the array gives null, never a fault.

#include <varnock/platform/Types.h>

namespace varnock {

class VarnockObject;

class ExtPtrArray {
public:
    // Step 5, no block until the first element arrives (then 5 zeroed slots).
    ExtPtrArray();
    // A zeroed block of capacity slots and the given growth step; values below 1 become 5.
    ExtPtrArray(int capacity, int step);
    ExtPtrArray(ExtPtrArray&& other) noexcept;
    ExtPtrArray& operator=(ExtPtrArray&& other) noexcept;
    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;
    // Frees the slot block only; the elements are left alone.
    virtual ~ExtPtrArray();

    // Number of elements.
    int getSize() const { return m_count; }
    // Number of slots by the growth rule above.
    int getCapacity() const { return m_capacity; }
    // The growth step the next growth will use.
    int getGrowthStep() const { return m_step; }
    // The element, or null when index < 0 or index >= count.
    void* elementAt(int index) const
    {
        return index >= 0 && index < m_count ? m_slots[index] : nullptr;
    }
    // The last element, null when empty.
    void* lastElement() const { return m_count > 0 ? m_slots[m_count - 1] : nullptr; }
    // The slot block itself; null before the first block exists.
    void** getArray() const { return m_slots; }

    // Appends the pointer (null allowed). False only when the array cannot grow.
    bool appendPtr(void* p);
    // Inserts at index clamped to 0..count; later elements move up one slot.
    bool insertAt(int index, void* p);
    // For index >= 0: appends null slots until the index exists, then stores the pointer (an
    // element already there is overwritten, not deleted). A negative index changes nothing
    // (false).
    bool setAt(int index, void* p);
    // Removes and returns the element (not deleted); later ones move down. Null when out of range.
    void* removeAt(int index);
    // Removes and returns the last element; null when empty.
    void* pop();
    // Count 0; the elements are neither deleted nor nulled and the block stays.
    void clear() { m_count = 0; }

    // Typed access for arrays whose elements are VarnockObject-derived. An element that
    // deleteAllObjects is to delete must have been stored as a VarnockObject* (appendObject, or
    // appendPtr of a pointer converted to VarnockObject* first): with several base classes the
    // object's address and its VarnockObject part's address can differ.
    bool appendObject(VarnockObject* object) { return appendPtr(object); }
    VarnockObject* objectAt(int index) const
    {
        return static_cast<VarnockObject*>(elementAt(index));
    }

    // Deletes every non-null element through VarnockObject's virtual destructor, nulls the slots,
    // count 0.
    void deleteAllObjects();
    // The same for elements of another class T (deleted as T*, so T's destructor should be
    // virtual when the elements are of classes derived from it).
    template <class T> void deleteAllAs();
    // Frees every non-null element as raw malloc'ed memory (no destructor), nulls the slots,
    // count 0.
    void freeAll();
    // Sorts the slots with qsort when the array is not empty; the comparison receives pointers to
    // two slots.
    void sort(int (*compare)(const void*, const void*));

private:
    static constexpr int DEFAULT_STEP = 5;
    static constexpr int MAX_STEP = 100000;

    // Adds one slot at the end (zeroed), growing by the rule above. False when it cannot.
    bool grow();
    bool ensureFirstBlock();
    bool resizeBlock(int capacity);

    s32 m_step;
    s32 m_capacity;
    s32 m_count;
    void** m_slots;
    // The true number of slots in the block (>= m_capacity); slots past m_count are zero or old
    // values.
    s32 m_allocated;
};

template <class T> void ExtPtrArray::deleteAllAs()
{
    for (int i = 0; i < m_count; ++i) {
        T* element = static_cast<T*>(m_slots[i]);
        m_slots[i] = nullptr;
        delete element;
    }
    m_count = 0;
}

} // namespace varnock
