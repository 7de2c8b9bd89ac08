#include <varnock/foundation/LogEntry2.h>

#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

LogEntry2::LogEntry2() {}

// The nodes below wait on a chain through m_nextToDelete; each leaves the chain, hands its own
// children to it and is then deleted with nothing left below it.
LogEntry2::~LogEntry2()
{
    std::unique_ptr<LogEntry2> chain;
    takeChildrenOnto(chain);
    while (chain) {
        std::unique_ptr<LogEntry2> node = std::move(chain);
        chain = std::move(node->m_nextToDelete);
        node->takeChildrenOnto(chain);
    }
}

void LogEntry2::takeChildrenOnto(std::unique_ptr<LogEntry2>& chain) noexcept
{
    if (m_children == nullptr) return;
    while (std::unique_ptr<LogEntry2> child = m_children->pop()) {
        child->m_nextToDelete = std::move(chain);
        chain = std::move(child);
    }
    m_children.reset();
}

void LogEntry2::setContext(const char* name)
{
    auto children = std::make_unique<OwnedPtrArray<LogEntry2>>();
    auto copy = std::make_unique<StringBuffer>(name ? name : "");
    // Reusing a node as a fresh context: its old subtree goes.
    m_children = std::move(children);
    m_name = std::move(copy);
    m_text.reset();
    m_kind = kContext;
}

void LogEntry2::setMessage(char kind, const char* text)
{
    m_text = std::make_unique<StringBuffer>(text ? text : "");
    m_name.reset();
    m_kind = kind;
}

void LogEntry2::setError(const char* text)
{
    setMessage(kError, text);
}
void LogEntry2::setInfo(const char* text)
{
    setMessage(kInfo, text);
}
void LogEntry2::setRaw(const char* text)
{
    setMessage(kRaw, text);
}

void LogEntry2::setTag(const char* name, const char* value)
{
    auto nameCopy = std::make_unique<StringBuffer>(name ? name : "");
    m_text = std::make_unique<StringBuffer>(value ? value : "");
    m_name = std::move(nameCopy);
    m_kind = kTag;
}

bool LogEntry2::addChild(LogEntry2* entry)
{
    std::unique_ptr<LogEntry2> owned(entry);
    if (m_children == nullptr || owned == nullptr) return false;
    return m_children->append(std::move(owned));
}

void LogEntry2::deleteChildren() noexcept
{
    if (m_children == nullptr) return;
    // Each child deletes its own subtree without recursion (see the destructor).
    while (std::unique_ptr<LogEntry2> child = m_children->pop()) {
    }
}

void LogEntry2::pruneLastEmptyContext()
{
    LogEntry2* last = getChild(numChildren() - 1);
    if (last == nullptr || !last->isContext() || last->numChildren() != 0) return;
    m_children->pop();
}

int LogEntry2::numChildren() const
{
    return m_children ? m_children->getSize() : 0;
}

LogEntry2* LogEntry2::getChild(int index) const
{
    return m_children ? m_children->elementAt(index) : nullptr;
}

} // namespace varnock
