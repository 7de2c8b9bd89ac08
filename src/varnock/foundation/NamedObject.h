#pragma once
// NamedObject: an entry of a HashMap, a name with the object stored under it. The entry owns both.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <memory>

namespace varnock {

class NamedObject : public VarnockObject {
public:
    // A copy of name (none for null) and the object, which the entry owns from now on (also when
    // the copy cannot be made: the object is then deleted and std::bad_alloc thrown).
    NamedObject(const char* name, VarnockObject* object);
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;
    // Deletes the object, then the name.
    ~NamedObject() override;

    // The name's text, "" when there is none.
    const char* getName() const { return m_name ? m_name->getString() : ""; }
    VarnockObject* getObject() const { return m_object.get(); }
    // Replaces the object and deletes the previous one unless it is the same pointer.
    void setObject(VarnockObject* object);

private:
    // The object first: it is owned before the name is copied.
    std::unique_ptr<VarnockObject> m_object;
    std::unique_ptr<StringBuffer> m_name;
};

} // namespace varnock
