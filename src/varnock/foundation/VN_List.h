#pragma once
// VN_List: a doubly linked list of owned items. Items are linked in at the head, so walking from
// the head visits the newest item first. The list deletes its items; what an item's data pointer
// refers to belongs to the list's user unless an operation says otherwise.

#include <varnock/platform/Types.h>

namespace varnock {

class VN_ListItem {
public:
    VN_ListItem() = default;
    // An item holding data (not owned by the item).
    explicit VN_ListItem(void* data) : m_data(data) {}
    VN_ListItem(const VN_ListItem&) = delete;
    VN_ListItem& operator=(const VN_ListItem&) = delete;
    virtual ~VN_ListItem();

    // True when both items hold the same data pointer.
    virtual bool sameData(const VN_ListItem& other) const;

    void* getData() const { return m_data; }
    void setData(void* data) { m_data = data; }
    VN_ListItem* getNext() const { return m_next; }
    VN_ListItem* getPrev() const { return m_prev; }
    void setNext(VN_ListItem* next) { m_next = next; }
    void setPrev(VN_ListItem* prev) { m_prev = prev; }

private:
    void* m_data = nullptr;
    VN_ListItem* m_next = nullptr;
    VN_ListItem* m_prev = nullptr;
};

class VN_List {
public:
    VN_List() = default;
    VN_List(const VN_List&) = delete;
    VN_List& operator=(const VN_List&) = delete;
    // Deletes every item (not their data).
    virtual ~VN_List();

    // Links the item in at the head and takes ownership of it; null does nothing.
    void pushFront(VN_ListItem* item);
    // A new item holding data, linked in at the head.
    void pushFrontData(void* data);
    // Unlinks the item and deletes it (not its data). The item must belong to this list; null or
    // an empty list does nothing.
    void removeItem(VN_ListItem* item);
    // Removes the first item, from the head, whose data pointer equals data; false when none.
    bool removeData(void* data);
    // Deletes every item (not the data); the list becomes empty.
    void deleteAll();
    // Frees every item's data with free() (no destructor runs: the data must be raw blocks from
    // malloc), then deletes the items; the list becomes empty.
    void deleteAllWithData();

    VN_ListItem* getHead() const { return m_head; }
    VN_ListItem* getTail() const { return m_tail; }
    u32 getCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

private:
    u32 m_count = 0;
    VN_ListItem* m_head = nullptr;
    VN_ListItem* m_tail = nullptr;
};

} // namespace varnock
