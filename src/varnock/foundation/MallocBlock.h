#pragma once
// Owners of memory blocks that come from malloc (blocks handed across interfaces are malloc'ed,
// so that either side may free them): std::unique_ptr with a deleter that calls free.
//
// MaybeOwnedBlock is for a block that an object frees only while it owns it: a caller may lend a
// block and say so through the deleter's flag, before or after handing it in.

#include <cstdlib>
#include <memory>

namespace varnock {

struct FreeBlock {
    void operator()(void* block) const noexcept { std::free(block); }
};

struct FreeBlockIfOwned {
    bool owns = true;
    void operator()(void* block) const noexcept
    {
        if (owns) std::free(block);
    }
};

template <class T> using MallocBlock = std::unique_ptr<T, FreeBlock>;
template <class T> using MaybeOwnedBlock = std::unique_ptr<T, FreeBlockIfOwned>;

} // namespace varnock
