#pragma once
// Peak heap use of one piece of work, counted by wrapping the C allocator of the whole program
// (malloc, calloc, realloc and free, which operator new, zlib and libdeflate all end in). Include
// this header in exactly one source of a program: it defines those four functions.
//
// Only blocks allocated while a meter runs are counted; freeing a block allocated before it
// started lowers the count below the start, which the peak never sees.

#include <malloc.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace varnock_bench {

struct HeapCount {
    bool on = false;
    long long current = 0;
    long long peak = 0;

    void add(void* p)
    {
        if (!on || !p) return;
        current += (long long)malloc_usable_size(p);
        if (current > peak) peak = current;
    }
    void remove(void* p)
    {
        if (on && p) current -= (long long)malloc_usable_size(p);
    }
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
    c.current = 0;
    c.peak = 0;
    c.on = true;
    work();
    c.on = false;
    return c.peak;
}

} // namespace varnock_bench

extern "C" {

void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    varnock_bench::heapCount().add(p);
    return p;
}

void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    varnock_bench::heapCount().add(p);
    return p;
}

void* realloc(void* old, size_t n)
{
    varnock_bench::heapCount().remove(old);
    void* p = __libc_realloc(old, n);
    varnock_bench::heapCount().add(p ? p : (n ? old : nullptr));
    return p;
}

void free(void* p)
{
    varnock_bench::heapCount().remove(p);
    __libc_free(p);
}
}
