#pragma once
// OwnedPtrArray<T>: an array that owns its elements, over the growth and access rules of
// ExtPtrArray. Elements go in and come out as std::unique_ptr<T>, and the array deletes what it
// still holds when it is cleared or destroyed. T must derive from VarnockObject (see
// OwnedElement.h for how an element is kept and deleted).
//
// Access outside the array gives null, never a fault.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedElement.h>

#include <algorithm>
#include <memory>

namespace varnock {

template <class T> class OwnedPtrArray {
    static_assert(OwnedElement<T>::kDerivesFromVarnockObject,
                  "an owning container deletes through VarnockObject: T must derive from it");

public:
    OwnedPtrArray() = default;
    OwnedPtrArray(OwnedPtrArray&&) noexcept = default;
    OwnedPtrArray& operator=(OwnedPtrArray&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_array = std::move(other.m_array);
        }
        return *this;
    }
    ~OwnedPtrArray() { clear(); }

    int getSize() const { return m_array.getSize(); }
    bool isEmpty() const { return m_array.getSize() == 0; }
    // The element (still owned by the array), or null when index is out of range.
    T* elementAt(int index) const { return cast(m_array.elementAt(index)); }
    // The last element, null when empty.
    T* lastElement() const { return cast(m_array.lastElement()); }

    // Appends the object (null allowed) and takes it over; false when the array cannot grow, and
    // then the object stays with the caller's pointer (a temporary one deletes it), so nothing
    // leaks and the caller can still undo what it did for the object.
    bool append(std::unique_ptr<T>&& object) { return insertAt(getSize(), std::move(object)); }
    // Inserts at index clamped to 0..count; later elements move up one slot. On failure the
    // object stays with the caller, as for append.
    bool insertAt(int index, std::unique_ptr<T>&& object)
    {
        if (!m_array.insertAt(index, OwnedElement<T>::toSlot(object.get()))) return false;
        object.release();
        return true;
    }
    // Takes the element out of the array and hands it to the caller; null when out of range.
    std::unique_ptr<T> removeAt(int index)
    {
        return std::unique_ptr<T>(cast(m_array.removeAt(index)));
    }
    // Takes the last element out; null when empty.
    std::unique_ptr<T> pop() { return std::unique_ptr<T>(cast(m_array.pop())); }
    // Deletes the element at index; false when out of range.
    bool deleteAt(int index)
    {
        if (index < 0 || index >= getSize()) return false;
        removeAt(index);
        return true;
    }
    // Deletes every element; the array becomes empty.
    void clear() { m_array.deleteAllObjects(); }

    // The array underneath, for an interface that appends new objects to an ExtPtrArray& and
    // leaves them to the caller (the sorted paths of FileList, the pieces of StringBuffer::split).
    // Whatever it appends becomes this array's, so nothing leaks when the filler fails half-way.
    // It must append T objects stored as their VarnockObject part (ExtPtrArray::appendObject).
    ExtPtrArray& fillTarget() { return m_array; }

    // Sorts the elements; less(a, b) says whether a goes before b. Equal elements may change
    // order.
    template <class Less> void sort(Less less);

private:
    static T* cast(void* slot) { return OwnedElement<T>::fromSlot(slot); }

    ExtPtrArray m_array;
};

template <class T> template <class Less> void OwnedPtrArray<T>::sort(Less less)
{
    void** slots = m_array.getArray();
    const int n = m_array.getSize();
    if (n < 2) return;
    struct Compare {
        Less& less;
        bool operator()(void* a, void* b) const { return less(*cast(a), *cast(b)); }
    };
    std::sort(slots, slots + n, Compare{less});
}

} // namespace varnock
