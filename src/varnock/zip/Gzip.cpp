#include <varnock/zip/Gzip.h>

#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/PushbackSource.h>
#include <varnock/zip/CrcOutput.h>
#include <varnock/zip/ZipPipeline.h>

#include <cstdio>
#include <string>

namespace varnock {

namespace {

// The largest output block reserved ahead of decoding from a size hint; more grows on demand.
constexpr u64 kMaxReserve = 64u * 1024 * 1024;

enum class HeaderFault {
    None,
    ReadFailed,
    TooShort,
    BadId,
    BadMethod,
    ShortExtraLength,
    ShortExtra,
    ShortName,
    ShortComment,
    ShortHeaderCrc,
};

u32 le32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

void putLe32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Reads bytes up to a 0 byte (not kept); false when the data ends or fails first.
bool readZeroTerminated(PushbackSource& src, StringBuffer& out)
{
    for (;;) {
        u8 b = 0;
        bool failed = false;
        if (!src.readByte(&b, &failed)) return false;
        if (b == 0) return true;
        out.appendChar(char(b));
    }
}

HeaderFault parseHeader(PushbackSource& src, GzipHeader& h)
{
    h = GzipHeader();
    u8 fixed[Gzip::kHeaderSize];
    u32 got = 0;
    if (!src.readFully(fixed, sizeof fixed, &got)) return HeaderFault::ReadFailed;
    if (got < sizeof fixed) return HeaderFault::TooShort;
    if (fixed[0] != Gzip::kId1 || fixed[1] != Gzip::kId2) return HeaderFault::BadId;
    if (fixed[2] != Gzip::kMethodDeflate) return HeaderFault::BadMethod;
    h.flags = fixed[3];
    h.mtime = le32(fixed + 4);
    if (h.flags & Gzip::kFlagExtra) {
        u8 xlen[2];
        if (!src.readFully(xlen, 2, &got)) return HeaderFault::ReadFailed;
        if (got < 2) return HeaderFault::ShortExtraLength;
        const u32 length = u32(xlen[0]) | u32(xlen[1]) << 8;
        if (!h.extra.ensureCapacity(length)) return HeaderFault::ReadFailed;
        if (!src.readFully(h.extra.getData2(), length, &got)) return HeaderFault::ReadFailed;
        h.extra.setSize(got);
        if (got < length) return HeaderFault::ShortExtra;
    }
    if ((h.flags & Gzip::kFlagName) && !readZeroTerminated(src, h.name))
        return HeaderFault::ShortName;
    if ((h.flags & Gzip::kFlagComment) && !readZeroTerminated(src, h.comment))
        return HeaderFault::ShortComment;
    if (h.flags & Gzip::kFlagHeaderCrc) {
        u8 crc[2];
        if (!src.readFully(crc, 2, &got)) return HeaderFault::ReadFailed;
        if (got < 2) return HeaderFault::ShortHeaderCrc;
    }
    return HeaderFault::None;
}

const char* faultText(HeaderFault f, bool fromMemory)
{
    switch (f) {
    case HeaderFault::None:
        break;
    case HeaderFault::ReadFailed:
        return "Failed to read the gzip data";
    case HeaderFault::TooShort:
        return fromMemory ? "Gzip data too small" : "Failed to get gzip signature";
    case HeaderFault::BadId:
        return "Invalid GZip ID";
    case HeaderFault::BadMethod:
        return "Invalid GZip compression method";
    case HeaderFault::ShortExtraLength:
        return fromMemory ? "Buffer would have been overrun" : "Failed to get extra length";
    case HeaderFault::ShortExtra:
        return fromMemory ? "Buffer would have been overrun" : "Failed to get extra data";
    case HeaderFault::ShortName:
        return fromMemory ? "Buffer would have been overrun" : "Failed to get filename";
    case HeaderFault::ShortComment:
        return fromMemory ? "Buffer would have been overrun" : "Failed to get comment";
    case HeaderFault::ShortHeaderCrc:
        return fromMemory ? "Buffer would have been overrun" : "Failed to get CRC";
    }
    return "";
}

// The deflate data of one member and its trailer, checked against what was decoded.
bool readMemberData(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log)
{
    CrcOutput counted(out);
    ZipPipeline pipeline;
    pipeline.setLevel(6);
    pipeline.setSource(&src);
    pipeline.setInflate(true);
    pipeline.setOutput(&counted);
    pipeline.setProgressMonitor(monitor);
    if (!pipeline.run(nullptr, &log)) return false;
    const DataBuffer& rest = pipeline.getUnusedInput();
    if (!src.unread(rest.getData2(), rest.getSize())) return false;

    u8 trailer[Gzip::kTrailerSize];
    u32 got = 0;
    if (!src.readFully(trailer, sizeof trailer, &got) || got < sizeof trailer) {
        log.logError("Not enough data for trailing CRC32 or ISIZE");
        return false;
    }
    const u32 crc = le32(trailer);
    const u32 isize = le32(trailer + 4);
    if (crc != counted.getCrc()) {
        char text[40];
        log.logError("The gzip member's CRC-32 does not match its data");
        std::snprintf(text, sizeof text, "%08X", crc);
        log.logData("storedCrc", text);
        std::snprintf(text, sizeof text, "%08X", counted.getCrc());
        log.logData("computedCrc", text);
        return false;
    }
    if (isize != u32(counted.getCount())) {
        log.logError("The gzip member's ISIZE does not match its data");
        log.logData("storedSize", std::to_string(isize).c_str());
        log.logData("decodedSize", std::to_string(counted.getCount()).c_str());
        return false;
    }
    return true;
}

// Further members after the first, until the data ends. Bytes that do not begin a member fail.
bool readFollowingMembers(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log)
{
    while (!src.endOfStream()) {
        u8 id[2];
        u32 got = 0;
        if (!src.readFully(id, 2, &got)) {
            log.logError("Failed to read the gzip data");
            return false;
        }
        // A file source learns of its end only when a read finds nothing.
        if (got == 0 && src.endOfStream()) break;
        if (got < 2 || id[0] != Gzip::kId1 || id[1] != Gzip::kId2) {
            log.logError("The data after the gzip member is not another gzip member");
            return false;
        }
        GzipHeader h;
        if (!src.unread(id, got) || !Gzip::readHeader(src, h, false, log) ||
            !readMemberData(src, out, monitor, log))
            return false;
    }
    return true;
}

} // namespace

Gzip::Gzip() = default;
Gzip::~Gzip() = default;

void Gzip::buildHeader(const GzipHeader& header, DataBuffer& out)
{
    u8 fixed[kHeaderSize] = {kId1, kId2, kMethodDeflate, 0, 0, 0, 0, 0, 0, kOsWritten};
    u8 flags = 0;
    if (header.name.getSize() > 0) flags |= kFlagName;
    if (header.extra.getSize() > 0) flags |= kFlagExtra;
    if (header.comment.getSize() > 0) flags |= kFlagComment;
    fixed[3] = flags;
    putLe32(fixed + 4, header.mtime);
    out.append(fixed, sizeof fixed);
    if (flags & kFlagExtra) {
        const u32 length =
            header.extra.getSize() < kMaxExtraLength ? header.extra.getSize() : kMaxExtraLength;
        const u8 xlen[2] = {u8(length), u8(length >> 8)};
        out.append(xlen, 2);
        out.append(header.extra.getData2(), length);
    }
    if (flags & kFlagName) out.append(header.name.getString(), header.name.getSize() + 1);
    if (flags & kFlagComment) out.append(header.comment.getString(), header.comment.getSize() + 1);
}

bool Gzip::writeMember(const GzipHeader& header, DataSource* src, Output* out,
                       ProgressMonitor* monitor, LogBase& log)
{
    if (src == nullptr || out == nullptr) {
        log.logError("No source or output for the gzip member");
        return false;
    }
    DataBuffer head;
    buildHeader(header, head);
    if (out->write(head.getData2(), 1, head.getSize()) != head.getSize()) {
        log.logError("Failed to write the gzip header");
        return false;
    }
    ZipPipeline pipeline;
    pipeline.setLevel(6);
    pipeline.setSource(src);
    pipeline.setDeflate(true);
    pipeline.setOutput(out);
    pipeline.setProgressMonitor(monitor);
    u32 crc = 0;
    if (!pipeline.run(&crc, &log)) {
        log.logError("Failed to deflate to output");
        return false;
    }
    u8 trailer[kTrailerSize];
    putLe32(trailer, crc);
    putLe32(trailer + 4, pipeline.getUncompressedSize());
    if (out->write(trailer, 1, sizeof trailer) != sizeof trailer) {
        log.logError("Failed to write the gzip trailer");
        return false;
    }
    return true;
}

bool Gzip::readHeader(PushbackSource& src, GzipHeader& header, bool fromMemory, LogBase& log)
{
    const HeaderFault f = parseHeader(src, header);
    if (f == HeaderFault::None) return true;
    log.logError(faultText(f, fromMemory));
    return false;
}

bool Gzip::readBody(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log)
{
    return readMemberData(src, out, monitor, log) && readFollowingMembers(src, out, monitor, log);
}

bool Gzip::uncompressMemory(const DataBuffer& in, DataBuffer& out, LogBase* log)
{
    LogNull quiet;
    LogBase& lg = log != nullptr ? *log : quiet;
    out.clear();
    const u32 size = in.getSize();
    if (size < kHeaderSize) {
        lg.logError("Gzip data too small");
        return false;
    }
    MemoryDataSource memory;
    memory.initSource(in.getData2(), size);
    PushbackSource src(&memory);
    GzipHeader h;
    if (!readHeader(src, h, true, lg)) return false;
    const u32 remaining = size - src.getByteCount();
    if (remaining < kTrailerSize) {
        lg.logError("Not enough data for trailing CRC32 or ISIZE");
        return false;
    }
    const u8* end = in.getData2() + size;
    if (remaining == kTrailerSize) {
        // A member without deflate data holds nothing, and its trailer must say so.
        if (le32(end - 8) != 0 || le32(end - 4) != 0) {
            lg.logError("The gzip member's CRC-32 does not match its data");
            return false;
        }
        return true;
    }
    const u32 compressed = remaining - kTrailerSize;
    const u32 isize = le32(end - 4);
    lg.logData("CompressedSize", std::to_string(compressed).c_str());
    lg.logData("UncompressedSize", std::to_string(isize).c_str());
    // ISIZE is only a hint: the reservation never exceeds what the compressed bytes can make.
    u64 reserve = isize;
    if (reserve > u64(compressed) * kMaxInflateRatio) reserve = u64(compressed) * kMaxInflateRatio;
    if (reserve > kMaxReserve) reserve = kMaxReserve;
    out.ensureCapacity(u32(reserve) + 200);
    OutputDataBuffer o(out);
    return readBody(src, &o, nullptr, lg);
}

bool Gzip::compressMemory(const DataBuffer& in, DataBuffer& out)
{
    ZipPipeline pipeline;
    pipeline.setLevel(6);
    // The bytes are read where they are, unless the output is the input's own buffer.
    if (&in == &out)
        pipeline.setSourceData(in.getData2(), in.getSize());
    else
        pipeline.setSourceMemory(in.getData2(), in.getSize());
    pipeline.setDeflate(true);
    out.clear();
    OutputDataBuffer o(out);
    pipeline.setOutput(&o);
    return pipeline.run(nullptr, nullptr);
}

} // namespace varnock
