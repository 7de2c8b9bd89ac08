#pragma once
// Queue: a first-in, first-out queue of pointers. The queue owns its nodes, never the objects.

#include <memory>

namespace varnock {

// One node of a Queue; each node owns the one after it. The queue unlinks them one at a time,
// so a long queue is never deleted recursively.
struct QueuedObject {
    void* object = nullptr;
    std::unique_ptr<QueuedObject> next;
};

class Queue {
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    // Drops every node; the objects are not deleted.
    virtual ~Queue();

    // Appends the object at the tail (null pointers are queued like any other).
    void push(void* object);
    // True when the queue is not empty.
    bool hasObjects() const { return m_head != nullptr; }
    // Removes the head node and returns its object; null when empty.
    void* pop();
    // Removes the head node without returning its object (the object is not deleted).
    void dropHead();

private:
    std::unique_ptr<QueuedObject> m_head;
    QueuedObject* m_tail = nullptr;
};

} // namespace varnock
