#pragma once
// XmlWriter: the output buffer of the serializer. Appends are inline and unchecked beyond one
// capacity test, so writing a large tree is a stream of memcpy calls; the finished text goes to
// the caller's StringBuffer in one append.
//
// Growth is geometric. Memory runs out only as std::bad_alloc; a text longer than a StringBuffer
// can hold makes flushTo fail instead.

#include <varnock/platform/Types.h>

#include <cstddef>
#include <cstring>

namespace varnock {

class StringBuffer;

class XmlWriter {
public:
    explicit XmlWriter(size_t initialCapacity = 1024);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    void put(const char* text, size_t n)
    {
        if (n > m_capacity - m_length) grow(n);
        std::memcpy(m_data + m_length, text, n);
        m_length += n;
    }
    void put(char c)
    {
        if (m_length == m_capacity) grow(1);
        m_data[m_length++] = c;
    }
    // A string literal, without its NUL.
    template <size_t N> void literal(const char (&text)[N]) { put(text, N - 1); }
    // The decimal digits of value.
    void putDecimal(u32 value);

    const char* data() const { return m_data; }
    size_t size() const { return m_length; }

    // Appends everything written to out; false (out unchanged) when out cannot take it.
    bool flushTo(StringBuffer& out) const;

private:
    void grow(size_t n);

    char* m_data;
    size_t m_length = 0;
    size_t m_capacity;
};

} // namespace varnock
