#pragma once
// InflateProcessor: a pipeline stage that decodes a raw deflate stream (no zlib or gzip framing).
// The decoder reads each piece of input in place and keeps its output in a fixed window, so the
// stage holds a fixed amount of memory however long the stream is. Corrupt data, and input that
// ends before the final block, fail the step. Bytes that follow the end of the stream are
// counted (getTrailingBytes) and not decoded.

#include <varnock/foundation/DataProcessor.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/codecs/DecodeStatus.h>

#include <memory>

namespace varnock {

class InflateCore;

class InflateProcessor : public DataProcessor {
public:
    InflateProcessor();
    ~InflateProcessor() override;

    // Compressed bytes taken in.
    u32 getNumBytesWritten() const override;
    // Ring bytes, chunk bytes not yet decoded, decoded bytes not yet delivered, and 1 until the
    // stream has ended.
    u32 getNumPending() const override;
    const char* getClassName() const override;
    // A new decoder; counters reset. When its memory cannot be had there is none, and every
    // step fails.
    void beginProcessing() override;
    int processStep() override;

    // How the decoder stands (Ok once the final block ended).
    DecodeStatus getStatus() const { return m_status; }
    // Decoded bytes delivered to the sink.
    u32 getBytesOut() const { return m_bytesOut; }
    u32 getBytesIn() const { return m_bytesIn; }
    // Input bytes seen after the end of the stream.
    u32 getTrailingBytes() const { return m_trailing; }

private:
    // Hands the current chunk to the decoder and runs it; -1 on a fault.
    int decode();
    // Delivers decoded bytes the sink has room for; -1 when it refuses.
    int deliver();
    // Drops input that follows the end of the stream.
    void discardTrailing();

    std::unique_ptr<InflateCore> m_core;
    DecodeStatus m_status = DecodeStatus::NeedInput;
    // The part of the chunk handed to the decoder that it has not read yet.
    u32 m_inFlight = 0;
    bool m_streamEnded = false;
    u32 m_trailing = 0;
};

} // namespace varnock
