#pragma once
// OwnedList<T>: a VN_List whose items own the objects they hold. Objects go in as
// std::unique_ptr<T> and the list deletes them with their items, when an item is deleted, when
// the list is cleared and when it is destroyed. Like VN_List, new objects go in at the head.
// T must derive from VarnockObject (see OwnedElement.h for how an object is kept and deleted).

#include <varnock/foundation/OwnedElement.h>
#include <varnock/foundation/VN_List.h>

#include <memory>

namespace varnock {

template <class T> class OwnedList {
    static_assert(OwnedElement<T>::kDerivesFromVarnockObject,
                  "an owning container deletes through VarnockObject: T must derive from it");

public:
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() { clear(); }

    // Links object (null allowed) in at the head; the list owns it from then on. When the item
    // cannot be had, std::bad_alloc leaves the list as it was and the object is deleted.
    void pushFront(std::unique_ptr<T> object)
    {
        auto item = std::make_unique<VN_ListItem>(OwnedElement<T>::toSlot(object.get()));
        object.release();
        m_list.pushFront(item.release());
    }
    // The object an item of this list holds (still owned by the list).
    static T* objectOf(const VN_ListItem* item)
    {
        return OwnedElement<T>::fromSlot(item->getData());
    }
    // Unlinks the item (of this list) and deletes it with its object.
    void deleteItem(VN_ListItem* item) { removeItem(item); }
    // Unlinks the item (of this list), deletes it and hands its object to the caller.
    std::unique_ptr<T> removeItem(VN_ListItem* item)
    {
        if (item == nullptr) return nullptr;
        std::unique_ptr<T> object(objectOf(item));
        m_list.removeItem(item);
        return object;
    }
    // Deletes every object and item; the list becomes empty.
    void clear()
    {
        while (VN_ListItem* head = m_list.getHead())
            deleteItem(head);
    }

    VN_ListItem* getHead() const { return m_list.getHead(); }
    u32 getCount() const { return m_list.getCount(); }
    bool isEmpty() const { return m_list.isEmpty(); }

private:
    VN_List m_list;
};

} // namespace varnock
