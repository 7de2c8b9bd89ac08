#include <varnock/foundation/StringPair.h>

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

namespace {

constexpr unsigned kKeyInitialSize = 50;
constexpr unsigned kValueInitialSize = 100;

StringBuffer* copyUnlessEmpty(const char* text)
{
    return text && *text ? new StringBuffer(text) : nullptr;
}

} // namespace

StringPair::StringPair() = default;

StringPair::StringPair(const char* key, const char* value)
    : m_key(copyUnlessEmpty(key)), m_value(copyUnlessEmpty(value))
{
}

StringPair::~StringPair()
{
    delete m_key;
    delete m_value;
}

const char* StringPair::getKey() const
{
    return m_key ? m_key->getString() : "";
}

const char* StringPair::getValue() const
{
    return m_value ? m_value->getString() : "";
}

StringBuffer& StringPair::getKeyBuf()
{
    if (!m_key) m_key = new StringBuffer(kKeyInitialSize);
    return *m_key;
}

StringBuffer& StringPair::getValueBuf()
{
    if (!m_value) m_value = new StringBuffer(kValueInitialSize);
    return *m_value;
}

} // namespace varnock
