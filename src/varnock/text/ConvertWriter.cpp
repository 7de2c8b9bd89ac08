/*
 * Obtains the output block behind the writer's raw pointers and falls back to a scratch block once
 * the buffer can't grow.
 */
#include <varnock/text/ConvertWriter.h>

#include <algorithm>

namespace varnock {

ConvertWriter::ConvertWriter(DataBuffer& buf, u64 expected) : m_buf(buf)
{
    u64 want = u64(buf.getSize()) + expected;
    if (want > buf.getCapacity() && want <= 0xFFFFFFFFu) buf.ensureCapacity(u32(want));
    load();
}

void ConvertWriter::grow(u32 k)
{
    if (!m_discard) {
        commit();
        u64 size = m_buf.getSize();
        // A full 4096-byte buffer asks for at least 2304 more bytes.
        u64 want = size + std::max<u64>(k, size / 2 + 256);
        if (want <= 0xFFFFFFFFu && m_buf.ensureCapacity(u32(want))) {
            load();
            return;
        }
        m_discard = true;
    }
    m_base = m_p = m_scratch;
    m_end = m_scratch + sizeof(m_scratch);
}

} // namespace varnock
