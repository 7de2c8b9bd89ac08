#pragma once
// Helpers of the Email object's tests: e-mails built with the engine and wrapped in the facade,
// their attachments as (name, bytes) pairs, and the facade's log as text.
#include "EmailTestUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>

#include <support/LogText.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace email_test {

using NamedBytes = std::vector<std::pair<std::string, std::string>>;

// A new e-mail with a plain-text body and one data attachment per pair, in order.
inline std::unique_ptr<varnock::ClsEmail> emailWith(const NamedBytes& attachments)
{
    std::unique_ptr<varnock::Email2> e = varnock::Email2::createNewEmail();
    e->setBodyText(varnock::StringBuffer("The body."));
    for (const auto& [name, data] : attachments) {
        varnock::StringBuffer type;
        e->addAttachmentPart(
            varnock::Email2::createDataAttachment(name.c_str(), nullptr, data.data(),
                                                  static_cast<varnock::u32>(data.size())),
            type);
    }
    return std::make_unique<varnock::ClsEmail>(std::move(e));
}

// An e-mail parsed from MIME text.
inline std::unique_ptr<varnock::ClsEmail> emailFromMime(const std::string& mime)
{
    return std::make_unique<varnock::ClsEmail>(load(mime));
}

inline NamedBytes attachmentsOf(varnock::ClsEmail& email)
{
    NamedBytes out;
    varnock::Email2* e = email.getEmail2();
    for (int i = 0; i < e->getNumAttachments(); ++i) {
        varnock::Email2* a = e->getAttachment(i);
        varnock::StringBuffer name;
        a->getAttachmentFilename(name);
        out.emplace_back(str(name), str(a->getBodyBuffer()));
    }
    return out;
}

inline std::string logOf(varnock::ClsEmail& email)
{
    return varnock_test::textLogOf(*email.getLog());
}

} // namespace email_test
