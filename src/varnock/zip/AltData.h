#pragma once
// AltData: the bytes of an in-memory data entry, an entry made from bytes or from raw deflate
// data, or whose content the application appended to or replaced. It keeps the uncompressed bytes
// with the method and level to write them with, the entry's DOS date and time (taken from the
// clock once, when first needed), and what its last write produced (CRC, compressed size, where
// its local header went), and it writes the entry's local header with its data and, in the
// archive writer's second pass, its central directory record, which repeats those values: the
// central record must follow the local entry of the same archive.
//
// Compression and encryption go through the entry data pipeline. A write whose data run fails
// or comes out short fails the entry: the local header is never rewritten to claim data that
// did not reach the output, and the central record of a failed entry is refused.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class Output;
class ProgressMonitor;
class ZipCryptParams;

class AltData {
public:
    // Method 0, level 0, no bytes, no DOS time yet, marked modified.
    AltData();
    virtual ~AltData();
    AltData(const AltData&) = delete;
    AltData& operator=(const AltData&) = delete;

    // ---- The bytes
    u32 getDataSize() const { return m_data.getSize(); }
    const u8* getData() const { return m_data.getData2(); }
    // Replaces the bytes with a copy of data[0..len) (none for null data or len 0); marks the
    // entry modified. False, the old bytes kept, when the copy cannot be had.
    bool setData(const u8* data, u32 len);
    // Appends a copy of data[0..len) (nothing for null data or len 0); marks the entry modified.
    // False, the bytes unchanged, when the result would pass 4 GiB - 1 or memory runs out.
    bool appendData(const u8* data, u32 len);
    // Appends the bytes to out; false when out cannot take them.
    bool appendTo(DataBuffer& out) const;
    // Replaces the bytes with the inflated form of a raw deflate stream; compressedSize := len.
    // Nothing happens for null data or len 0. On failure "Failed to inflate data" is logged and
    // the bytes stay as they were.
    bool inflateFrom(const u8* compressed, u32 len, LogBase* log);

    // ---- Method, level and time
    u32 getMethod() const { return m_method; }
    u32 getLevel() const { return m_level; }
    // Sets both; marks the entry modified only when one of them changed.
    void setMethodAndLevel(u32 method, u32 level);
    bool isModified() const { return m_modified != 0; }
    // The entry's DOS date and time (local time), taken from the clock the first time they are
    // needed and kept afterwards.
    void getDosDateTime(u16* dosDate, u16* dosTime);
    // Takes the local time now into out (may be null) as a FILETIME that holds the local time as
    // it is, not UTC; when the entry holds no DOS date and time yet, they become that time.
    void setNowAsFileTime(FILETIME* out);
    // The entry's time as UTC: its held DOS date and time (taken now when there are none yet),
    // read as local time. Not the clock's local time: the entry model reports every kind of
    // entry in UTC (a mapped member's time, a file's last write) and compares it with files on
    // disk, so a data entry reporting the time now, as local time, would be judged by hours
    // off, and would change from one call to the next.
    void getFileTime(FILETIME* utc);

    // ---- What the last write produced
    u32 getCrc() const { return m_crc; }
    u32 getCompressedSize() const { return m_compressedSize; }
    u32 getLocalHeaderOffset() const { return m_localHeaderOffset; }

    // ---- Records
    // Writes the local header, the name, the extra field and the entry data at the output's
    // position (the output must be able to move back: a file or a memory buffer) and adds their
    // length to *position. Under any encryption of params the entry is deflated at level 6. The
    // name is converted from UTF-8 to codePage, or written as UTF-8 with flag bit 11 when
    // codePage does not hold it. False, with the reason logged, for a missing output or name, a
    // name too long for the format, an archive that would pass 4 GiB, or a data run that failed
    // or was short.
    bool writeLocalEntry(Output* out, u32* position, const char* utf8Name, u16 method, int level,
                         ProgressMonitor* pm, LogBase* log, const ZipCryptParams* params,
                         int codePage);
    // Writes the central directory record of the last successful local write, with the name, the
    // WinZip AES field when params asks for it and the comment (bytes as given, at most 65,535),
    // and adds their length to *position.
    bool writeCentralEntry(Output* out, u32* position, const char* utf8Name, const char* comment,
                           const ZipCryptParams* params, LogBase* log, int codePage);
    // Writes the bytes to a file at utf8Path (only its last component with discardPath), created
    // or replaced; the held size is consumed on pm whatever happens. False when the file cannot
    // be created or written whole.
    bool writeToFile(bool discardPath, const char* utf8Path, LogBase* log, ProgressMonitor* pm);

private:
    u32 m_method = 0;
    u32 m_level = 0;
    u32 m_modified = 1;
    bool m_hasDosTime = false;
    u16 m_dosDate = 0;
    u16 m_dosTime = 0;
    u32 m_crc = 0;
    u32 m_localHeaderOffset = 0;
    u16 m_internalAttributes = 0;
    u32 m_compressedSize = 0;
    // The local write that the central record describes succeeded.
    bool m_written = false;
    // The general-purpose flags and method the last local header carried.
    u16 m_writtenFlags = 0;
    u16 m_writtenMethod = 0;
    DataBuffer m_data;
};

} // namespace varnock
