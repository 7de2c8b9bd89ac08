#pragma once
// Sources of a byte stream: the base DataSource, a file source over an open descriptor and a
// memory source over a caller's block. Each source counts the bytes it hands out and, when given
// a progress monitor, reports them to it as they pass.
//
// A read that fails is a failure (false), never the end of the data: only a read that finds
// nothing more tells a file source that its file has ended.

#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class ProgressMonitor;

class DataSource {
public:
    DataSource();
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // Hands out up to max bytes into buffer and sets *got to their number. The base gives
    // *got = 0 and false.
    virtual bool readBytes(u8* buffer, u32 max, u32* got);
    // True when the source has nothing more to hand out. The base is always at its end.
    virtual bool endOfStream() const;
    // Advances past the next place where the 4 bytes read as a little-endian u32 equal
    // signature; *skipped = the bytes passed before it. The base gives *skipped = 0 and false.
    virtual bool skipToSignature(u32 signature, u32* skipped);

    // Another name for endOfStream.
    bool endOfData() const { return endOfStream(); }
    // readBytes of itemSize x count bytes: the number of bytes read when that succeeded, else 0
    // (also for negative sizes or a product beyond u32).
    int fread(void* buffer, int itemSize, int count);

    // The monitor that hears of every byte handed out (null: none); not owned.
    void setProgressMonitor(ProgressMonitor* monitor) { m_monitor = monitor; }
    ProgressMonitor* getProgressMonitor() const { return m_monitor; }
    // Bytes handed out so far.
    u32 getByteCount() const { return m_byteCount; }

protected:
    // Counts n handed-out bytes and reports them to the monitor. False (nothing counted) when the
    // count would pass the u32 range.
    bool countBytes(u32 n);

    u32 m_byteCount = 0;
    ProgressMonitor* m_monitor = nullptr;
};

// Reads an open file descriptor from its current position.
class FileDataSource : public DataSource {
public:
    static constexpr int kNoHandle = -1;
    // Bytes read per step of a signature scan.
    static constexpr u32 kScanChunk = 20000;

    FileDataSource();
    // Closes an owned handle.
    ~FileDataSource() override;

    // Reads handle without owning it; takeHandle reads it and owns it. Either first closes a
    // previously owned handle that differs from the new one.
    void setHandle(int handle);
    void takeHandle(int handle);
    // setHandle or takeHandle as owned says.
    void setHandle(int handle, bool owned);
    int getHandle() const { return m_handle; }

    // A new source that owns a handle opened for reading on the file at utf8Path; null (the open
    // failure logged) when it cannot be opened.
    static FileDataSource* createFromFile(const char* utf8Path, LogBase* log);

    // *got = 0; false for a null buffer or max 0; true with nothing when no handle is attached.
    // A read that finds the end of the file is the end of the stream: an owned handle is closed,
    // the source lets go of the handle and the result is true with *got = 0. A read that fails
    // gives false and keeps the handle.
    bool readBytes(u8* buffer, u32 max, u32* got) override;
    // True when no handle is attached (the end was read, or nothing was ever opened).
    bool endOfStream() const override;
    // Scans the file from its current position, kScanChunk bytes at a time; on success the file
    // position is just past the signature. On failure the position is wherever reading left it.
    bool skipToSignature(u32 signature, u32* skipped) override;

private:
    // Closes the handle when owned; no handle afterwards.
    void dropHandle();

    bool m_ownsHandle = false;
    int m_handle = kNoHandle;
};

// Reads a caller's memory block (neither copied nor freed).
class MemoryDataSource : public DataSource {
public:
    MemoryDataSource();
    ~MemoryDataSource() override;

    // Sets the block and rewinds.
    void initSource(const u8* data, u32 size);

    // Copies up to max bytes from the position. At the end the result is false with *got = 0.
    // A request for the whole block into the block itself, before anything was read, counts the
    // block as read without copying.
    bool readBytes(u8* buffer, u32 max, u32* got) override;
    bool endOfStream() const override { return m_position >= m_size; }
    // Finds the signature from the position and moves past it. When it is absent the result is
    // false and the position is past the last place tried.
    bool skipToSignature(u32 signature, u32* skipped) override;

    u32 getPosition() const { return m_position; }

private:
    const u8* m_data = nullptr;
    u32 m_size = 0;
    u32 m_position = 0;
};

} // namespace varnock
