// The container's writer uses bzip2's whole-buffer compressor with a destination room above its
// worst case. The reader streams the decoder instead of trusting the stored size: the size only
// bounds the output (stored size + 20 bytes), and memory grows with the bytes actually decoded,
// so a forged size in a short container never buys a large allocation.
#include <varnock/foundation/VarnockBzip2.h>

#include <varnock/foundation/DataBuffer.h>

#include <bzlib.h>

#include <algorithm>

namespace varnock {

namespace {

void putU32le(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
    p[2] = static_cast<u8>(v >> 16);
    p[3] = static_cast<u8>(v >> 24);
}

u32 getU32le(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

// First output block while decoding: enough for typical ratios of small inputs without letting
// the stored size alone decide it. Later blocks double, never beyond the output limit.
constexpr u64 kFirstOutputRatio = 8;
constexpr u64 kFirstOutputMinimum = 64 * 1024;

} // namespace

void VarnockBzip2::compress(const DataBuffer& in, DataBuffer& out)
{
    const u32 size = in.getSize();
    if (&in == &out && size != 0) {
        // In place: the output would overwrite the bytes still to be compressed.
        DataBuffer copy;
        if (copy.append(in.getData2(), size))
            compress(copy, out);
        else
            out.clear();
        return;
    }
    out.clear();
    if (size == 0) return;
    // bzip2 never needs more than size + 1% + 600 bytes; this room is a little above that.
    const u64 room = static_cast<u64>(size) + size / 99 + 792;
    if (room + kHeaderSize > 0xFFFFFFFFull) return;
    if (!out.ensureCapacity(static_cast<u32>(room + kHeaderSize))) return;

    u8* base = out.getData2();
    putU32le(base + kMagicPos, kMagic);
    putU32le(base + kSizePos, size);
    unsigned int streamLength = static_cast<unsigned int>(room);
    const int rc = BZ2_bzBuffToBuffCompress(
        reinterpret_cast<char*>(base + kHeaderSize), &streamLength,
        const_cast<char*>(reinterpret_cast<const char*>(in.getData2())), size, kBlockSize, 0, 0);
    if (rc != BZ_OK) return;
    out.setSize(kHeaderSize + streamLength);
}

bool VarnockBzip2::uncompress(const DataBuffer& in, DataBuffer& out)
{
    const u32 size = in.getSize();
    if (size == 0) {
        out.clear();
        return true;
    }
    if (size < kHeaderSize) return false;
    const u8* header = in.getData2();
    if (getU32le(header + kMagicPos) != kMagic) return false;
    if (&in == &out) {
        // In place: the output would overwrite the stream still to be decoded.
        DataBuffer copy;
        if (!copy.append(header, size)) return false;
        return uncompress(copy, out);
    }

    out.clear();
    const u64 limit =
        std::min<u64>(static_cast<u64>(getU32le(header + kSizePos)) + kSizeSlack, 0xFFFFFFFFull);
    const u32 streamLength = size - kHeaderSize;
    u64 capacity =
        std::min<u64>(limit, std::max<u64>(streamLength * kFirstOutputRatio, kFirstOutputMinimum));

    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) return false;
    strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(header + kHeaderSize));
    strm.avail_in = streamLength;

    u32 produced = 0;
    bool ok = false;
    for (;;) {
        if (!out.ensureCapacity(static_cast<u32>(capacity))) break;
        strm.next_out = reinterpret_cast<char*>(out.getData2() + produced);
        strm.avail_out = static_cast<unsigned int>(capacity - produced);
        const unsigned int inBefore = strm.avail_in;
        const u32 producedBefore = produced;
        const int rc = BZ2_bzDecompress(&strm);
        produced = static_cast<u32>(capacity - strm.avail_out);
        if (rc == BZ_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != BZ_OK) break;
        if (strm.avail_out == 0) {
            if (capacity >= limit) break; // more output than the stored size allows
            capacity = std::min<u64>(limit, capacity * 2);
            continue;
        }
        if (strm.avail_in == 0) break; // the stream ends before its end marker
        if (strm.avail_in == inBefore && produced == producedBefore) break; // no progress
    }
    BZ2_bzDecompressEnd(&strm);
    out.setSize(ok ? produced : 0);
    return ok;
}

} // namespace varnock
