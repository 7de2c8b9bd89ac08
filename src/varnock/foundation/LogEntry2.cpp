#include <varnock/foundation/LogEntry2.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

#include <vector>

namespace varnock {

LogEntry2::LogEntry2() {}

LogEntry2::~LogEntry2()
{
    delete m_name;
    delete m_text;
    if (m_children == nullptr) return;
    // Flatten the subtree into a work list: each node's children are taken out before the node
    // is deleted, so no destructor below this one has children to walk.
    std::vector<LogEntry2*> pending;
    ExtPtrArray* list = m_children;
    m_children = nullptr;
    for (;;) {
        for (int i = 0; i < list->getSize(); ++i)
            pending.push_back(static_cast<LogEntry2*>(list->elementAt(i)));
        delete list;
        list = nullptr;
        while (list == nullptr && !pending.empty()) {
            LogEntry2* node = pending.back();
            pending.pop_back();
            list = node->m_children;
            node->m_children = nullptr;
            delete node;
        }
        if (list == nullptr) break;
    }
}

void LogEntry2::freeFields()
{
    delete m_name;
    m_name = nullptr;
    delete m_text;
    m_text = nullptr;
}

void LogEntry2::setContext(const char* name)
{
    freeFields();
    if (m_children == nullptr) {
        m_children = new ExtPtrArray();
    } else {
        // Reusing a node as a fresh context: its old subtree goes.
        LogEntry2 old;
        old.m_children = m_children;
        m_children = new ExtPtrArray();
    }
    m_name = new StringBuffer(name ? name : "");
    m_kind = kContext;
}

void LogEntry2::setMessage(char kind, const char* text)
{
    freeFields();
    m_text = new StringBuffer(text ? text : "");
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
    freeFields();
    m_name = new StringBuffer(name ? name : "");
    m_text = new StringBuffer(value ? value : "");
    m_kind = kTag;
}

bool LogEntry2::addChild(LogEntry2* entry)
{
    if (m_children == nullptr || entry == nullptr) return false;
    return m_children->appendPtr(entry);
}

void LogEntry2::pruneLastEmptyContext()
{
    LogEntry2* last = getChild(numChildren() - 1);
    if (last == nullptr || !last->isContext() || last->numChildren() != 0) return;
    m_children->pop();
    delete last;
}

int LogEntry2::numChildren() const
{
    return m_children ? m_children->getSize() : 0;
}

LogEntry2* LogEntry2::getChild(int index) const
{
    return m_children ? static_cast<LogEntry2*>(m_children->elementAt(index)) : nullptr;
}

} // namespace varnock
