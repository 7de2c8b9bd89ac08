/*
 * Both helpers let the object fill a local XString and return its UTF-8 bytes; a failed GetMimeX
 * marks the test failed but does not stop it.
 */
#include "support/ClsMimeText.h"

#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <gtest/gtest.h>

namespace varnock_test {

std::string mimeOf(varnock::ClsMime& m)
{
    varnock::XString out;
    EXPECT_TRUE(m.GetMimeX(out));
    return out.getUtf8();
}

std::string logOf(varnock::ClsMime& m)
{
    varnock::XString out;
    m.get_LastErrorText(out);
    return out.getUtf8();
}

} // namespace varnock_test
