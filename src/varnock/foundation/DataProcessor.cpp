#include <varnock/foundation/DataProcessor.h>

#include <varnock/foundation/DataSource.h>

#include <atomic>
#include <cstdlib>

namespace varnock {

namespace {

std::atomic<u32> g_processorCounter{0};

} // namespace

DataProcessor::DataProcessor()
{
    m_name.append("processor_");
    m_name.appendInt(int(++g_processorCounter));
    setBufferSize(kRingSize);
}

DataProcessor::~DataProcessor()
{
    m_source = nullptr;
    m_sink = nullptr;
    freeInputBuffer();
}

const char* DataProcessor::getClassName() const
{
    return "nothing";
}

void DataProcessor::beginProcessing() {}

void DataProcessor::endProcessing() {}

int DataProcessor::processStep()
{
    return 0;
}

void DataProcessor::setInputBuffer(u8* block, u32 size)
{
    freeInputBuffer();
    m_inputBuffer = MaybeOwnedBlock<u8>(block, FreeBlockIfOwned{false});
    m_inputSize = block != nullptr ? size : 0;
}

u8* DataProcessor::allocInputBuffer(u32 size)
{
    freeInputBuffer();
    if (size > 0xFFFFFFFFu - 4) return nullptr;
    m_inputBuffer = MaybeOwnedBlock<u8>(static_cast<u8*>(std::malloc(size_t(size) + 4)),
                                        FreeBlockIfOwned{true});
    if (m_inputBuffer == nullptr) return nullptr;
    m_inputSize = size;
    return m_inputBuffer.get();
}

void DataProcessor::freeInputBuffer()
{
    m_inputBuffer.reset();
    m_inputSize = 0;
}

bool DataProcessor::sourceExhausted() const
{
    return m_source == nullptr || m_source->endOfStream();
}

bool DataProcessor::inputEnded() const
{
    if (m_source != nullptr) return m_source->endOfStream();
    const u32 outsideChunk = m_ring.getCount() - (m_chunk.fromRing ? m_chunk.left : 0);
    return isFinished() && outsideChunk == 0;
}

int DataProcessor::fetchChunk(bool* fresh)
{
    *fresh = false;
    if (m_chunk.left > 0) return 0;
    m_chunk = Chunk();
    if (m_source != nullptr) {
        if (m_source->endOfStream()) return 0;
        if (m_inputBuffer == nullptr || m_inputSize == 0) return -1;
        u32 got = 0;
        if (!m_source->readBytes(m_inputBuffer.get(), m_inputSize, &got)) return -1;
        if (got > m_inputSize || got > 0xFFFFFFFFu - m_bytesIn) return -1;
        m_chunk.data = m_inputBuffer.get();
        m_chunk.left = got;
    } else {
        // The oldest span of the ring is read in place; it is consumed as it is used, so the
        // stage before cannot overwrite it meanwhile.
        const u8* p2 = nullptr;
        u32 n2 = 0;
        m_ring.getReadRegions(&m_chunk.data, &m_chunk.left, &p2, &n2);
        if (m_chunk.left > 0xFFFFFFFFu - m_bytesIn) return -1;
        m_chunk.fromRing = true;
    }
    m_bytesIn += m_chunk.left;
    *fresh = m_chunk.left > 0;
    return 0;
}

void DataProcessor::advanceChunk(u32 n)
{
    if (n > m_chunk.left) n = m_chunk.left;
    m_chunk.data += n;
    m_chunk.left -= n;
    if (m_chunk.fromRing) m_ring.consume(n);
    if (m_chunk.left == 0) m_chunk = Chunk();
}

u32 DataProcessor::sinkRoom(u32 n) const
{
    if (m_sink == nullptr) return 0;
    u32 room = 0;
    if (!m_sink->getFreeSpace(&room)) return 0;
    return room < n ? room : n;
}

} // namespace varnock
