#include <varnock/mail/MailBox.h>

#include <varnock/foundation/VarnockObject.h>

namespace varnock {

MailBox::~MailBox()
{
    m_items.deleteAllObjects();
}

} // namespace varnock
