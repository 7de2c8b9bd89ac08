#pragma once
// Data that is either held in memory or left in a file of any size and read on demand. Users ask
// MemoryData for a pointer to a byte range or for the next 4-byte record signature; in file mode it
// answers through a one-range window, so a whole file is never loaded. A pointer it hands out is
// valid until the next request.
//
// FileAccess does the positioned reads and signature scans on the open file, MemoryDataPool keeps
// one MemoryData per file name, and MemDataObjSource streams a range of a MemoryData as a
// DataSource.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/foundation/MallocBlock.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;

// Positioned reads and signature scans on one file opened for reading.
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

class MemoryData : public VarnockObject {
public:
    MemoryData();
    // Frees an owned block and closes the file.
    ~MemoryData() override;
    MemoryData(const MemoryData&) = delete;
    MemoryData& operator=(const MemoryData&) = delete;

    // Memory mode over the block, replacing the content. While ownsMemory is true (as it is from
    // construction) the block is malloc'ed memory that this object frees; lenders clear the flag
    // with setOwnsMemory(false), before or after. The flag is never set again by this call.
    void setMemory(const u8* block, u32 size);
    void setOwnsMemory(bool owns) { m_data.get_deleter().owns = owns; }
    // Opens the file for reading and switches to file mode; false (logged) when it cannot be
    // opened.
    bool setFile(const char* utf8Path, LogBase* log);
    // The path passed to setFile.
    const char* getFilename() const { return m_filename.getString(); }
    bool isFileMode() const { return m_fileMode; }
    // Memory mode: the block's size.
    u32 getSize() const { return m_size; }
    // The number of bytes the data holds in either mode (in file mode the file's present size);
    // false when the file's size cannot be read.
    bool getDataSize(u64* size);

    // Closes the file, frees an owned block, empties the window; back to an empty memory mode, no
    // longer owning memory.
    void clear();

    // Pointer to length bytes at offset, or null when they are not all inside the data.
    const u8* getMemData(u32 offset, u32 length);
    // Pointer to up to maxLength bytes at offset; *got = how many. Null with *got = 0 at or past
    // the end of the data, or when the file cannot be read.
    const u8* getMemDataUpTo(u32 offset, u32 maxLength, u32* got);
    // Pointer to the 4 bytes of the next place, from *position on, where they read as a
    // little-endian u32 equal signature (or either of the two); *position is then their offset.
    // Null when absent.
    const u8* findSignature(u32* position, u32 signature);
    const u8* findSignature2(u32* position, u32 signature1, u32 signature2);

private:
    // Closes the file, frees an owned block and empties the window; the ownership flag stays.
    void releaseContent();
    const u8* findInMemory(u32* position, u32 signature1, u32 signature2);

    bool m_fileMode = false;
    // The memory block; its deleter's flag says whether this object frees it (setOwnsMemory).
    MaybeOwnedBlock<u8> m_data;
    u32 m_size = 0;
    u32 m_windowOffset = 0;
    u32 m_windowLength = 0;
    DataBuffer m_window;
    StringBuffer m_filename;
    FileAccess m_file;
};

// One MemoryData per file name, owned by the pool.
class MemoryDataPool {
public:
    MemoryDataPool();
    // Deletes every item.
    virtual ~MemoryDataPool();
    MemoryDataPool(const MemoryDataPool&) = delete;
    MemoryDataPool& operator=(const MemoryDataPool&) = delete;

    // The item whose file name equals utf8Path byte for byte; else a new item in file mode over
    // that file, added to the pool. Null (nothing added) when the file cannot be opened.
    MemoryData* getFileData(const char* utf8Path, LogBase* log);
    int getSize() const { return m_items.getSize(); }

private:
    OwnedPtrArray<MemoryData> m_items;
};

// Streams a range of a MemoryData. It neither counts bytes nor reports progress.
class MemDataObjSource : public DataSource {
public:
    MemDataObjSource();
    ~MemDataObjSource() override;

    // Streams length bytes of data from offset on (data not owned).
    void initSource(MemoryData* data, u32 offset, u32 length);

    // Copies up to min(remaining, max) bytes; false without a buffer or data, and when the data
    // has none of the bytes left to give.
    bool readBytes(u8* buffer, u32 max, u32* got) override;
    // True when the whole range has been handed out.
    bool endOfStream() const override { return m_remaining == 0; }

private:
    MemoryData* m_data = nullptr;
    u32 m_start = 0;
    u32 m_remaining = 0;
    u32 m_offset = 0;
};

} // namespace varnock
