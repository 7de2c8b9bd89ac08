#include <varnock/foundation/StringPair.h>

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

namespace {

constexpr unsigned kKeyInitialSize = 50;
constexpr unsigned kValueInitialSize = 100;

std::unique_ptr<StringBuffer> copyUnlessEmpty(const char* text)
{
    return text && *text ? std::make_unique<StringBuffer>(text) : nullptr;
}

} // namespace

StringPair::StringPair() = default;

StringPair::StringPair(const char* key, const char* value)
    : m_key(copyUnlessEmpty(key)), m_value(copyUnlessEmpty(value))
{
}

StringPair::~StringPair() = default;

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
    if (!m_key) m_key = std::make_unique<StringBuffer>(kKeyInitialSize);
    return *m_key;
}

StringBuffer& StringPair::getValueBuf()
{
    if (!m_value) m_value = std::make_unique<StringBuffer>(kValueInitialSize);
    return *m_value;
}

} // namespace varnock
