#pragma once
// FileDataSource: a DataSource that reads an open file descriptor from its current position. A
// read that fails is a failure (false), never the end of the data: only a read that finds nothing
// more tells the source that its file has ended.

#include <varnock/foundation/DataSource.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;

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

} // namespace varnock
