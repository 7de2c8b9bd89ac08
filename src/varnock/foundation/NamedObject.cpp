#include <varnock/foundation/NamedObject.h>

namespace varnock {

NamedObject::NamedObject(const char* name, VarnockObject* object)
    : m_name(name ? new StringBuffer(name) : nullptr), m_object(object)
{
}

NamedObject::~NamedObject()
{
    delete m_object;
    delete m_name;
}

void NamedObject::setObject(VarnockObject* object)
{
    if (object == m_object) return;
    delete m_object;
    m_object = object;
}

} // namespace varnock
