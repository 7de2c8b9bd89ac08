#pragma once
// Small text tests the e-mail sources share: media types and field values are compared by their
// beginning without regard to ASCII letter case.
#include <varnock/foundation/StringBuffer.h>

#include <cstring>

namespace varnock {
namespace emailtext {

// Whether s begins with prefix, ASCII letters compared without regard to case.
inline bool beginsNoCase(const StringBuffer& s, const char* prefix)
{
    const size_t n = strlen(prefix);
    if (s.getSize() < n) return false;
    const char* p = s.getString();
    for (size_t i = 0; i < n; ++i) {
        char a = p[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

} // namespace emailtext
} // namespace varnock
