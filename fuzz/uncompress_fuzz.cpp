// The .Z decompressor on arbitrary bytes: it may accept or refuse, but it must never read or write
// outside its tables, never loop forever, and whatever it accepts must survive a round trip
// through the compressor. The compressor also takes the bytes themselves, and both directions
// meet a sink that refuses part of the output and a source that fails: they must report which
// side failed, after writing only a prefix of the whole output.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/LzwCodec.h>

#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

// Collects output up to a cap, then refuses, so a small input cannot demand gigabytes.
class CappedSink : public LzwSink {
public:
    explicit CappedSink(u64 cap = 8u << 20) : m_cap(cap) {}
    bool writeBytes(const u8* data, u32 n) override
    {
        if (out.getSize() + u64(n) > m_cap) return false;
        return out.append(data, n);
    }
    DataBuffer out;

private:
    u64 m_cap;
};

class BytesSource : public LzwSource {
public:
    BytesSource(const u8* data, size_t n, bool failAtEnd = false)
        : m_data(data), m_left(n), m_failAtEnd(failAtEnd)
    {
    }
    // Hands out odd-sized pieces so refills land everywhere inside codes.
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
        if (m_left == 0 && m_failAtEnd) return false;
        got = u32(m_left < 37 ? m_left : 37);
        if (got > max) got = max;
        std::memcpy(buf, m_data, got);
        m_data += got;
        m_left -= got;
        return true;
    }

private:
    const u8* m_data;
    size_t m_left;
    bool m_failAtEnd;
};

bool isPrefix(const DataBuffer& part, const DataBuffer& whole)
{
    return part.getSize() <= whole.getSize() &&
           (part.getSize() == 0 ||
            std::memcmp(part.getData2(), whole.getData2(), part.getSize()) == 0);
}

// The compressor on the raw bytes: whole, into a sink that takes half the output, and from a
// source that fails at its end.
void compressFailures(const uint8_t* data, size_t size)
{
    DataBuffer whole;
    if (LzwCodec::compressMemory(data, u32(size), whole) != LzwCodec::Result::Ok) std::abort();
    CappedSink half(whole.getSize() / 2);
    BytesSource src(data, size);
    const LzwCodec::Result r = LzwCodec::compress(src, half);
    if (r != LzwCodec::Result::OutputFailed && r != LzwCodec::Result::FinalOutputFailed)
        std::abort();
    if (!isPrefix(half.out, whole)) std::abort();
    CappedSink all;
    BytesSource failing(data, size, true);
    if (LzwCodec::compress(failing, all) != LzwCodec::Result::InputFailed ||
        !isPrefix(all.out, whole))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    compressFailures(data, size);
    // Every result has a text, a value from outside the list too.
    for (int r = 0; r <= int(LzwCodec::Result::NoMemory) + 1; ++r) {
        const char* text = LzwCodec::describe(LzwCodec::Result(r));
        if (!text || !*text) std::abort();
    }
    BytesSource src(data, size);
    CappedSink sink;
    const LzwCodec::Result result = LzwCodec::uncompress(src, sink);
    if (result != LzwCodec::Result::Ok) return 0;
    // Everything decoded before a failing read is written; the failure is the source's.
    BytesSource failing(data, size, true);
    CappedSink partial;
    if (LzwCodec::uncompress(failing, partial) != LzwCodec::Result::InputFailed ||
        !isPrefix(partial.out, sink.out))
        std::abort();
    DataBuffer whole;
    if (LzwCodec::uncompressMemory(data, u32(size), whole) != LzwCodec::Result::Ok ||
        whole.getSize() != sink.out.getSize() ||
        (whole.getSize() &&
         std::memcmp(whole.getData2(), sink.out.getData2(), whole.getSize()) != 0))
        std::abort();
    DataBuffer again, back;
    if (LzwCodec::compressMemory(sink.out.getData2(), sink.out.getSize(), again) !=
            LzwCodec::Result::Ok ||
        LzwCodec::uncompressMemory(again.getData2(), again.getSize(), back) !=
            LzwCodec::Result::Ok ||
        back.getSize() != sink.out.getSize() ||
        (back.getSize() && std::memcmp(back.getData2(), sink.out.getData2(), back.getSize()) != 0))
        std::abort();
    return 0;
}
