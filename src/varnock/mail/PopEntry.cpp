#include <varnock/mail/PopEntry.h>

#include <varnock/foundation/ZipCRC.h>

namespace varnock {

PopEntry::~PopEntry() = default;

void PopEntry::setUidl(const char* uidl)
{
    StringBuffer text(uidl ? uidl : "");
    text.trimWhitespace();
    if (text.getSize() == 0) return;
    m_uidl.setStringSb(text);
    m_uidlHash = hashOf(m_uidl.getString(), m_uidl.getSize());
    m_hasUidl = true;
}

void PopEntry::setCachedHeader(std::unique_ptr<Email2> header, int bodyLines)
{
    m_header = std::move(header);
    m_headerLines = m_header ? bodyLines : 0;
}

u32 PopEntry::hashOf(const char* text, u32 n)
{
    return ZipCRC::getCRC(reinterpret_cast<const u8*>(text), n, nullptr);
}

} // namespace varnock
