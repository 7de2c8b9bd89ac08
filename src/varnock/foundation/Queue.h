#pragma once
// Queue: a first-in, first-out queue of pointers. The queue owns its nodes, never the objects.

namespace varnock {

// One node of a Queue.
struct QueuedObject {
    void* object = nullptr;
    QueuedObject* next = nullptr;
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
    QueuedObject* m_head = nullptr;
    QueuedObject* m_tail = nullptr;
};

} // namespace varnock
