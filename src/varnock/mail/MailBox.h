#pragma once
// MailBox: a list of owned objects that each POP3 session carries; nothing fills it yet. Its
// destructor deletes every element (through VarnockObject).

#include <varnock/foundation/ExtPtrArray.h>

namespace varnock {

class VarnockObject;

class MailBox {
public:
    MailBox() = default;
    ~MailBox();
    MailBox(const MailBox&) = delete;
    MailBox& operator=(const MailBox&) = delete;

    int getCount() const { return m_items.getSize(); }
    // Takes ownership of object.
    bool append(VarnockObject* object) { return m_items.appendObject(object); }

private:
    ExtPtrArray m_items;
};

} // namespace varnock
