#pragma once
// Helpers of the Email object's header and address tests: e-mails made from MIME text, XString
// arguments from UTF-8, and the object's MIME text and log as strings.
#include "EmailTestUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/LogText.h>

#include <memory>
#include <string>

namespace email_test {

// An Email object around the e-mail the MIME text gives (the text must load).
inline std::unique_ptr<varnock::ClsEmail> emailFrom(const std::string& mime)
{
    std::unique_ptr<varnock::Email2> e = load(mime);
    if (!e) return nullptr;
    return std::make_unique<varnock::ClsEmail>(std::move(e));
}

inline varnock::XString x(const std::string& utf8)
{
    return varnock::XString::fromUtf8(utf8.c_str());
}

inline std::string utf8(varnock::XString& s)
{
    return s.getUtf8();
}

inline std::string mimeOf(varnock::ClsEmail& email)
{
    return render(*email.getEmail2());
}

inline std::string logOf(varnock::ClsEmail& email)
{
    return varnock_test::textLogOf(*email.getLog());
}

inline int codePageOf(varnock::ClsEmail& email)
{
    return email.getEmail2()->charset().getCodePage();
}

// The header block of MIME text (up to the first empty line).
inline std::string headerOf(const std::string& mime)
{
    const size_t end = mime.find("\r\n\r\n");
    return end == std::string::npos ? mime : mime.substr(0, end + 2);
}

// Whether a line of the MIME text's header begins with the field name and a colon (any case).
inline bool headerHasLine(const std::string& mime, const std::string& name)
{
    const std::string head = "\n" + headerOf(mime);
    std::string lowerHead, lowerName = "\n" + name + ":";
    for (char c : head)
        lowerHead += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (char& c : lowerName)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return lowerHead.find(lowerName) != std::string::npos;
}

} // namespace email_test
