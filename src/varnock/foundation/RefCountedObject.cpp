#include <varnock/foundation/RefCountedObject.h>

namespace varnock {

int RefCountedObject::decRefCount()
{
    if (m_refCount < 1) return 0;
    if (--m_refCount == 0) {
        delete this;
        return 0;
    }
    return m_refCount;
}

RefCountedObject::~RefCountedObject() = default;

} // namespace varnock
