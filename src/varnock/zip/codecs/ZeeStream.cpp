#include <varnock/zip/codecs/ZeeStream.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/ZeeDeflateState.h>

#include <new>

namespace varnock {

namespace {

constexpr int kFlushNone = 0;
constexpr int kFlushFinish = 4;
constexpr int kFlushAfterFullOutput = -1;
constexpr u32 kChunkOutput = 32768;

// Collects compressed bytes at the end of a DataBuffer.
class BufferOutput : public ZeeOutput {
public:
    explicit BufferOutput(DataBuffer& out) : m_out(out) {}
    bool writeCompressed(const u8* data, u32 n) override { return m_out.append(data, n); }

private:
    DataBuffer& m_out;
};

} // namespace

ZeeOutput::~ZeeOutput() = default;

ZeeStream::ZeeStream(int level)
    : status(kStatusBusy), nextIn(nullptr), availIn(0), totalIn(0), nextOut(nullptr), availOut(0),
      totalOut(0), state(std::make_unique<ZeeDeflateState>(*this, level))
{
}

ZeeStream::~ZeeStream() = default;

void ZeeStream::setLevel(int level)
{
    if (totalIn == 0 && status == kStatusBusy) state->setLevel(level);
}

int ZeeStream::getLevel() const
{
    return state->level();
}

bool ZeeStream::deflate(bool finish, bool& finished)
{
    finished = false;
    if ((status == kStatusFinishing && !finish) || nextOut == nullptr ||
        (nextIn == nullptr && availIn != 0) || availOut == 0)
        return false;

    const int flush = finish ? kFlushFinish : kFlushNone;
    const int previousFlush = state->lastFlush;
    state->lastFlush = flush;

    if (state->hasPending()) {
        state->deliver();
        if (!state->hasPending() && status == kStatusFinishing) {
            // The last byte of the stream has just gone out.
            finished = finish && availIn == 0;
            return availIn == 0;
        }
        if (availOut == 0) {
            state->lastFlush = kFlushAfterFullOutput;
            return true;
        }
    } else if (availIn == 0 && flush <= previousFlush && !finish) {
        return false;
    }

    if (status == kStatusFinishing && availIn != 0) return false;

    if (availIn != 0 || state->lookahead() != 0 || (finish && status != kStatusFinishing)) {
        const ZeeDeflateState::BlockState result = state->compress(finish);
        if (result != ZeeDeflateState::BlockState::NeedMore) status = kStatusFinishing;
        if (result != ZeeDeflateState::BlockState::FinishDone) {
            if (availOut == 0) state->lastFlush = kFlushAfterFullOutput;
            return true;
        }
    }
    finished = finish;
    return true;
}

bool ZeeStream::compressChunk(const u8* data, u32 n, bool finish, ZeeOutput& out)
{
    if (status == kStatusFinishing && (n != 0 || !finish)) return false;
    u8 buffer[kChunkOutput];
    nextIn = data;
    availIn = n;
    for (;;) {
        nextOut = buffer;
        availOut = kChunkOutput;
        bool finished = false;
        const bool progressed = deflate(finish, finished);
        const u32 produced = kChunkOutput - availOut;
        if (produced != 0 && !out.writeCompressed(buffer, produced)) return false;
        if (finished) break;
        if (!finish && availIn == 0 && availOut != 0) break;
        if (!progressed && produced == 0) return false;
    }
    nextOut = nullptr;
    availOut = 0;
    return true;
}

bool ZeeStream::compressMemory(const DataBuffer& in, DataBuffer& out, int level)
{
    try {
        ZeeStream stream(level);
        BufferOutput sink(out);
        return stream.compressChunk(in.getData2(), in.getSize(), true, sink);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace varnock
