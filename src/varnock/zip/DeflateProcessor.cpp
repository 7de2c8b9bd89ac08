#include <varnock/zip/DeflateProcessor.h>

#include <varnock/zip/codecs/ZeeStream.h>

#include <new>

namespace varnock {

DeflateProcessor::DeflateProcessor(int level)
    : m_level(level), m_outBlock(new (std::nothrow) u8[kOutputBlockSize])
{
}

DeflateProcessor::~DeflateProcessor() = default;

u32 DeflateProcessor::getNumBytesWritten() const
{
    return m_bytesIn;
}

u32 DeflateProcessor::getNumPending() const
{
    return m_ring.getCount() + chunkBytesOutsideRing() + (m_outPending - m_outDelivered) +
           (m_streamFinished ? 0 : 1);
}

const char* DeflateProcessor::getClassName() const
{
    return "DeflateProcessor";
}

void DeflateProcessor::beginProcessing()
{
    m_stream.reset();
    // Without a compressor every step fails, which is how the pipeline hears of it.
    try {
        m_stream = std::make_unique<ZeeStream>(m_level);
    } catch (const std::bad_alloc&) {
        return;
    }
    m_stream->setLevel(m_level);
    m_streamFinished = false;
    m_stream->nextIn = nullptr;
    m_stream->availIn = 0;
    m_chunk = Chunk();
    m_outPending = 0;
    m_outDelivered = 0;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_crc = 0;
    m_runningCrc.resetRunningCrc();
    m_headerWritten = false;
}

void DeflateProcessor::endProcessing()
{
    m_crc = m_runningCrc.getRunningCrc();
}

void DeflateProcessor::compress(bool finish)
{
    m_stream->nextOut = m_outBlock.get();
    m_stream->availOut = kOutputBlockSize;
    const u32 inBefore = m_stream->availIn;
    bool finished = false;
    m_stream->deflate(finish, finished);
    if (finish && finished) m_streamFinished = true;
    advanceChunk(inBefore - m_stream->availIn);
    m_outPending = kOutputBlockSize - m_stream->availOut;
    m_outDelivered = 0;
}

int DeflateProcessor::writeEncryptionHeader()
{
    if (!encrypting() || m_headerWritten) return 0;
    if (sinkRoom(PwdProtect::kHeaderSize) < PwdProtect::kHeaderSize) return 1;
    u8 header[PwdProtect::kHeaderSize];
    m_encryptor.setPassword(password.getString());
    if (!m_encryptor.makeHeader(headerCheck, header)) return -1;
    if (!m_sink->writeBytes(header, PwdProtect::kHeaderSize)) return -1;
    m_bytesOut += PwdProtect::kHeaderSize;
    m_headerWritten = true;
    return 0;
}

int DeflateProcessor::deliver()
{
    const u32 ready = m_outPending - m_outDelivered;
    if (ready == 0) return 0;
    if (m_sink == nullptr) return -1;
    const int header = writeEncryptionHeader();
    if (header != 0) return header < 0 ? -1 : 0;
    const u32 n = sinkRoom(ready);
    if (n == 0) return 0;
    if (n > 0xFFFFFFFFu - m_bytesOut) return -1;
    u8* piece = m_outBlock.get() + m_outDelivered;
    if (encrypting()) m_encryptor.encryptBuffer(piece, n);
    if (!m_sink->writeBytes(piece, n)) return -1;
    m_bytesOut += n;
    m_outDelivered += n;
    if (m_outDelivered == m_outPending) {
        m_outPending = 0;
        m_outDelivered = 0;
    }
    return 0;
}

int DeflateProcessor::processStep()
{
    if (m_stream == nullptr || m_outBlock == nullptr) return -1;

    bool fresh = false;
    if (fetchChunk(&fresh) < 0) return -1;
    if (fresh) {
        m_runningCrc.addToRunningCrc(m_chunk.data, m_chunk.left);
        m_stream->nextIn = m_chunk.data;
        m_stream->availIn = m_chunk.left;
    }

    const bool ended = inputEnded();
    if (m_outPending == 0 && (m_chunk.left > 0 || (ended && !m_streamFinished))) compress(ended);
    if (deliver() < 0) return -1;

    if (m_chunk.left == 0 && ended && m_streamFinished && m_outPending == 0 && m_sink != nullptr)
        m_sink->setFinished();
    return 0;
}

} // namespace varnock
