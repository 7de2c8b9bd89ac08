#include <varnock/mail/ClsMailbox.h>

#include <varnock/foundation/NoThrow.h>
#include <varnock/foundation/XString.h>

namespace varnock {

ClsMailbox::~ClsMailbox() = default;

void ClsMailbox::getNameX(XString& out) const
{
    runNoThrowVoid([&] { out.setFromUtf8(m_name.getString()); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

} // namespace varnock
