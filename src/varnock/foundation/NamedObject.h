#pragma once
// NamedObject: an entry of a HashMap, a name with the object stored under it. The entry owns both.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class NamedObject {
public:
    // A copy of name (none for null) and the object, which the entry owns from now on.
    NamedObject(const char* name, VarnockObject* object);
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;
    // Deletes the object, then the name.
    virtual ~NamedObject();

    // The name's text, "" when there is none.
    const char* getName() const { return m_name ? m_name->getString() : ""; }
    VarnockObject* getObject() const { return m_object; }
    // Replaces the object and deletes the previous one unless it is the same pointer.
    void setObject(VarnockObject* object);

private:
    StringBuffer* m_name;
    VarnockObject* m_object;
};

} // namespace varnock
