#pragma once
// LzwCodec: the Unix compress (.Z) format, adaptive LZW with 9- to 16-bit codes and block-mode
// clearing, in both directions.
//
// Stream: 0x1F 0x9D, a flags byte (bits 0-4 the largest code width, bit 7 block mode), then codes
// packed least significant bit first. Whenever the code width changes (growth or CLEAR) the bit
// position moves on to the end of the current group of eight codes, counted from where that width
// began; decoders of the format rely on that padding.
//
// The compressor writes block mode with 16-bit codes and reproduces, bit for bit, the classic
// tool's stream for the same input: the dictionary grows until it is full, and from then on the
// compression ratio is checked at the first code boundary at or after every 10000 input bytes and
// the dictionary is cleared when the ratio has dropped. Input is accounted for in passes whose
// length is bounded so that no width change or ratio check falls inside one; the size of the
// input and output blocks does not change the stream.
//
// The decompressor reads any stream with up to 16-bit codes. Its tables have a fixed size (no
// allocation depends on the input), every code is checked against the dictionary before use, and
// a stream that ends inside a code ends decoding normally with what was decoded. A source that
// fails to read fails the call, after what was decoded before has been written.
//
// The first code of a stream (and the first after nothing was decoded) must stand for a byte:
// one above 255 names no string yet and is refused as bad data (BadCode), as the format's own
// tools refuse it ("corrupt input"). Writing such a code out as a byte, as a lenient decoder
// might, would pass off damaged data as decoded. CLEAR in that place clears an empty dictionary and
// is taken.
//
// Input and output run through two small interfaces so that files, memory and streams all adapt
// with a few lines.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;

// Where the codec reads its input.
class LzwSource {
public:
    virtual ~LzwSource();
    // Reads up to max bytes; got = 0 at the end. False for a read error, which fails the call
    // (data that could not be read is never passed off as a shorter stream).
    virtual bool readBytes(u8* buf, u32 max, u32& got) = 0;
};

// Where the codec writes its output.
class LzwSink {
public:
    virtual ~LzwSink();
    // Takes all n bytes, or returns false.
    virtual bool writeBytes(const u8* data, u32 n) = 0;
};

class LzwCodec {
public:
    enum class Result {
        Ok,
        OutputFailed,      // the sink refused bytes
        FinalOutputFailed, // the sink refused the last bytes of a compressed stream
        InputFailed,       // the source could not be read
        TooShort,          // fewer than 3 bytes: no header
        BadMagic,          // the first two bytes are not 1F 9D
        UnsupportedWidth,  // the header asks for codes wider than 16 bits
        BadCode,           // a code that is not (yet) in the dictionary
        NoMemory
    };

    static constexpr u8 kMagic1 = 0x1F;
    static constexpr u8 kMagic2 = 0x9D;
    static constexpr u8 kBlockModeFlag = 0x80;
    static constexpr u8 kWidthMask = 0x1F;
    static constexpr u32 kMaxBits = 16;

    // Compresses everything src delivers into sink.
    static Result compress(LzwSource& src, LzwSink& sink);
    // Decompresses the stream src delivers into sink.
    static Result uncompress(LzwSource& src, LzwSink& sink);

    // In-memory forms: the result is appended to out.
    static Result compressMemory(const u8* data, u32 n, DataBuffer& out);
    static Result uncompressMemory(const u8* data, u32 n, DataBuffer& out);

    // A short English text for a result, for logs.
    static const char* describe(Result r);
};

} // namespace varnock
