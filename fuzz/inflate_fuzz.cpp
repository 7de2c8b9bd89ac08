// Raw-deflate decoding of arbitrary bytes through every entry point of the decoder: into a
// buffer (empty or already holding bytes), through a reader and writer, into a sink from memory
// and from a data source. All must agree on status and bytes, also under an output limit, and
// none may read or write outside its buffers. A writer or sink that stops taking bytes, or a
// reader that fails at the end, stops the stream as a failure with a prefix of the bytes.
//
// Input: byte 0 sizes the streamed input pieces (low nibble) and output windows (high nibble);
// byte 1 picks the output limit (bits 0-2), a buffer that already holds bytes (bit 3), a writer
// that stops early (bit 4), by running out of memory when bit 6 is set too, and a reader that fails
// at the end (bit 5); the rest is the stream.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSink.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

using namespace varnock;

namespace {

const u64 kLimits[] = {0, 1, 100, 4096, 32768, 65536, 300000, 1u << 20};

// A sink that takes at most `room` bytes per call, and none once `stopAfter` bytes are in.
class TrickleSink : public DataSink {
public:
    TrickleSink(u32 room, size_t stopAfter) : m_room(room), m_stopAfter(stopAfter) {}
    bool writeBytes(const u8* data, u32 n) override
    {
        if (n > m_room) std::abort();
        bytes.append(reinterpret_cast<const char*>(data), n);
        return true;
    }
    bool getFreeSpace(u32* out) const override
    {
        *out = bytes.size() >= m_stopAfter ? 0 : m_room;
        return *out > 0;
    }
    std::string bytes;

private:
    u32 m_room;
    size_t m_stopAfter;
};

std::string str(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

// The status of a windowed decode against the whole-buffer one. They differ in one known case: a
// stored block cut off by the end of the input just where the output reaches the limit is
// OutputTooLarge for the whole buffer (which asks for room before it looks for input) and
// InputEnded for the window (the bytes are the same).
bool sameEnd(DecodeStatus window, DecodeStatus whole, u64 limit, size_t produced)
{
    return window == whole || (limit && produced == limit && window == DecodeStatus::InputEnded &&
                               whole == DecodeStatus::OutputTooLarge);
}

bool isPrefix(const std::string& part, const std::string& whole)
{
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t inChunk = 1 + (data[0] & 0x0F) * 17;
    const size_t outChunk = 1 + (data[0] >> 4) * 4099;
    const u64 limit = kLimits[data[1] & 7];
    const bool prefilled = data[1] & 0x08;
    const bool stopEarly = data[1] & 0x10;
    const bool failingReader = data[1] & 0x20;
    const bool throwing = data[1] & 0x40;
    data += 2;
    size -= 2;

    InflateState2 whole;
    whole.setOutputLimit(limit);
    DataBuffer out;
    if (prefilled) out.append("prefix", 6);
    const bool wholeOk = whole.inflateMemory(data, u32(size), out);
    std::string expected = str(out);
    if (prefilled) {
        if (expected.compare(0, 6, "prefix") != 0) std::abort();
        expected.erase(0, 6);
    }
    if (whole.outputSize() != expected.size() || (limit && expected.size() > limit)) std::abort();
    if (wholeOk != (whole.status() == DecodeStatus::Ok)) std::abort();
    if (wholeOk && whole.unusedInput() > size) std::abort();

    // Pulled through a reader in pieces, pushed to a writer in windows.
    InflateState2 streamed;
    streamed.setOutputLimit(limit);
    size_t pos = 0;
    std::string streamedOut;
    const size_t stopAt = stopEarly ? expected.size() / 2 : size_t(-1);
    const bool streamedOk = streamed.inflateStream(
        [&](u8* buf, u32 max, u32& got) {
            size_t n = size - pos;
            if (n > inChunk) n = inChunk;
            if (n > max) n = max;
            std::memcpy(buf, data + pos, n);
            pos += n;
            got = u32(n);
            return n > 0 || !failingReader;
        },
        [&](const u8* bytes, u32 n) {
            if (streamedOut.size() >= stopAt) {
                // A writer that runs out of memory stops the stream as one that refuses bytes.
                if (throwing) throw std::bad_alloc();
                return 0u;
            }
            const u32 take = n < outChunk ? n : u32(outChunk);
            streamedOut.append(reinterpret_cast<const char*>(bytes), take);
            return take;
        });
    if (streamedOk != (streamed.status() == DecodeStatus::Ok)) std::abort();
    if (!isPrefix(streamedOut, expected) || streamed.outputSize() != streamedOut.size())
        std::abort();
    if (stopEarly && streamedOut.size() < expected.size()) {
        if (streamed.status() != DecodeStatus::StreamFailed) std::abort();
    } else if (failingReader && whole.status() == DecodeStatus::InputEnded) {
        if (streamed.status() != DecodeStatus::StreamFailed) std::abort();
    } else if (failingReader && streamed.status() == DecodeStatus::StreamFailed) {
        // The reader was asked again before the fault showed: the bytes so far still agree.
        if (wholeOk) std::abort();
    } else if (!sameEnd(streamed.status(), whole.status(), limit, expected.size()) ||
               streamedOut != expected) {
        std::abort();
    }

    // From memory into a sink that takes a few bytes at a time.
    InflateState2 toSink;
    toSink.setOutputLimit(limit);
    TrickleSink sink(u32(outChunk), stopEarly ? expected.size() / 2 : size_t(-1));
    toSink.setSink(&sink);
    const bool sinkOk = toSink.inflateMemory(data, u32(size));
    if (!isPrefix(sink.bytes, expected)) std::abort();
    if (!stopEarly || sink.bytes.size() == expected.size()) {
        if (sinkOk != wholeOk ||
            !sameEnd(toSink.status(), whole.status(), limit, expected.size()) ||
            sink.bytes != expected)
            std::abort();
    } else if (toSink.status() != DecodeStatus::StreamFailed) {
        std::abort();
    }

    // From a data source into a sink.
    MemoryDataSource source;
    source.initSource(data, u32(size));
    InflateState2 fromSource;
    fromSource.setOutputLimit(limit);
    TrickleSink all(u32(outChunk) * 16, size_t(-1));
    fromSource.setSink(&all);
    if (fromSource.inflateSource(&source) != wholeOk ||
        !sameEnd(fromSource.status(), whole.status(), limit, expected.size()) ||
        all.bytes != expected)
        std::abort();
    return 0;
}
