#pragma once
// Data that is either held in memory or left in a file of any size and read on demand. Users ask
// MemoryData for a pointer to a byte range or for the next 4-byte record signature; in file mode it
// answers through a one-range window (FileAccess does the reads), so a whole file is never
// loaded. A pointer it hands out is valid until the next request.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileAccess.h>
#include <varnock/foundation/MallocBlock.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;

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

} // namespace varnock
