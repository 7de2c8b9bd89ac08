#include <varnock/foundation/Queue.h>

namespace varnock {

Queue::~Queue()
{
    while (m_head)
        dropHead();
}

void Queue::push(void* object)
{
    auto* node = new QueuedObject;
    node->object = object;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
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
    QueuedObject* node = m_head;
    if (!node) return;
    m_head = node->next;
    if (!m_head) m_tail = nullptr;
    delete node;
}

} // namespace varnock
