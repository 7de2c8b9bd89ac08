#pragma once
// FileAccess: positioned reads and signature scans on one file opened for reading, the file side
// of MemoryData.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;

class FileAccess {
public:
    static constexpr int kNoHandle = -1;
    // Bytes read per step of a signature scan.
    static constexpr u32 kScanChunk = 20000;

    FileAccess();
    // Closes the file.
    virtual ~FileAccess();
    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    // Opens an existing file for reading (closing any open one first); false for a null or empty
    // path and when the open fails (logged by the open).
    bool openForRead(const char* utf8Path, LogBase* log);
    // Closes the file; position 0.
    void close();
    bool isOpen() const { return m_handle != kNoHandle; }

    // Scans from *position for the 4 bytes that read as a little-endian u32 equal signature (or
    // either of the two); on success *position is their offset and window holds exactly them.
    bool findSignature(u32* position, u32 signature, DataBuffer& window);
    bool findSignature2(u32* position, u32 signature1, u32 signature2, DataBuffer& window);
    // Reads exactly length bytes at offset into window (replacing it); false when fewer are there,
    // when offset is at or past the end of the file, or when the read fails.
    bool readRange(u32 offset, u32 length, DataBuffer& window);
    // Reads up to maxLength bytes at offset into window (replacing it); true for any read that
    // succeeds, also a short one or none at the end of the file.
    bool readUpTo(u32 offset, u32 maxLength, DataBuffer& window);

    // The open file's present size; false when no file is open or it cannot be read.
    bool getFileSize(u64* size) const;

    // Where the next read starts as this object last set it.
    u32 getPosition() const { return m_position; }

private:
    bool scan(u32* position, u32 signature1, u32 signature2, DataBuffer& window);
    // exact: a range that starts at or past the end of the file fails.
    bool readInto(u32 offset, u32 maxLength, DataBuffer& window, u32* got, bool exact);

    int m_handle = kNoHandle;
    u32 m_position = 0;
};

} // namespace varnock
