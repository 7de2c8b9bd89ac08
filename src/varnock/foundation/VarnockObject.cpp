#include <varnock/foundation/VarnockObject.h>

#include <atomic>

namespace varnock {

namespace {

// Objects may be created on several threads at once; an atomic counter keeps the serial numbers
// unique while giving the same sequence as a plain counter on one thread.
std::atomic<u32> g_nextSerial{100};

u32 takeSerial()
{
    return g_nextSerial.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

VarnockObject::VarnockObject() : m_serial(takeSerial()) {}

VarnockObject::VarnockObject(const VarnockObject&) : m_serial(takeSerial()) {}

VarnockObject::~VarnockObject() = default;

} // namespace varnock
