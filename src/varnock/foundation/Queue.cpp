#include <varnock/foundation/Queue.h>

namespace varnock {

Queue::~Queue()
{
    while (m_head)
        dropHead();
}

void Queue::push(void* object)
{
    auto node = std::make_unique<QueuedObject>();
    node->object = object;
    QueuedObject* added = node.get();
    if (m_tail)
        m_tail->next = std::move(node);
    else
        m_head = std::move(node);
    m_tail = added;
}

void* Queue::pop()
{
    if (!m_head) return nullptr;
    void* object = m_head->object;
    dropHead();
    return object;
}

void Queue::dropHead()
{
    if (!m_head) return;
    m_head = std::move(m_head->next);
    if (!m_head) m_tail = nullptr;
}

} // namespace varnock
