#include <varnock/foundation/Cookie.h>

namespace varnock {

void Cookie::clear()
{
    m_pairs.clear();
    m_domain.clear();
    m_path.clear();
    m_expires.clear();
    m_version = 0;
    m_maxAge = 0;
    m_secure = false;
    m_discard = false;
}

void Cookie::setNameValue(const char* name, const char* value)
{
    if (!name) return;
    if (!value) value = "";
    for (Pair& p : m_pairs) {
        if (p.name.equalsIgnoreCase(name)) {
            p.value.setString(value);
            return;
        }
    }
    m_pairs.push_back(Pair{StringBuffer(name), StringBuffer(value)});
}

const char* Cookie::getPairName(int i) const
{
    if (i < 0 || i >= getNumPairs()) return nullptr;
    return m_pairs[static_cast<size_t>(i)].name.getString();
}

const char* Cookie::getPairValue(int i) const
{
    if (i < 0 || i >= getNumPairs()) return nullptr;
    return m_pairs[static_cast<size_t>(i)].value.getString();
}

const char* Cookie::getValue(const char* name) const
{
    if (!name) return nullptr;
    for (const Pair& p : m_pairs)
        if (p.name.equalsIgnoreCase(name)) return p.value.getString();
    return nullptr;
}

} // namespace varnock
