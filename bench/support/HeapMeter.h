#pragma once
// Peak heap use of one piece of work, counted by wrapping the C allocator of the whole program
// (malloc, calloc, realloc and free, which operator new, zlib and libdeflate all end in). Include
// this header in exactly one source of a program: it defines those four functions.
//
// The bytes counted are the bytes asked for, so the allocator's own rounding (which changes with
// its history, e.g. when a large block comes from a mapping one time and from the heap the next)
// does not enter. Only blocks allocated while a meter runs are counted, each remembered in a
// fixed table of kTracked entries; work that holds more blocks at once is not what this measures.

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace varnock_bench {

class HeapCount {
public:
    static constexpr size_t kTracked = 4096;

    bool on = false;
    long long current = 0;
    long long peak = 0;

    void start()
    {
        for (Slot& s : m_slots)
            s = Slot{};
        current = peak = 0;
        on = true;
    }
    void add(void* p, size_t n)
    {
        if (!on || !p) return;
        Slot* s = find(p, true);
        if (!s) return;
        s->block = p;
        s->size = n;
        current += (long long)n;
        if (current > peak) peak = current;
    }
    void remove(void* p)
    {
        if (!on || !p) return;
        Slot* s = find(p, false);
        if (!s) return;
        current -= (long long)s->size;
        s->block = reinterpret_cast<void*>(1); // a tombstone keeps later probes going
        s->size = 0;
    }

private:
    struct Slot {
        void* block = nullptr;
        size_t size = 0;
    };
    Slot* find(void* p, bool forInsert)
    {
        size_t i = (reinterpret_cast<uintptr_t>(p) >> 4) % kTracked;
        for (size_t n = 0; n < kTracked; ++n, i = (i + 1) % kTracked) {
            if (m_slots[i].block == p) return &m_slots[i];
            if (m_slots[i].block == nullptr) return forInsert ? &m_slots[i] : nullptr;
            if (forInsert && m_slots[i].block == reinterpret_cast<void*>(1)) return &m_slots[i];
        }
        return nullptr;
    }
    Slot m_slots[kTracked];
};

inline HeapCount& heapCount()
{
    static HeapCount count;
    return count;
}

// Peak bytes of heap held at once by work(), above what was held when it started.
template <class Work> long long peakHeapOf(Work&& work)
{
    HeapCount& c = heapCount();
    c.start();
    work();
    c.on = false;
    return c.peak;
}

} // namespace varnock_bench

extern "C" {

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    varnock_bench::heapCount().add(p, n);
    return p;
}

void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    varnock_bench::heapCount().add(p, n * size);
    return p;
}

void* realloc(void* old, size_t n)
{
    void* p = __libc_realloc(old, n);
    if (p || n == 0) varnock_bench::heapCount().remove(old);
    varnock_bench::heapCount().add(p, n);
    return p;
}

void free(void* p)
{
    varnock_bench::heapCount().remove(p);
    __libc_free(p);
}
}
