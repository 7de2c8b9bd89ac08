#pragma once
// TextLineBuffer: hands out CRLF-terminated lines from text that arrives in pieces. Consumed lines
// are not moved out on every call; the unread rest is moved to the front only once more than
// 20,000 bytes have been consumed, so reading many short lines stays cheap.

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class DataBuffer;

class TextLineBuffer {
public:
    // The consumed amount above which the unread rest is moved to the front.
    static constexpr int COMPACT_THRESHOLD = 20000;

    TextLineBuffer() = default;
    TextLineBuffer(const TextLineBuffer&) = delete;
    TextLineBuffer& operator=(const TextLineBuffer&) = delete;
    virtual ~TextLineBuffer();

    // Appends received bytes.
    void appendData(const DataBuffer& data);
    void appendBytes(const void* data, u32 n);

    // Takes the next complete line: out is replaced by it, with its CR LF when includeCrlf is
    // set. False, with nothing changed, while no complete line is buffered. NUL bytes are carried
    // like any other byte, so they neither end nor hide a line.
    bool getLine(StringBuffer& out, bool includeCrlf);

    // Bytes received but not yet handed out as lines.
    u32 pendingSize() const { return m_pending.getSize() - static_cast<u32>(m_readOffset); }

private:
    int m_readOffset = 0;
    StringBuffer m_pending;
};

} // namespace varnock
