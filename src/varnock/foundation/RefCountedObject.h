#pragma once
// RefCountedObject: an intrusive reference count for objects shared by several owners. The object
// is created with a count of 0; each owner adds one with incRefCount and gives it back with
// decRefCount, and dropping the last reference deletes the object.

#include <varnock/platform/Types.h>

namespace varnock {

class RefCountedObject {
public:
    RefCountedObject() : m_refCount(0) {}
    // A copy is a new object with no owners yet.
    RefCountedObject(const RefCountedObject&) : m_refCount(0) {}
    RefCountedObject& operator=(const RefCountedObject&) { return *this; }

    // Drops one reference (a count of 0 stays 0) and returns the new count. When the count was
    // exactly 1 the object deletes itself: the caller must not touch it afterwards.
    virtual int decRefCount();
    virtual ~RefCountedObject();

    // Adds one reference.
    void incRefCount() { ++m_refCount; }
    // The current number of references.
    int getRefCount() const { return m_refCount; }

private:
    s32 m_refCount;
};

} // namespace varnock
