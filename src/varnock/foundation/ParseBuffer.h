#pragma once
// ParseBuffer: the receive buffer of a protocol reader. Bytes come in as they arrive from the
// connection; complete pieces (a line through its CRLF, a multi-line reply through its
// terminator) are handed out from the front. The buffered bytes are always followed by a NUL
// inside the block so that text searches can stop there.
//
// A new buffer reserves 32,000 bytes up front so that ordinary replies never reallocate. When
// more room is needed the reported capacity grows by the growth step, which starts at 100,000 and
// becomes 400,000 after the first growth (so the capacity goes to 132,000 first and then up by
// 400,000 each time); the memory block underneath grows at least geometrically, which keeps
// receiving a very large reply linear.

#include <varnock/platform/Types.h>

namespace varnock {

class StringBuffer;

class ParseBuffer {
public:
    static constexpr int INITIAL_CAPACITY = 32000;
    static constexpr int INITIAL_GROWTH_STEP = 100000;
    static constexpr int LATER_GROWTH_STEP = 400000;

    ParseBuffer();
    ParseBuffer(const ParseBuffer&) = delete;
    ParseBuffer& operator=(const ParseBuffer&) = delete;
    virtual ~ParseBuffer();

    // Appends n received bytes; null or n = 0 does nothing. False, with nothing added, when the
    // buffer would pass 2^31 - 2 bytes or memory runs out.
    bool append(const void* data, u32 n);

    // The first occurrence of needle that starts at or after start (a pointer into the buffered
    // bytes) and lies wholly among them; null when there is none, needle is null or empty, or
    // start is not inside the buffered bytes.
    const u8* findSubstring(const u8* start, const char* needle) const;
    // The first occurrence of needle lying wholly in [begin, end); null when there is none, when
    // end <= begin, or when needle is null or empty. Never reads at or past end.
    static const u8* findInRange(const u8* begin, const char* needle, const u8* end);

    // Clears out; when the NUL-terminated terminator is buffered, moves everything up to and
    // including its first occurrence into out and removes it from the buffer. With tailOnly the
    // occurrence must start within the last n bytes, so with n the terminator's length it counts
    // only when it ends the buffered data. A null or empty terminator, n = 0 or no occurrence
    // gives false and leaves the buffer as it was.
    bool extractThroughMatch(const char* terminator, u32 n, bool tailOnly, StringBuffer& out);
    bool extractThroughMatch(const u8* terminator, u32 n, bool tailOnly, StringBuffer& out);
    // Clears out and moves all buffered bytes into it.
    void extractAll(StringBuffer& out);
    // Removes the first n bytes (all of them when n >= length).
    void discardLeading(u32 n);
    // Discards everything; the block stays.
    void clear();

    const u8* getData() const { return m_data; }
    u32 getSize() const { return static_cast<u32>(m_length); }
    int getCapacity() const { return m_capacity; }
    int getGrowthStep() const { return m_growthStep; }

private:
    bool grow(u32 n);
    // First occurrence starting in [from, m_length) that ends within the buffered bytes.
    const u8* find(u32 from, const char* needle, u32 needleLength) const;
    bool moveOut(u32 n, StringBuffer& out);

    u8* m_data;
    int m_length;
    int m_capacity;
    int m_growthStep;
    // Bytes actually allocated (at least m_capacity).
    size_t m_allocated;
};

} // namespace varnock
