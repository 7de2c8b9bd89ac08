#include <varnock/foundation/TextLineBuffer.h>

#include <varnock/foundation/DataBuffer.h>

#include <climits>
#include <cstring>

namespace varnock {

TextLineBuffer::~TextLineBuffer() = default;

void TextLineBuffer::appendData(const DataBuffer& data)
{
    appendBytes(data.getData2(), data.getSize());
}

void TextLineBuffer::appendBytes(const void* data, u32 n)
{
    if (n > static_cast<u32>(INT_MAX)) return;
    m_pending.appendN(data, static_cast<int>(n));
}

bool TextLineBuffer::getLine(StringBuffer& out, bool includeCrlf)
{
    const char* text = m_pending.getString();
    u32 length = m_pending.getSize();
    u32 lineStart = static_cast<u32>(m_readOffset);
    u32 crlf = lineStart;
    for (;; ++crlf) {
        const void* cr = std::memchr(text + crlf, '\r', length - crlf);
        if (!cr) return false;
        crlf = static_cast<u32>(static_cast<const char*>(cr) - text);
        if (crlf + 1 < length && text[crlf + 1] == '\n') break;
    }

    u32 lineEnd = crlf + (includeCrlf ? 2 : 0);
    out.clear();
    out.appendN(text + lineStart, static_cast<int>(lineEnd - lineStart));
    m_readOffset = static_cast<int>(crlf + 2);
    if (m_readOffset > COMPACT_THRESHOLD) {
        m_pending.removeChunk(0, m_readOffset);
        m_readOffset = 0;
    }
    return true;
}

} // namespace varnock
