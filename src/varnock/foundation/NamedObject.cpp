/*
 * Owns a name and an object, and lets the object be swapped.
 */
#include <varnock/foundation/NamedObject.h>

namespace varnock {

NamedObject::NamedObject(const char* name, VarnockObject* object)
    : m_object(object), m_name(name ? std::make_unique<StringBuffer>(name) : nullptr)
{
}

NamedObject::~NamedObject()
{
    m_object.reset();
    m_name.reset();
}

void NamedObject::setObject(VarnockObject* object)
{
    // Resetting to the pointer already held would delete the object still in use.
    if (object == m_object.get()) return;
    m_object.reset(object);
}

} // namespace varnock
