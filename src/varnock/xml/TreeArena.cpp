#include <varnock/xml/TreeArena.h>

#include <cstdlib>
#include <new>

namespace varnock {

namespace {

// Chunks start small, so that a short document costs little, and grow to a size that malloc
// still serves from its heap rather than from fresh mappings: a program that parses again and
// again then reuses the same memory instead of faulting new pages in for every document. The
// count of chunks stays modest (a 100 MB document takes a few thousand).
constexpr size_t kFirstChunk = 8 * 1024;
constexpr size_t kLargestChunk = 96 * 1024;
constexpr size_t kAlign = 8;
// The origin word in front of every ArenaAllocated object.
constexpr size_t kOriginSize = sizeof(TreeArena*);

size_t roundUp(size_t n)
{
    return (n + kAlign - 1) & ~(kAlign - 1);
}

} // namespace

struct TreeArena::Chunk {
    Chunk* next;
};

TreeArena* TreeArena::create(char* mallocText, u32 length)
{
    void* memory = std::malloc(sizeof(TreeArena));
    if (memory == nullptr) {
        std::free(mallocText);
        throw std::bad_alloc();
    }
    return new (memory) TreeArena(mallocText, length);
}

TreeArena::TreeArena(char* text, u32 length)
    : m_text(text), m_textLength(length), m_nextChunkSize(kFirstChunk)
{
}

TreeArena::~TreeArena()
{
    while (m_chunks != nullptr) {
        Chunk* next = m_chunks->next;
        std::free(m_chunks);
        m_chunks = next;
    }
    std::free(m_text);
}

void TreeArena::release(size_t n)
{
    if (n == 0) return;
    if (m_live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        this->~TreeArena();
        std::free(this);
    }
}

void* TreeArena::allocateSlow(size_t n)
{
    n = roundUp(n);
    const size_t header = roundUp(sizeof(Chunk));
    size_t size = m_nextChunkSize;
    if (size < n + header) size = n + header;
    Chunk* chunk = static_cast<Chunk*>(std::malloc(size));
    if (chunk == nullptr) throw std::bad_alloc();
    chunk->next = m_chunks;
    m_chunks = chunk;
    m_nextChunkSize = m_nextChunkSize * 2 < kLargestChunk ? m_nextChunkSize * 2 : kLargestChunk;
    char* base = reinterpret_cast<char*>(chunk) + header;
    m_cursor = base + n;
    m_limit = reinterpret_cast<char*>(chunk) + size;
    return base;
}

void* ArenaAllocated::operator new(size_t size)
{
    void* block = std::malloc(size + kOriginSize);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<TreeArena**>(block) = nullptr;
    return static_cast<char*>(block) + kOriginSize;
}

namespace {

// The batch of the calling thread, null when none is open.
thread_local ArenaReleaseBatch* t_batch = nullptr;

} // namespace

ArenaReleaseBatch::ArenaReleaseBatch()
{
    if (t_batch == nullptr) {
        t_batch = this;
        m_open = true;
    }
}

ArenaReleaseBatch::~ArenaReleaseBatch()
{
    if (!m_open) return;
    flush();
    t_batch = nullptr;
}

void ArenaReleaseBatch::flush()
{
    if (m_arena != nullptr) m_arena->release(m_count);
    m_arena = nullptr;
    m_count = 0;
}

void ArenaReleaseBatch::add(TreeArena* arena)
{
    if (arena != m_arena) {
        flush();
        m_arena = arena;
    }
    ++m_count;
}

void ArenaAllocated::operator delete(void* p)
{
    if (p == nullptr) return;
    TreeArena* arena = arenaOf(p);
    if (arena == nullptr)
        std::free(static_cast<char*>(p) - kOriginSize);
    else if (t_batch != nullptr)
        t_batch->add(arena);
    else
        arena->release(1);
}

void ArenaAllocated::operator delete(void*, TreeArena&) {}

} // namespace varnock
