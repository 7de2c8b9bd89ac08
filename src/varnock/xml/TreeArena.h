#pragma once
// TreeArena: the memory behind one parsed document.
//
// Design. A parse copies the XML text once into a block the arena owns and works on that copy in
// place: tags, contents and attribute names and values of the new tree are slices of it (entity
// decoding and the removal of stray characters only ever shorten a slice, so they run in place
// too). Nodes, attribute sets, attribute records, child arrays and the contents the parser joins
// from several runs are cut from large chunks by a bump pointer. Nothing in an arena is freed on
// its own; the whole arena goes when its last live object does.
//
// Invariants.
//   - The live count is the number of objects (nodes and attribute sets) allocated from the arena
//     and not yet deleted, plus one while a parse still adds to it. The arena frees its text and
//     chunks when the count reaches 0.
//   - An object allocated from an arena keeps only memory of that same arena (slices of its text,
//     records in its chunks). Code that hands a slice or a record to an object of another arena
//     copies it first; whole objects may move anywhere, because each one counts itself.
//   - The count is atomic: subtrees of one parse may become separate documents used by separate
//     threads, and each releases its own objects.
//
// Objects come from an arena through ArenaAllocated's placement form `new (arena) T(...)`; the
// plain `new T(...)` takes them from the heap. Either way `delete` is right: eight bytes before
// each object say where it came from (null for the heap).

#include <varnock/platform/Types.h>

#include <atomic>
#include <cstddef>

namespace varnock {

class TreeArena {
public:
    // A new arena that owns the malloc'ed text block (length bytes plus a NUL after them), with
    // a live count of 1 for the creator. The caller ends its own share with release(1).
    static TreeArena* create(char* mallocText, u32 length);

    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    // The text block and its length.
    char* text() const { return m_text; }
    u32 textLength() const { return m_textLength; }

    // n bytes, 8-byte aligned, from the current chunk (a new chunk when it is full). Throws
    // std::bad_alloc when no memory can be had.
    void* allocate(size_t n)
    {
        n = (n + 7) & ~static_cast<size_t>(7);
        if (static_cast<size_t>(m_limit - m_cursor) >= n) {
            void* p = m_cursor;
            m_cursor += n;
            // The parser fills fresh memory node by node: asking for the lines a few nodes
            // ahead hides the wait for each new cache line.
            __builtin_prefetch(m_cursor + 512, 1);
            return p;
        }
        return allocateSlow(n);
    }

    // Adds n live objects (the allocator counts them in batches rather than one by one).
    void addLive(size_t n) { m_live.fetch_add(n, std::memory_order_relaxed); }
    // Ends n live objects; the arena deletes itself when none is left.
    void release(size_t n);
    // Ends every live object but keep (for a caller that knows it holds all of them).
    void releaseAllBut(size_t keep) { release(m_live.load(std::memory_order_acquire) - keep); }

private:
    struct Chunk;

    TreeArena(char* text, u32 length);
    ~TreeArena();
    void* allocateSlow(size_t n);

    std::atomic<size_t> m_live{1};
    char* m_text;
    u32 m_textLength;
    Chunk* m_chunks = nullptr;
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
    size_t m_nextChunkSize;
};

// While one of these lives on a thread, the arena objects deleted on that thread are counted and
// taken off their arenas' live counts in runs (when the arena changes, and at the end) instead
// of one atomic operation each: deleting a parsed tree of millions of nodes then costs a
// handful. Batches nest; only the outermost one counts. An arena cannot go away while a batch
// still owes it releases, since the objects not yet counted keep it alive.
class ArenaReleaseBatch {
public:
    ArenaReleaseBatch();
    ~ArenaReleaseBatch();
    ArenaReleaseBatch(const ArenaReleaseBatch&) = delete;
    ArenaReleaseBatch& operator=(const ArenaReleaseBatch&) = delete;

    // One object of the arena was deleted.
    void add(TreeArena* arena);

private:
    void flush();

    TreeArena* m_arena = nullptr;
    size_t m_count = 0;
    bool m_open = false;
};

// Base of the classes whose objects may live in an arena. It adds no data to the object; the
// eight-byte origin word sits in front of it.
class ArenaAllocated {
public:
    // From the heap (origin: null).
    static void* operator new(size_t size);
    // From the arena (origin: the arena). The arena's live count is not raised here: the caller
    // adds its objects to the count in one go (TreeArena::addLive) before anything can release
    // them.
    static void* operator new(size_t size, TreeArena& arena)
    {
        void* block = arena.allocate(size + sizeof(TreeArena*));
        *static_cast<TreeArena**>(block) = &arena;
        return static_cast<char*>(block) + sizeof(TreeArena*);
    }
    // Frees a heap object, or ends one live object of its arena.
    static void operator delete(void* p);
    // The partner of the placement form, used only when a constructor throws: the memory stays in
    // the arena (it was never counted).
    static void operator delete(void* p, TreeArena& arena);

    // The arena an object was allocated from, null for the heap.
    static TreeArena* arenaOf(const void* object)
    {
        return *(reinterpret_cast<TreeArena* const*>(object) - 1);
    }

protected:
    ArenaAllocated() = default;
    ~ArenaAllocated() = default;
};

} // namespace varnock
