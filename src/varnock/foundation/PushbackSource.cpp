#include <varnock/foundation/PushbackSource.h>

#include <cstring>

namespace varnock {

namespace {

// Reads in a row that hand out nothing without the source ending, after which it is stalled.
constexpr u32 kMaxEmptyReads = 1000;

} // namespace

PushbackSource::PushbackSource(DataSource* source) : m_source(source) {}

PushbackSource::~PushbackSource() = default;

bool PushbackSource::endOfStream() const
{
    return m_pos >= m_held.getSize() && (m_source == nullptr || m_source->endOfStream());
}

bool PushbackSource::fill()
{
    if (m_pos < m_held.getSize() || m_source == nullptr || m_source->endOfStream()) return true;
    m_held.clear();
    m_pos = 0;
    if (!m_held.ensureCapacity(kBlockSize)) return false;
    u32 got = 0;
    if (!m_source->readBytes(m_held.getData2(), kBlockSize, &got)) return m_source->endOfStream();
    m_held.setSize(got < kBlockSize ? got : kBlockSize);
    return true;
}

bool PushbackSource::readBytes(u8* buffer, u32 max, u32* got)
{
    *got = 0;
    if (buffer == nullptr || max == 0) return false;
    if (m_pos >= m_held.getSize()) {
        if (m_source == nullptr || m_source->endOfStream()) return true;
        // A large read goes straight to the source.
        if (max >= kBlockSize) {
            if (!m_source->readBytes(buffer, max, got)) {
                *got = 0;
                return m_source->endOfStream();
            }
            return countBytes(*got);
        }
        if (!fill()) return false;
    }
    u32 n = m_held.getSize() - m_pos;
    if (n > max) n = max;
    std::memcpy(buffer, m_held.getData2() + m_pos, n);
    m_pos += n;
    *got = n;
    return countBytes(n);
}

bool PushbackSource::unread(const u8* data, u32 n)
{
    if (n == 0) return true;
    // The bytes just read from the block go back by stepping back over them.
    if (n <= m_pos && std::memcmp(m_held.getData2() + m_pos - n, data, n) == 0) {
        m_pos -= n;
        m_byteCount = n <= m_byteCount ? m_byteCount - n : 0;
        return true;
    }
    // The bytes not yet read follow the ones put back.
    DataBuffer rest;
    if (!rest.append(data, n) || !rest.append(m_held.getData2() + m_pos, m_held.getSize() - m_pos))
        return false;
    m_held.takeBuffer(rest);
    m_pos = 0;
    m_byteCount = n <= m_byteCount ? m_byteCount - n : 0;
    return true;
}

bool PushbackSource::peek(const u8** data, u32* n)
{
    *data = nullptr;
    *n = 0;
    if (!fill()) return false;
    if (m_pos >= m_held.getSize()) return true;
    *data = m_held.getData2() + m_pos;
    *n = m_held.getSize() - m_pos;
    return true;
}

bool PushbackSource::skip(u32 n)
{
    const u32 held = m_held.getSize() - m_pos;
    if (n > held) n = held;
    if (!countBytes(n)) return false;
    m_pos += n;
    return true;
}

bool PushbackSource::readFully(u8* buffer, u32 n, u32* got)
{
    *got = 0;
    u32 emptyReads = 0;
    while (*got < n && !endOfStream()) {
        u32 step = 0;
        if (!readBytes(buffer + *got, n - *got, &step)) return false;
        if (step == 0 && ++emptyReads >= kMaxEmptyReads) return false;
        *got += step;
    }
    return true;
}

bool PushbackSource::readByte(u8* out, bool* failed)
{
    *failed = false;
    u32 got = 0;
    if (!readFully(out, 1, &got)) {
        *failed = true;
        return false;
    }
    return got == 1;
}

} // namespace varnock
