/*
 * Appends Zip records to an output while keeping the caller's 32-bit archive offset in step with
 * it. Appended records go through write, which checks the room left, writes and advances the
 * offset; the header methods serialize into a stack buffer first. Rewrites take another path: they
 * seek back, overwrite bytes already counted and return to the end. A record to be filled in later
 * therefore needs its position taken before it is written.
 */
#include <varnock/zip/ZipRecordOutput.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/Output.h>
#include <varnock/zip/ZipFormat.h>

namespace varnock {

ZipRecordOutput::ZipRecordOutput(Output& out, u32& offset, LogBase* log)
    : m_out(out), m_offset(offset), m_log(log)
{
}

bool ZipRecordOutput::fits(u64 n) const
{
    // Subtracting from the limit cannot wrap, while adding a huge n to the offset could. At offset
    // 0xFFFFFFF0, 15 more bytes fit and 16 do not.
    return n <= u64(zipformat::kMax32) - m_offset;
}

bool ZipRecordOutput::refuseTooLarge() const
{
    if (m_log) m_log->logError("The archive would reach 4 GiB, which needs Zip64 (not supported)");
    return false;
}

bool ZipRecordOutput::write(const void* data, u32 n)
{
    // An empty piece, such as an absent comment, succeeds without touching the output, so data may
    // be null here.
    if (n == 0) return true;
    if (!fits(n)) return refuseTooLarge();
    const u32 written = m_out.write(data, 1, n);
    // What reached the output counts, so that the offset stays true to it.
    m_offset += written < n ? written : n;
    if (written != n) {
        if (m_log) m_log->logError("Failed to write to the Zip output");
        return false;
    }
    return true;
}

bool ZipRecordOutput::writeLocalHeader(const ZipLocalHeader& header)
{
    u8 bytes[ZipLocalHeader::kSize];
    header.write(bytes);
    return write(bytes, sizeof bytes);
}

bool ZipRecordOutput::writeCentralRecord(const ZipCentralRecord& record)
{
    u8 bytes[ZipCentralRecord::kSize];
    record.write(bytes);
    return write(bytes, sizeof bytes);
}

bool ZipRecordOutput::writeCentralEntry(const ZipCentralRecord& record, const DataBuffer& name,
                                        const u8* aesField, const char* comment, u32 commentLength)
{
    // The chain stops at the first piece that fails; the pieces before it stay in the output and
    // in the offset.
    return writeCentralRecord(record) && write(name.getData2(), name.getSize()) &&
           (aesField == nullptr || write(aesField, zipformat::kAesFieldSize)) &&
           write(comment, commentLength);
}

bool ZipRecordOutput::reserveOwnRecord(u32* position)
{
    *position = this->position();
    // The zeros take exactly the record's size, so rewriteOwnRecord can fill it in without moving
    // the bytes behind it.
    const u8 placeholder[zipformat::kOwnRecordSize] = {};
    return write(placeholder, sizeof placeholder);
}

bool ZipRecordOutput::account(u64 n)
{
    // Tested before the cast below, which then loses nothing.
    if (!fits(n)) return refuseTooLarge();
    m_offset += u32(n);
    return true;
}

u32 ZipRecordOutput::position()
{
    // The archive stays below 4 GiB (fits), so its output's position does too.
    const u64 at = m_out.tell();
    // Clamped, not truncated: 4 GiB + 10 would otherwise come back as 10, a place inside an
    // earlier record.
    return at <= zipformat::kMax32 ? u32(at) : zipformat::kMax32;
}

bool ZipRecordOutput::rewriteAt(u32 position, const void* data, u32 n)
{
    // A failed seek skips the write, which would otherwise land wherever the output stands.
    if (!m_out.seekTo(position) || m_out.write(data, 1, n) != n) {
        m_out.seekEnd();
        if (m_log) m_log->logError("Failed to rewrite a header in the Zip output");
        return false;
    }
    if (!m_out.seekEnd()) {
        if (m_log) m_log->logError("Failed to move to the end of the Zip output");
        return false;
    }
    return true;
}

} // namespace varnock

namespace varnock {

bool ZipRecordOutput::rewriteLocalHeader(u32 position, const ZipLocalHeader& header)
{
    u8 bytes[ZipLocalHeader::kSize];
    header.write(bytes);
    // Only the fixed part is replaced. The name and extra field behind it stay, so the header must
    // state the same lengths as before.
    return rewriteAt(position, bytes, sizeof bytes);
}

bool ZipRecordOutput::rewriteOwnRecord(u32 position, u32 kind, u32 keyBits)
{
    u8 bytes[zipformat::kOwnRecordSize];
    zipformat::writeOwnEncryptionRecord(bytes, kind, keyBits);
    return rewriteAt(position, bytes, sizeof bytes);
}

} // namespace varnock
