#pragma once
// VarnockObject: the common base of most records and value objects. Its one virtual operation is
// the destructor, so an owner (an owning pointer array, a list) may delete any of them through
// this base. Each object carries a serial number drawn from a process-wide counter.

#include <varnock/platform/Types.h>

namespace varnock {

class VarnockObject {
public:
    // Takes the next serial number; the first object in the process gets 100.
    VarnockObject();
    // A copy is a new object and gets a serial number of its own.
    VarnockObject(const VarnockObject&);
    // Assignment keeps this object's serial number.
    VarnockObject& operator=(const VarnockObject&) { return *this; }
    virtual ~VarnockObject();

    // The serial number given at construction.
    u32 getSerial() const { return m_serial; }

private:
    u32 m_serial;
};

} // namespace varnock
