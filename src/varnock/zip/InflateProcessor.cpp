/*
 * Runs the raw deflate decoder as one stage of a pipeline. beginProcessing has to come before the
 * first processStep, because it creates the decoder. While the stream lasts, a step lends the
 * current chunk to the decoder, releases the part that was read and passes decoded bytes on as far
 * as the sink has room. After the final block, steps only deliver what is left and count the input
 * that follows.
 */
#include <varnock/zip/InflateProcessor.h>

#include <varnock/zip/codecs/InflateCore.h>

#include <new>

namespace varnock {

InflateProcessor::InflateProcessor() = default;

InflateProcessor::~InflateProcessor() = default;

u32 InflateProcessor::getNumBytesWritten() const
{
    return m_bytesIn;
}

u32 InflateProcessor::getNumPending() const
{
    const u64 held = m_core != nullptr ? m_core->pendingSize() : 0;
    const u64 total =
        u64(m_ring.getCount()) + chunkBytesOutsideRing() + held + (m_streamEnded ? 0 : 1);
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
}

const char* InflateProcessor::getClassName() const
{
    return "InflateProcessor";
}

void InflateProcessor::beginProcessing()
{
    m_core.reset(new (std::nothrow) InflateCore(InflateCore::OutputMode::Window));
    m_status = DecodeStatus::NeedInput;
    m_chunk = Chunk();
    m_inFlight = 0;
    m_streamEnded = false;
    m_trailing = 0;
    m_bytesIn = 0;
    m_bytesOut = 0;
}

void InflateProcessor::discardTrailing()
{
    if (m_chunk.left == 0) return;
    // The count saturates instead of wrapping: at 0xFFFFFFF0 there is room for 15, so a chunk of
    // 100 adds 15.
    const u32 room = 0xFFFFFFFFu - m_trailing;
    m_trailing += m_chunk.left < room ? m_chunk.left : room;
    advanceChunk(m_chunk.left);
}

int InflateProcessor::decode()
{
    m_status = m_core->run();
    // The decoder has read the chunk up to inputLeft(); what it read is handed back to the ring.
    const u32 left = u32(m_core->inputLeft());
    // With 1000 bytes in flight and 300 left, 700 are released and 300 stay lent for the next run.
    advanceChunk(m_inFlight - left);
    m_inFlight = left;

    if (m_status == DecodeStatus::NeedInput && m_chunk.left == 0 && inputEnded())
        m_status = m_core->endOfInput();
    if (m_status == DecodeStatus::Ok) {
        m_streamEnded = true;
        m_trailing = u32(m_core->unusedInput());
        m_inFlight = 0;
        advanceChunk(m_chunk.left);
        return 0;
    }
    if (m_status == DecodeStatus::NeedInput || m_status == DecodeStatus::NeedOutput) return 0;
    return -1;
}

int InflateProcessor::deliver()
{
    const size_t ready = m_core->pendingSize();
    if (ready == 0) return 0;
    if (m_sink == nullptr) return -1;
    const u32 n = sinkRoom(ready > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(ready));
    if (n == 0) return 0;
    // The bytes are taken from the decoder only after the sink accepted them, and a total past 32
    // bits fails the step.
    if (n > 0xFFFFFFFFu - m_bytesOut || !m_sink->writeBytes(m_core->pendingData(), n)) return -1;
    m_core->takePending(n);
    m_bytesOut += n;
    return 0;
}

int InflateProcessor::processStep()
{
    if (m_core == nullptr) return -1;
    bool fresh = false;
    if (fetchChunk(&fresh) < 0) return -1;

    if (m_streamEnded) {
        discardTrailing();
    } else {
        if (fresh) {
            m_core->setInput(m_chunk.data, m_chunk.left);
            m_inFlight = m_chunk.left;
        }
        // Output held from the last step goes first, which frees window space for this run.
        if (deliver() < 0 || decode() < 0) return -1;
    }
    if (deliver() < 0) return -1;

    // The end of the stream is not enough: leftover output and trailing input must be gone too.
    if (m_streamEnded && m_core->pendingSize() == 0 && m_chunk.left == 0 && inputEnded() &&
        m_sink != nullptr)
        m_sink->setFinished();
    return 0;
}

} // namespace varnock
