#pragma once
// ClsMailboxes: the mailboxes of a LIST result, owned, in the order of the server's LIST lines.
// Index access outside the list gives null or false, never a fault.

#include <varnock/foundation/ExtPtrArray.h>

namespace varnock {

class ClsMailbox;
class XString;

class ClsMailboxes {
public:
    ClsMailboxes() = default;
    // Deletes every mailbox.
    virtual ~ClsMailboxes();
    ClsMailboxes(const ClsMailboxes&) = delete;
    ClsMailboxes& operator=(const ClsMailboxes&) = delete;

    int getCount() const { return m_mailboxes.getSize(); }
    // The mailbox at index, null outside the list.
    ClsMailbox* getMailbox(int index) const;
    // Takes ownership and appends (a null mailbox is ignored). False when the list cannot grow;
    // the mailbox is then deleted.
    bool appendMailbox(ClsMailbox* mailbox);

    // The UTF-8 name of the mailbox at index; false (out emptied) outside the list.
    bool GetName(int index, XString& out) const;
    // The attributes of the mailbox at index; false outside the list.
    bool HasInferiors(int index) const;
    bool IsMarked(int index) const;
    bool IsSelectable(int index) const;

private:
    ExtPtrArray m_mailboxes;
};

} // namespace varnock
