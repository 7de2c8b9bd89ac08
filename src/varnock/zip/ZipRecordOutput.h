#pragma once
// ZipRecordOutput: the archive output as the entry writers see it: an Output they write records
// into, and the running offset of the archive (the bytes written so far, counted from the start
// of the output file), which every write advances. Without Zip64 every offset and size must fit
// 32 bits: a write that would carry the archive past 4 GiB - 1 is refused with a log text before
// anything is written, and a write the output takes only in part fails with a log text too.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;
class Output;
struct ZipCentralRecord;
struct ZipLocalHeader;

class ZipRecordOutput {
public:
    // Writes through out; offset is the caller's running offset, advanced in place.
    ZipRecordOutput(Output& out, u32& offset, LogBase* log);

    // Writes n bytes at the output's position and advances the offset (by what the output took,
    // also when it took less and the write fails).
    bool write(const void* data, u32 n);
    bool writeLocalHeader(const ZipLocalHeader& header);
    bool writeCentralRecord(const ZipCentralRecord& record);
    // A whole central entry: the record, the name, the WinZip AES field when there is one (null:
    // none) and the comment.
    bool writeCentralEntry(const ZipCentralRecord& record, const DataBuffer& name,
                           const u8* aesField, const char* comment, u32 commentLength);
    // The placeholder of the library's own encryption record: 20 zero bytes, whose position goes
    // to *position.
    bool reserveOwnRecord(u32* position);
    // Advances the offset by n bytes that another writer (the data pipeline) put into the output.
    bool account(u64 n);
    // Whether n more bytes still fit the format's 32-bit offsets.
    bool fits(u64 n) const;

    // The output's position.
    u32 position();
    // Overwrites bytes at an earlier position (a header whose CRC and sizes are now known), then
    // moves back to the end; the offset is unchanged.
    bool rewriteAt(u32 position, const void* data, u32 n);
    bool rewriteLocalHeader(u32 position, const ZipLocalHeader& header);
    // The library's own encryption record into its placeholder.
    bool rewriteOwnRecord(u32 position, u32 kind, u32 keyBits);

    u32 offset() const { return m_offset; }

private:
    bool refuseTooLarge() const;

    Output& m_out;
    u32& m_offset;
    LogBase* m_log;
};

} // namespace varnock
