#include <varnock/zip/ZipDecodeProcessor.h>

#include <varnock/foundation/DataSink.h>
#include <varnock/zip/PwdProtect.h>

namespace varnock {

ZipDecodeProcessor::ZipDecodeProcessor() = default;
ZipDecodeProcessor::~ZipDecodeProcessor() = default;

u32 ZipDecodeProcessor::getNumBytesWritten() const
{
    return m_bytesIn;
}

u32 ZipDecodeProcessor::getNumPending() const
{
    return m_ring.getCount() + chunkBytesOutsideRing();
}

const char* ZipDecodeProcessor::getClassName() const
{
    return "PassThruProcessor";
}

void ZipDecodeProcessor::beginProcessing()
{
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_chunk = Chunk();
}

int ZipDecodeProcessor::processStep()
{
    bool fresh = false;
    if (fetchChunk(&fresh) < 0) return -1;
    if (m_chunk.left > 0 && m_sink == nullptr) return -1;
    const u32 n = sinkRoom(m_chunk.left);
    if (n > 0) {
        // The chunk lies in this stage's own input block or ring, so it may be changed in place.
        u8* bytes = const_cast<u8*>(m_chunk.data);
        if (m_decryptor != nullptr) m_decryptor->decryptBuffer(bytes, n);
        if (!m_sink->writeBytes(bytes, n)) return -1;
        m_bytesOut += n;
        advanceChunk(n);
    }
    if (m_chunk.left == 0 && inputEnded() && m_sink != nullptr) m_sink->setFinished();
    return 0;
}

} // namespace varnock
