#include <varnock/mail/ImapMsgSummary.h>

namespace varnock {

ImapAttachment::~ImapAttachment() = default;

ImapMsgSummary::~ImapMsgSummary()
{
    attachments.deleteAllObjects();
}

bool ImapMsgSummary::appendAttachment(ImapAttachment* attachment)
{
    if (!attachment) return false;
    if (attachments.appendObject(attachment)) return true;
    delete attachment;
    return false;
}

} // namespace varnock
