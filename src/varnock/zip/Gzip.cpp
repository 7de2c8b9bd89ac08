#include <varnock/zip/Gzip.h>

#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/PushbackSource.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/CrcOutput.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/codecs/InflateCore.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace varnock {

namespace {

// The largest output block reserved ahead of decoding from a size hint; more grows on demand.
constexpr u64 kMaxReserve = 64u * 1024 * 1024;
// Input read per step when compressing a member.
constexpr u32 kCompressInputSize = 64 * 1024;
// Reads in a row that hand out nothing without the source ending, after which it is stalled.
constexpr u32 kMaxEmptyReads = 1000;

enum class HeaderFault {
    None,
    ReadFailed,
    TooShort,
    BadId,
    BadMethod,
    ReservedFlags,
    ShortExtraLength,
    ShortExtra,
    ShortName,
    ShortComment,
    ShortHeaderCrc,
    BadHeaderCrc,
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

// Reads bytes up to a 0 byte (not kept), feeding every byte read, the 0 too, to the header's
// CRC; false when the data ends or fails first.
bool readZeroTerminated(PushbackSource& src, StringBuffer& out, ZipCRC& crc)
{
    for (;;) {
        u8 b = 0;
        bool failed = false;
        if (!src.readByte(&b, &failed)) return false;
        crc.addToRunningCrc(&b, 1);
        if (b == 0) return true;
        out.appendChar(char(b));
    }
}

HeaderFault parseHeader(PushbackSource& src, GzipHeader& h)
{
    h = GzipHeader();
    // FHCRC, when set, holds the low 16 bits of the CRC-32 of every header byte before it.
    ZipCRC crc;
    crc.resetRunningCrc();
    u8 fixed[Gzip::kHeaderSize];
    u32 got = 0;
    if (!src.readFully(fixed, sizeof fixed, &got)) return HeaderFault::ReadFailed;
    if (got < sizeof fixed) return HeaderFault::TooShort;
    if (fixed[0] != Gzip::kId1 || fixed[1] != Gzip::kId2) return HeaderFault::BadId;
    if (fixed[2] != Gzip::kMethodDeflate) return HeaderFault::BadMethod;
    h.flags = fixed[3];
    h.mtime = le32(fixed + 4);
    // A reserved bit may announce a field this reader does not know, after which the rest of the
    // header would be read wrongly.
    if (h.flags & Gzip::kFlagsReserved) return HeaderFault::ReservedFlags;
    crc.addToRunningCrc(fixed, sizeof fixed);
    if (h.flags & Gzip::kFlagExtra) {
        u8 xlen[2];
        if (!src.readFully(xlen, 2, &got)) return HeaderFault::ReadFailed;
        if (got < 2) return HeaderFault::ShortExtraLength;
        crc.addToRunningCrc(xlen, 2);
        const u32 length = u32(xlen[0]) | u32(xlen[1]) << 8;
        if (!h.extra.ensureCapacity(length)) return HeaderFault::ReadFailed;
        if (!src.readFully(h.extra.getData2(), length, &got)) return HeaderFault::ReadFailed;
        h.extra.setSize(got);
        if (got < length) return HeaderFault::ShortExtra;
        crc.addToRunningCrc(h.extra.getData2(), length);
    }
    if ((h.flags & Gzip::kFlagName) && !readZeroTerminated(src, h.name, crc))
        return HeaderFault::ShortName;
    if ((h.flags & Gzip::kFlagComment) && !readZeroTerminated(src, h.comment, crc))
        return HeaderFault::ShortComment;
    if (h.flags & Gzip::kFlagHeaderCrc) {
        u8 stored[2];
        if (!src.readFully(stored, 2, &got)) return HeaderFault::ReadFailed;
        if (got < 2) return HeaderFault::ShortHeaderCrc;
        const u32 expected = crc.getRunningCrc() & 0xFFFF;
        if ((u32(stored[0]) | u32(stored[1]) << 8) != expected) return HeaderFault::BadHeaderCrc;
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
    case HeaderFault::ReservedFlags:
        return "The gzip header sets reserved flag bits";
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
    case HeaderFault::BadHeaderCrc:
        return "The gzip header's CRC does not match the header";
    }
    return "";
}

// Inflates the deflate data at the source's position into out, reading it in place from the
// source's block, and leaves the source just past the deflate stream. One member costs a decoder
// and nothing that depends on the data around it: the bytes after the stream stay where they are.
bool inflateMember(PushbackSource& src, CrcOutput& out, ProgressMonitor* monitor, LogBase& log)
{
    std::unique_ptr<InflateCore> core(new (std::nothrow)
                                          InflateCore(InflateCore::OutputMode::Window));
    if (!core) {
        log.logError("Out of memory.");
        return false;
    }
    const u8* piece = nullptr;
    u32 pieceSize = 0;
    u32 emptyReads = 0;
    DecodeStatus st = DecodeStatus::NeedInput;
    bool readFailed = false;
    for (;;) {
        st = core->run();
        while (core->pendingSize() > 0) {
            const size_t pending = core->pendingSize();
            const u32 n = pending > 0x40000000u ? 0x40000000u : u32(pending);
            if (out.write(core->pendingData(), 1, n) != n) {
                log.logError("Failed to write the inflated data");
                return false;
            }
            core->takePending(n);
            if (monitor != nullptr) {
                bool abort = false;
                monitor->consumeProgress(n, &abort);
            }
        }
        if (monitor != nullptr && monitor->isAborted()) {
            log.logError("The operation was aborted");
            return false;
        }
        if (st == DecodeStatus::NeedOutput) continue;
        if (st != DecodeStatus::NeedInput) break;
        // The decoder has taken the whole piece.
        if (piece != nullptr && !src.skip(pieceSize)) {
            readFailed = true;
            break;
        }
        piece = nullptr;
        pieceSize = 0;
        if (!src.peek(&piece, &pieceSize)) {
            readFailed = true;
            break;
        }
        if (pieceSize == 0) {
            if (!src.endOfStream() && ++emptyReads < kMaxEmptyReads) continue;
            if (!src.endOfStream()) {
                readFailed = true;
                break;
            }
            st = core->endOfInput();
            break;
        }
        emptyReads = 0;
        core->setInput(piece, pieceSize);
    }
    if (readFailed) {
        log.logError("Failed to read the gzip data");
        return false;
    }
    if (st != DecodeStatus::Ok) {
        log.logError("Failed to inflate the data");
        log.logData("reason", decodeStatusText(st));
        return false;
    }
    // The bytes the decoder holds but did not use end the last piece; the rest of it was used.
    const size_t unused = core->unusedInput();
    if (unused <= pieceSize && (piece == nullptr || src.skip(pieceSize - u32(unused)))) return true;
    // Whole bytes the decoder holds unused come from the last piece: it pulls bytes only while a
    // field lacks bits, and reads ahead (its fast loop) only inside a piece. Should that ever not
    // hold, the member fails rather than lose the bytes that follow it.
    log.logError("Failed to read the gzip data");
    return false;
}

// The deflate data of one member and its trailer, checked against what was decoded.
bool readMemberData(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log)
{
    CrcOutput counted(out);
    if (!inflateMember(src, counted, monitor, log)) return false;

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
    // ISIZE is the size modulo 2^32.
    if (isize != u32(counted.getCount())) {
        log.logError("The gzip member's ISIZE does not match its data");
        log.logData("storedSize", std::to_string(isize).c_str());
        log.logData("decodedSize", std::to_string(counted.getCount()).c_str());
        return false;
    }
    return true;
}

// After a member that ended at a zero byte: true when only zero bytes follow to the end of the
// data (padding, as tape and block devices add; logged), false when anything else follows.
bool skipZeroPadding(PushbackSource& src, LogBase& log)
{
    u64 zeros = 0;
    u32 emptyReads = 0;
    for (;;) {
        const u8* data = nullptr;
        u32 n = 0;
        if (!src.peek(&data, &n)) {
            log.logError("Failed to read the gzip data");
            return false;
        }
        if (n == 0) {
            if (src.endOfStream()) break;
            if (++emptyReads >= kMaxEmptyReads) {
                log.logError("Failed to read the gzip data");
                return false;
            }
            continue;
        }
        emptyReads = 0;
        u32 i = 0;
        while (i < n && data[i] == 0)
            ++i;
        if (i < n) {
            log.logError("The data after the gzip member is not another gzip member");
            return false;
        }
        zeros += n;
        if (!src.skip(n)) {
            log.logError("Failed to read the gzip data");
            return false;
        }
    }
    log.logInfo("Zero bytes after the last gzip member are ignored");
    log.logData("zeroBytes", std::to_string(zeros).c_str());
    return true;
}

// Further members after the first, until the data ends. Zero bytes to the end are padding;
// anything else that does not begin a member fails.
bool readFollowingMembers(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log)
{
    u32 emptyReads = 0;
    while (!src.endOfStream()) {
        const u8* next = nullptr;
        u32 n = 0;
        if (!src.peek(&next, &n) || (n == 0 && ++emptyReads >= kMaxEmptyReads)) {
            log.logError("Failed to read the gzip data");
            return false;
        }
        // A file source learns of its end only when a read finds nothing.
        if (n == 0) continue;
        emptyReads = 0;
        if (next[0] == 0) return skipZeroPadding(src, log);
        u8 id[2];
        u32 got = 0;
        if (!src.readFully(id, 2, &got)) {
            log.logError("Failed to read the gzip data");
            return false;
        }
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

// Collects the small writes that members of little data make (one or more per member) into
// blocks, so that a file of many members costs the output a write per block, not per member.
// Larger writes pass straight on, after what was collected.
class BatchedOutput : public Output {
public:
    static constexpr u32 kBlockSize = 64 * 1024;

    explicit BatchedOutput(Output* next) : m_next(next) {}

    u32 write(const void* data, u32 itemSize, u32 count) override
    {
        const u64 n = u64(itemSize) * count;
        if (data == nullptr || n == 0 || n > 0xFFFFFFFFu || m_failed) return 0;
        if (n <= kBlockSize / 4) {
            if (m_used + n > kBlockSize && !flush()) return 0;
            if (!m_block) m_block.reset(new u8[kBlockSize]);
            std::memcpy(m_block.get() + m_used, data, size_t(n));
            m_used += u32(n);
            return u32(n);
        }
        if (!flush() || m_next->write(data, 1, u32(n)) != n) {
            m_failed = true;
            return 0;
        }
        return u32(n);
    }
    // Hands on what was collected; false when the output takes less.
    bool flush()
    {
        if (m_failed) return false;
        if (m_used > 0 && m_next->write(m_block.get(), 1, m_used) != m_used) m_failed = true;
        m_used = 0;
        return !m_failed;
    }

private:
    Output* m_next;
    std::unique_ptr<u8[]> m_block;
    u32 m_used = 0;
    bool m_failed = false;
};

// Hands the compressed bytes to an Output.
class OutputWriter : public ZeeOutput {
public:
    explicit OutputWriter(Output& out) : m_out(out) {}
    bool writeCompressed(const u8* data, u32 n) override { return m_out.write(data, 1, n) == n; }

private:
    Output& m_out;
};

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
    // The member's sizes are 64-bit all the way: ISIZE is the size modulo 2^32 (RFC 1952), and
    // a source of 4 GiB or more is a member like any other.
    std::unique_ptr<ZeeStream> stream;
    std::unique_ptr<u8[]> block(new (std::nothrow) u8[kCompressInputSize]);
    try {
        stream = std::make_unique<ZeeStream>(6);
    } catch (const std::bad_alloc&) {
    }
    if (!stream || !block) {
        log.logError("Out of memory.");
        log.logError("Failed to deflate to output");
        return false;
    }
    if (monitor != nullptr) src->setProgressMonitor(monitor);
    OutputWriter writer(*out);
    ZipCRC crc;
    crc.resetRunningCrc();
    u64 size = 0;
    u32 emptyReads = 0;
    bool ok = true;
    const char* why = nullptr;
    while (ok) {
        u32 got = 0;
        if (!src->readBytes(block.get(), kCompressInputSize, &got)) {
            got = 0;
            if (!src->endOfStream()) {
                why = "Failed to read the data to compress";
                ok = false;
                break;
            }
        }
        if (got > kCompressInputSize) got = kCompressInputSize;
        if (got > 0) {
            emptyReads = 0;
            crc.addToRunningCrc(block.get(), got);
            size += got;
            if (!stream->compressChunk(block.get(), got, false, writer)) {
                why = "Failed to write the compressed data";
                ok = false;
            }
        } else if (!src->endOfStream() && ++emptyReads >= kMaxEmptyReads) {
            why = "Failed to read the data to compress";
            ok = false;
        }
        if (monitor != nullptr && monitor->isAborted()) {
            why = "The operation was aborted";
            ok = false;
        }
        if (got == 0 && src->endOfStream()) break;
    }
    if (ok && !stream->compressChunk(nullptr, 0, true, writer)) {
        why = "Failed to write the compressed data";
        ok = false;
    }
    if (monitor != nullptr) src->setProgressMonitor(nullptr);
    if (!ok) {
        if (why != nullptr) log.logError(why);
        log.logError("Failed to deflate to output");
        return false;
    }
    u8 trailer[kTrailerSize];
    putLe32(trailer, crc.getRunningCrc());
    putLe32(trailer + 4, u32(size));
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
    if (out == nullptr) {
        log.logError("No output for the gzip data");
        return false;
    }
    BatchedOutput batched(out);
    if (!readMemberData(src, &batched, monitor, log) ||
        !readFollowingMembers(src, &batched, monitor, log))
        return false;
    if (!batched.flush()) {
        log.logError("Failed to write the inflated data");
        return false;
    }
    return true;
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
    // Bytes whose trailer turned out wrong are not handed out.
    if (readBody(src, &o, nullptr, lg)) return true;
    out.clear();
    return false;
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
