#pragma once
// MailBundle: the retrieval engine's list of fetched e-mails, in the order they were added. It
// owns them: what it still holds when it is destroyed is deleted.

#include <varnock/email/Email2.h>
#include <varnock/foundation/OwnedPtrArray.h>

#include <memory>

namespace varnock {

class MailBundle {
public:
    MailBundle() = default;
    MailBundle(const MailBundle&) = delete;
    MailBundle& operator=(const MailBundle&) = delete;

    int getCount() const { return m_emails.getSize(); }
    // Borrowed; null outside the list.
    Email2* emailAt(int index) const { return m_emails.elementAt(index); }
    bool append(std::unique_ptr<Email2> email) { return m_emails.append(std::move(email)); }
    // Hands the e-mail at index to the caller (null outside the list).
    std::unique_ptr<Email2> removeAt(int index) { return m_emails.removeAt(index); }

private:
    OwnedPtrArray<Email2> m_emails;
};

} // namespace varnock
