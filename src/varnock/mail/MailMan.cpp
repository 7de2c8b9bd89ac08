// MailMan: the POP3 settings of the mail manager (see the header).
#include <varnock/mail/MailMan.h>

namespace varnock {

MailMan::MailMan() = default;

MailMan::~MailMan() = default;

} // namespace varnock
