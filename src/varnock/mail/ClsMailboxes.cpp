#include <varnock/mail/ClsMailboxes.h>

#include <varnock/foundation/NoThrow.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailbox.h>

namespace varnock {

ClsMailboxes::~ClsMailboxes()
{
    m_mailboxes.deleteAllObjects();
}

ClsMailbox* ClsMailboxes::getMailbox(int index) const
{
    return static_cast<ClsMailbox*>(m_mailboxes.objectAt(index));
}

bool ClsMailboxes::appendMailbox(ClsMailbox* mailbox)
{
    if (!mailbox) return false;
    if (m_mailboxes.appendObject(mailbox)) return true;
    delete mailbox;
    return false;
}

bool ClsMailboxes::GetName(int index, XString& out) const
{
    return runNoThrow(
        false,
        [&] {
            const ClsMailbox* mailbox = getMailbox(index);
            if (!mailbox) {
                out.clear();
                return false;
            }
            mailbox->getNameX(out);
            return true;
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

bool ClsMailboxes::HasInferiors(int index) const
{
    const ClsMailbox* mailbox = getMailbox(index);
    return mailbox && mailbox->hasInferiors();
}

bool ClsMailboxes::IsMarked(int index) const
{
    const ClsMailbox* mailbox = getMailbox(index);
    return mailbox && mailbox->isMarked();
}

bool ClsMailboxes::IsSelectable(int index) const
{
    const ClsMailbox* mailbox = getMailbox(index);
    return mailbox && mailbox->isSelectable();
}

} // namespace varnock
