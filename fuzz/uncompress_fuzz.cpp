// The .Z decompressor on arbitrary bytes: it may accept or refuse, but it must never read or write
// outside its tables, never loop forever, and whatever it accepts must survive a round trip
// through the compressor.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/LzwCodec.h>

#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

// Collects output up to a cap, then refuses, so a small input cannot demand gigabytes.
class CappedSink : public LzwSink {
public:
    bool writeBytes(const u8* data, u32 n) override
    {
        if (out.getSize() + u64(n) > kCap) return false;
        return out.append(data, n);
    }
    static constexpr u64 kCap = 8u << 20;
    DataBuffer out;
};

class BytesSource : public LzwSource {
public:
    BytesSource(const u8* data, size_t n) : m_data(data), m_left(n) {}
    // Hands out odd-sized pieces so refills land everywhere inside codes.
    bool readBytes(u8* buf, u32 max, u32& got) override
    {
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
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesSource src(data, size);
    CappedSink sink;
    if (LzwCodec::uncompress(src, sink) != LzwCodec::Result::Ok) return 0;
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
