#include <varnock/mail/ImapResultSet.h>

#include <cctype>
#include <cstring>

namespace varnock {

const StringBuffer* ImapResultSet::getTaggedResponse() const
{
    if (m_tag.getSize() == 0 || m_lines.empty()) return nullptr;
    const StringBuffer& last = m_lines.back();
    const u32 n = m_tag.getSize();
    if (last.getSize() <= n || std::memcmp(last.getString(), m_tag.getString(), n) != 0 ||
        last.getString()[n] != ' ')
        return nullptr;
    return &last;
}

bool ImapResultSet::isOK() const
{
    const StringBuffer* tagged = getTaggedResponse();
    if (!tagged) return false;
    const char* status = tagged->getString() + m_tag.getSize() + 1;
    return std::toupper(static_cast<unsigned char>(status[0])) == 'O' &&
           std::toupper(static_cast<unsigned char>(status[1])) == 'K' &&
           (status[2] == ' ' || status[2] == '\r' || status[2] == '\n' || status[2] == '\0');
}

} // namespace varnock
