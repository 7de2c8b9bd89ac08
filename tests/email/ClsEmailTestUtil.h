#pragma once
// Helpers of the Email object's tests: e-mails made through the object, its texts as strings.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include "EmailTestUtil.h"

#include <support/LogText.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace email_test {

inline std::string logOf(varnock::ClsEmail& e)
{
    return varnock_test::textLogOf(*e.getLog());
}

// The MIME text the object gives (GetMime must succeed).
inline std::string mimeOf(varnock::ClsEmail& e)
{
    varnock::StringBuffer out;
    if (!e.GetMime(out)) return "<GetMime failed>";
    return std::string(out.getString(), out.getSize());
}

// Read from the engine, so that the object's log stays as the last call left it.
inline std::string headerOf(varnock::ClsEmail& e, const char* name)
{
    varnock::StringBuffer v;
    e.getEmail2()->getHeaderField(name, v);
    return std::string(v.getString(), v.getSize());
}

inline std::string plainOf(varnock::ClsEmail& e)
{
    varnock::XString out;
    e.GetPlainTextBodyX(out);
    return out.getUtf8();
}

inline std::string htmlOf(varnock::ClsEmail& e)
{
    varnock::XString out;
    e.GetHtmlBodyX(out);
    return out.getUtf8();
}

// An Email object over the engine loaded from the MIME text (the load must succeed).
inline std::unique_ptr<varnock::ClsEmail> wrap(const std::string& mime)
{
    std::unique_ptr<varnock::Email2> engine = load(mime);
    EXPECT_NE(engine, nullptr);
    return std::unique_ptr<varnock::ClsEmail>(new varnock::ClsEmail(std::move(engine)));
}

inline varnock::XString x(const std::string& utf8)
{
    return varnock::XString::fromUtf8(utf8.c_str());
}

} // namespace email_test
