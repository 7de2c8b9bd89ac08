#include <varnock/zip/codecs/InflateState2.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSink.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/zip/codecs/InflateCore.h>

#include <memory>
#include <new>

namespace varnock {

namespace {

// A first guess at the output size of whole-buffer decoding: typical data expands 3 to 4 times;
// the buffer doubles from there, so the guess never decides more than a few times the input.
constexpr size_t kExpansionGuess = 4;
constexpr size_t kMaxInitialGuess = 64u * 1024 * 1024;

// Hands the pending bytes of the core to write, none beyond `limit` bytes of output in all;
// false when write stops taking bytes.
bool deliverPending(InflateCore& core, const InflateWriter& write, u64 limit)
{
    const u64 produced = core.totalOutput();
    const u64 excess = limit && produced > limit ? produced - limit : 0;
    while (core.pendingSize() > excess) {
        const size_t pending = core.pendingSize() - size_t(excess);
        const u32 offer = pending > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(pending);
        u32 taken = write(core.pendingData(), offer);
        if (taken == 0) return false;
        if (taken > offer) taken = offer;
        core.takePending(taken);
    }
    return true;
}

// Output into a sink, as much at a time as it says it can take.
InflateWriter sinkWriter(DataSink* sink)
{
    return [sink](const u8* data, u32 n) -> u32 {
        u32 room = 0;
        if (!sink || !sink->getFreeSpace(&room) || room == 0) return 0;
        const u32 take = n < room ? n : room;
        return sink->writeBytes(data, take) ? take : 0;
    };
}

} // namespace

InflateState2::InflateState2() = default;

InflateState2::~InflateState2() = default;

bool InflateState2::inflateMemory(const u8* data, u32 size, DataBuffer& out)
{
    m_outputSize = 0;
    m_unusedInput = 0;
    if (!data || size == 0) {
        m_status = DecodeStatus::InputEnded;
        return false;
    }
    size_t guess = size_t(size) * kExpansionGuess;
    if (guess > kMaxInitialGuess) guess = kMaxInitialGuess;
    InflateCore core(InflateCore::OutputMode::Growing, guess);
    const u64 room = 0xFFFFFFFFu - out.getSize();
    core.setOutputLimit(m_outputLimit && m_outputLimit < room ? m_outputLimit : room);
    core.setInput(data, size);
    DecodeStatus st = core.run();
    if (st == DecodeStatus::NeedInput) st = core.endOfInput();
    m_unusedInput = st == DecodeStatus::Ok ? u32(core.unusedInput()) : 0;

    size_t produced = 0;
    MallocBlock<u8[]> block(core.releaseOutput(produced));
    m_outputSize = produced;
    if (block && produced > 0) {
        if (out.getSize() == 0) {
            out.takeData(block.release(), u32(produced));
        } else if (!out.append(block.get(), u32(produced))) {
            st = DecodeStatus::OutputTooLarge;
        }
    }
    m_status = st;
    return st == DecodeStatus::Ok;
}

bool InflateState2::inflateStream(const InflateReader& read, const InflateWriter& write)
{
    std::unique_ptr<u8[]> input(new (std::nothrow) u8[kStreamInputSize]);
    if (!input) {
        m_outputSize = m_unusedInput = 0;
        m_status = DecodeStatus::OutputTooLarge;
        return false;
    }
    InflateCore core(InflateCore::OutputMode::Window);
    return drive(core, &read, input.get(), write);
}

bool InflateState2::inflateMemory(const u8* data, u32 size)
{
    if (!data || size == 0) {
        m_outputSize = m_unusedInput = 0;
        m_status = DecodeStatus::InputEnded;
        return false;
    }
    InflateCore core(InflateCore::OutputMode::Window);
    core.setInput(data, size);
    return drive(core, nullptr, nullptr, sinkWriter(m_sink));
}

bool InflateState2::inflateSource(DataSource* source)
{
    // A memory source reports its end as a failed read, so a failure counts only while the
    // source still has data.
    const InflateReader read = [source](u8* buf, u32 max, u32& got) {
        got = 0;
        if (!source) return true;
        if (source->readBytes(buf, max, &got)) return true;
        got = 0;
        return source->endOfStream();
    };
    return inflateStream(read, sinkWriter(m_sink));
}

bool InflateState2::drive(InflateCore& core, const InflateReader* read, u8* input,
                          const InflateWriter& write)
{
    DecodeStatus st = DecodeStatus::NeedInput;
    // The reader and the writer are the caller's code; one that runs out of memory has stopped
    // the stream like one that refuses bytes. Any other exception is a fault for the caller's
    // frame to report.
    try {
        for (;;) {
            st = core.run();
            if (!deliverPending(core, write, m_outputLimit)) {
                st = DecodeStatus::StreamFailed;
                break;
            }
            if (m_outputLimit && core.totalOutput() > m_outputLimit) {
                st = DecodeStatus::OutputTooLarge;
                break;
            }
            if (st == DecodeStatus::NeedOutput) continue;
            if (st != DecodeStatus::NeedInput) break;
            u32 got = 0;
            if (read && !(*read)(input, kStreamInputSize, got)) {
                st = DecodeStatus::StreamFailed;
                break;
            }
            if (got == 0) {
                st = core.endOfInput();
                break;
            }
            core.setInput(input, got > kStreamInputSize ? kStreamInputSize : got);
        }
    } catch (const std::bad_alloc&) {
        st = DecodeStatus::StreamFailed;
    }
    m_unusedInput = st == DecodeStatus::Ok ? u32(core.unusedInput()) : 0;
    m_outputSize = core.totalOutput() - core.pendingSize();
    m_status = st;
    return st == DecodeStatus::Ok;
}

} // namespace varnock
