#include <varnock/foundation/VN_List.h>

#include <cstdlib>

namespace varnock {

VN_ListItem::~VN_ListItem() = default;

bool VN_ListItem::sameData(const VN_ListItem& other) const
{
    return m_data == other.m_data;
}

VN_List::~VN_List()
{
    deleteAll();
}

void VN_List::pushFront(VN_ListItem* item)
{
    if (!item) return;
    item->setPrev(nullptr);
    item->setNext(m_head);
    if (m_head)
        m_head->setPrev(item);
    else
        m_tail = item;
    m_head = item;
    ++m_count;
}

void VN_List::pushFrontData(void* data)
{
    pushFront(new VN_ListItem(data));
}

void VN_List::removeItem(VN_ListItem* item)
{
    if (!item || !m_head) return;
    VN_ListItem* prev = item->getPrev();
    VN_ListItem* next = item->getNext();
    if (prev)
        prev->setNext(next);
    else
        m_head = next;
    if (next)
        next->setPrev(prev);
    else
        m_tail = prev;
    --m_count;
    delete item;
}

bool VN_List::removeData(void* data)
{
    for (VN_ListItem* item = m_head; item; item = item->getNext()) {
        if (item->getData() == data) {
            removeItem(item);
            return true;
        }
    }
    return false;
}

void VN_List::deleteAll()
{
    VN_ListItem* item = m_head;
    while (item) {
        VN_ListItem* next = item->getNext();
        delete item;
        item = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}

void VN_List::deleteAllWithData()
{
    for (VN_ListItem* item = m_head; item; item = item->getNext()) {
        std::free(item->getData());
        item->setData(nullptr);
    }
    deleteAll();
}

} // namespace varnock
