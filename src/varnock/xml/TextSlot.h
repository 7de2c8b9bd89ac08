#pragma once
// TextSlot: the tag or the content of a tree node.
//
// A slot is absent (no pointer), borrowed or owned. A borrowed slot points at text it does not
// own: a slice of its node's arena (TreeArena.h) or the shared empty string; it is never written
// through. An owned slot holds a malloc'ed block of cap bytes. Every edit first makes the slot
// owned, so a parsed tree copies a text only when that text changes. In both forms the text is
// followed by a NUL, and len counts the bytes before it (the text itself may hold NULs when they
// came in through a length-aware setter).
//
// Memory runs out only as std::bad_alloc; the slot is then unchanged.

#include <varnock/platform/Types.h>

namespace varnock {

struct TextSlot {
    char* ptr = nullptr;
    u32 len = 0;
    // Size of the owned block; 0 for a borrowed or absent slot.
    u32 cap = 0;

    TextSlot() = default;
    TextSlot(const TextSlot&) = delete;
    TextSlot& operator=(const TextSlot&) = delete;
    ~TextSlot()
    {
        if (owned()) reset();
    }

    bool exists() const { return ptr != nullptr; }
    bool owned() const { return cap != 0; }
    // The text, "" for an absent slot.
    const char* str() const { return ptr != nullptr ? ptr : ""; }

    // Points at n bytes that are followed by a NUL and outlive the slot.
    void borrow(char* text, u32 n)
    {
        if (owned()) reset();
        ptr = text;
        len = n;
    }
    // Present and empty, without memory of its own.
    void setEmpty();
    // A copy of n bytes (null gives an empty, present slot).
    void assign(const char* text, u32 n);
    // Appends n bytes; the slot becomes present and owned. Growth is geometric.
    void append(const char* text, u32 n);
    // Absent again; an owned block is freed.
    void reset();
    // Makes a borrowed text the slot's own copy (nothing for an absent or owned slot).
    void makeOwned();
    // Moves an owned text into a block of exactly len + 1 bytes.
    void shrinkToFit();
    // Exchanges the two slots.
    void swap(TextSlot& other);

private:
    void reserve(u32 n);
};

} // namespace varnock
