#include <varnock/foundation/CrcProcessor.h>

namespace varnock {

CrcProcessor::CrcProcessor() = default;
CrcProcessor::~CrcProcessor() = default;

u32 CrcProcessor::getNumBytesWritten() const
{
    return m_bytesIn;
}

u32 CrcProcessor::getNumPending() const
{
    return m_ring.getCount() + chunkBytesOutsideRing();
}

const char* CrcProcessor::getClassName() const
{
    return "CrcProcessor";
}

void CrcProcessor::beginProcessing()
{
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_crc = 0;
    m_chunk = Chunk();
    m_runningCrc.resetRunningCrc();
}

void CrcProcessor::endProcessing()
{
    m_crc = m_runningCrc.getRunningCrc();
}

int CrcProcessor::processStep()
{
    bool fresh = false;
    if (fetchChunk(&fresh) < 0) return -1;
    if (fresh) m_runningCrc.addToRunningCrc(m_chunk.data, m_chunk.left);

    if (m_chunk.left > 0 && m_sink == nullptr) return -1;
    const u32 n = sinkRoom(m_chunk.left);
    if (n > 0) {
        if (!m_sink->writeBytes(m_chunk.data, n)) return -1;
        m_bytesOut += n;
        advanceChunk(n);
    }
    if (m_chunk.left == 0 && inputEnded() && m_sink != nullptr) m_sink->setFinished();
    return 0;
}

} // namespace varnock
