#include <varnock/foundation/ParseBuffer.h>

#include <varnock/foundation/StringBuffer.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

// The largest length that leaves room for the NUL within an i32 capacity.
constexpr u64 kMaxLength = static_cast<u64>(INT_MAX) - 1;

} // namespace

ParseBuffer::ParseBuffer()
    : m_data(static_cast<u8*>(std::malloc(INITIAL_CAPACITY))), m_length(0),
      m_capacity(INITIAL_CAPACITY), m_growthStep(INITIAL_GROWTH_STEP), m_allocated(INITIAL_CAPACITY)
{
    if (!m_data) std::abort();
    m_data[0] = 0;
}

ParseBuffer::~ParseBuffer()
{
    std::free(m_data);
}

bool ParseBuffer::grow(u32 n)
{
    u64 needed = static_cast<u64>(m_length) + n;
    if (needed > kMaxLength) return false;
    u64 capacity = static_cast<u64>(m_capacity) + static_cast<u64>(m_growthStep);
    if (capacity <= needed) capacity += n;
    if (capacity > static_cast<u64>(INT_MAX)) capacity = static_cast<u64>(INT_MAX);

    if (capacity > m_allocated) {
        size_t allocate = static_cast<size_t>(capacity);
        if (allocate < 2 * m_allocated) allocate = 2 * m_allocated;
        auto* block = static_cast<u8*>(std::realloc(m_data, allocate));
        if (!block) return false;
        m_data = block;
        m_allocated = allocate;
    }
    m_capacity = static_cast<int>(capacity);
    m_growthStep = LATER_GROWTH_STEP;
    return true;
}

bool ParseBuffer::append(const void* data, u32 n)
{
    if (!data || n == 0) return true;
    if (static_cast<u64>(m_length) + n + 1 > static_cast<u64>(m_capacity) && !grow(n)) return false;
    std::memcpy(m_data + m_length, data, n);
    m_length += static_cast<int>(n);
    m_data[m_length] = 0;
    return true;
}

const u8* ParseBuffer::find(u32 from, const char* needle, u32 needleLength) const
{
    u32 length = static_cast<u32>(m_length);
    if (needleLength == 0 || needleLength > length) return nullptr;
    u32 lastStart = length - needleLength;
    for (u32 i = from; i <= lastStart; ++i) {
        const void* hit = std::memchr(m_data + i, needle[0], lastStart - i + 1);
        if (!hit) return nullptr;
        i = static_cast<u32>(static_cast<const u8*>(hit) - m_data);
        if (std::memcmp(m_data + i, needle, needleLength) == 0) return m_data + i;
    }
    return nullptr;
}

const u8* ParseBuffer::findSubstring(const u8* start, const char* needle) const
{
    if (!start || !needle || start < m_data || start >= m_data + m_length) return nullptr;
    return find(static_cast<u32>(start - m_data), needle, static_cast<u32>(std::strlen(needle)));
}

const u8* ParseBuffer::findInRange(const u8* begin, const char* needle, const u8* end)
{
    if (!begin || !end || !needle || end <= begin) return nullptr;
    size_t needleLength = std::strlen(needle);
    size_t span = static_cast<size_t>(end - begin);
    if (needleLength == 0 || needleLength > span) return nullptr;
    for (const u8* p = begin; p + needleLength <= end; ++p) {
        if (*p == static_cast<u8>(needle[0]) && std::memcmp(p, needle, needleLength) == 0) return p;
    }
    return nullptr;
}

bool ParseBuffer::moveOut(u32 n, StringBuffer& out)
{
    if (!out.appendN(m_data, static_cast<int>(n))) return false;
    discardLeading(n);
    return true;
}

bool ParseBuffer::extractThroughMatch(const char* terminator, u32 n, bool tailOnly,
                                      StringBuffer& out)
{
    out.clear();
    if (!terminator || n == 0) return false;
    u32 terminatorLength = static_cast<u32>(std::strlen(terminator));
    u32 length = static_cast<u32>(m_length);
    u32 from = tailOnly && length > n ? length - n : 0;
    const u8* hit = find(from, terminator, terminatorLength);
    if (!hit) return false;
    return moveOut(static_cast<u32>(hit - m_data) + terminatorLength, out);
}

bool ParseBuffer::extractThroughMatch(const u8* terminator, u32 n, bool tailOnly, StringBuffer& out)
{
    return extractThroughMatch(reinterpret_cast<const char*>(terminator), n, tailOnly, out);
}

void ParseBuffer::extractAll(StringBuffer& out)
{
    out.clear();
    moveOut(static_cast<u32>(m_length), out);
}

void ParseBuffer::discardLeading(u32 n)
{
    if (n >= static_cast<u32>(m_length)) {
        clear();
        return;
    }
    u32 rest = static_cast<u32>(m_length) - n;
    std::memmove(m_data, m_data + n, rest);
    m_length = static_cast<int>(rest);
    m_data[m_length] = 0;
}

void ParseBuffer::clear()
{
    m_length = 0;
    m_data[0] = 0;
}

} // namespace varnock
