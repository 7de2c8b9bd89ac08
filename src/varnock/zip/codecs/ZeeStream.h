#pragma once
// ZeeStream: the raw deflate compressor (RFC 1951 blocks; no zlib header, no gzip framing).
//
// The caller offers input and output space through the public fields and calls deflate() until
// the stream is complete, refilling nextIn/availIn when availIn reaches 0 and draining the output
// when availOut reaches 0. The work is done by the owned ZeeDeflateState (see its header for the
// design of the matcher, the block writer and the memory layout).
//
// On top of that incremental core sit two conveniences: compressChunk() feeds one piece of input
// and hands every compressed byte to a ZeeOutput (so a file, memory or pipeline sink is a small
// adapter), and compressMemory() deflates a whole DataBuffer.

#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class DataBuffer;
class ZeeDeflateState;

// Receiver of compressed bytes for ZeeStream::compressChunk.
class ZeeOutput {
public:
    virtual ~ZeeOutput();
    // Takes n bytes; false stops the compression with a failure.
    virtual bool writeCompressed(const u8* data, u32 n) = 0;
};

class ZeeStream {
public:
    static constexpr int kStatusBusy = 113;
    static constexpr int kStatusFinishing = 666;

    // A compressor for one stream at the given level (0 stored .. 9 best; other values act as 6).
    // Throws std::bad_alloc when the working state (about 260 KiB) cannot be had.
    explicit ZeeStream(int level);
    virtual ~ZeeStream();
    ZeeStream(const ZeeStream&) = delete;
    ZeeStream& operator=(const ZeeStream&) = delete;

    // Sets the level (outside 0..9: 6). Takes effect only before the first input byte has been
    // taken; a stream already under way keeps the level it started with.
    void setLevel(int level);
    // The level in force.
    int getLevel() const;

    // Compresses as much as input and output space allow. finish asks for the end of the stream:
    // then all remaining input is compressed and the final block written. Returns false when no
    // progress was possible: no output space, a null output pointer, a null input pointer with
    // input announced, nothing to do, a call without finish after the final block was started, or
    // new input offered after it. finished becomes true exactly when finish was requested and the
    // last byte of the stream has been delivered.
    bool deflate(bool finish, bool& finished);

    // Compresses n input bytes (finish: and ends the stream), handing all output to out. False when
    // out refuses bytes or the stream was already finished.
    bool compressChunk(const u8* data, u32 n, bool finish, ZeeOutput& out);

    // Appends the raw deflate stream of in's bytes at the level to out. False only when memory
    // runs out: out cannot grow or the compressor's state cannot be had.
    static bool compressMemory(const DataBuffer& in, DataBuffer& out, int level = 6);

    // Stream status: kStatusBusy while compressing, kStatusFinishing once the final block started.
    int status;

    // Input the caller offers; advanced as bytes are taken.
    const u8* nextIn;
    u32 availIn;
    // Total input taken; 64-bit so that long streams never wrap.
    u64 totalIn;

    // Output space the caller offers; advanced as compressed bytes are delivered.
    u8* nextOut;
    u32 availOut;
    u64 totalOut;

private:
    std::unique_ptr<ZeeDeflateState> state;
};

} // namespace varnock
