#pragma once
// InflateState2: decodes one raw deflate stream (no zlib or gzip framing), either from a buffer
// that holds the whole stream or from input that arrives in pieces. Both roads run the same
// resumable core (InflateCore) and give identical bytes. The decoder never logs: a call returns
// false on a fault and status() names it; callers log the failure.

#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>

#include <functional>

namespace varnock {

class DataBuffer;
class DataSink;
class DataSource;
class InflateCore;

// Supplies compressed input: fills up to max bytes into buf and sets got; got = 0 means the end
// of the input; false means the input could not be read.
using InflateReader = std::function<bool(u8* buf, u32 max, u32& got)>;
// Receives decoded bytes: returns how many of the n bytes it took (it may take fewer, even one at
// a time); 0 means it takes no more and decoding stops.
using InflateWriter = std::function<u32(const u8* data, u32 n)>;

class InflateState2 {
public:
    // Bytes requested from an InflateReader per call.
    static constexpr u32 kStreamInputSize = 64 * 1024;

    InflateState2();
    virtual ~InflateState2();

    // Decodes the stream held in data[0..size) and appends the decoded bytes to out. True when the
    // final block ended; otherwise out still receives the bytes decoded before the fault. Null or
    // empty input is a stream that ended early.
    bool inflateMemory(const u8* data, u32 size, DataBuffer& out);

    // Decodes a stream pulled through read and hands the output to write as it is produced.
    // True when the final block ended; bytes decoded before a fault have been delivered. A read
    // or write that throws std::bad_alloc fails the stream (StreamFailed); other exceptions
    // pass through.
    bool inflateStream(const InflateReader& read, const InflateWriter& write);

    // Stops decoding with OutputTooLarge once a stream would produce more than limit bytes
    // (0: no limit beyond what a DataBuffer can hold), e.g. the size an archive declares.
    void setOutputLimit(u64 limit) { m_outputLimit = limit; }

    // Attaches the sink (not owned) that receives the output of inflateMemory(data, size) and
    // inflateSource. Decoding hands it as many bytes as its free space allows at a time and stops
    // with StreamFailed when it takes none or a write fails.
    void setSink(DataSink* sink) { m_sink = sink; }

    // Decodes the stream held in data[0..size) into the attached sink; true when the final
    // block ended. Null or empty input is a stream that ended early.
    bool inflateMemory(const u8* data, u32 size);

    // Decodes the stream read from source into the attached sink, kStreamInputSize bytes per
    // read. A read that fails while the source is not at its end stops with StreamFailed.
    bool inflateSource(DataSource* source);

    // How the last call ended (NeedInput before any call).
    DecodeStatus status() const { return m_status; }
    // Bytes decoded by the last call.
    u64 outputSize() const { return m_outputSize; }
    // Input bytes the last call was given after the end of the stream (whole-buffer decoding, or
    // what the last piece of streamed input held beyond it).
    u32 unusedInput() const { return m_unusedInput; }

private:
    // Runs a Window-mode core to the end of its stream, handing output to write. More input comes
    // through read into input (kStreamInputSize bytes); without read, the input already set on
    // the core is all there is.
    bool drive(InflateCore& core, const InflateReader* read, u8* input, const InflateWriter& write);

    DataSink* m_sink = nullptr;
    DecodeStatus m_status = DecodeStatus::NeedInput;
    u64 m_outputLimit = 0;
    u64 m_outputSize = 0;
    u32 m_unusedInput = 0;
};

} // namespace varnock
