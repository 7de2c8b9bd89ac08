#pragma once
// Output: the seekable write interface of the archive and compression writers. OutputFile writes
// a file (through an open descriptor or a standard-library stream), OutputDataBuffer writes into
// a DataBuffer. Positions and sizes are u32; a write that would carry the position past that
// range writes nothing.

#include <varnock/platform/Types.h>

#include <cstdio>

namespace varnock {

class DataBuffer;
class LogBase;

class Output {
public:
    Output();
    virtual ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Moves to the end of what was written; the base does nothing and returns true.
    virtual bool seekEnd();
    // Moves to position from the start; the base does nothing and returns true.
    virtual bool seekTo(u32 position);
    // The current position; the base returns 0.
    virtual u32 tell();
    // Writes itemSize x count bytes at the position; returns what the implementation counts as
    // written (the base writes nothing and returns 0).
    virtual u32 write(const void* data, u32 itemSize, u32 count);
};

class OutputFile : public Output {
public:
    static constexpr int kNoHandle = -1;

    // Writes through handle (not owned). appending: the position starts at the file's current
    // size and the file pointer is moved to the end.
    OutputFile(int handle, bool appending);
    // Writes through handle (not owned) from position 0.
    explicit OutputFile(int handle);
    // Writes through the stream, which is never closed by this object.
    explicit OutputFile(std::FILE* stream);
    // Closes an owned handle.
    ~OutputFile() override;

    // A new output owning a handle on the file at utf8Path, created or truncated, position 0;
    // null (the failure logged) when the file cannot be created.
    static OutputFile* createOutputFile(const char* utf8Path, LogBase* log);
    // A handle on the file created or truncated for writing; *ok tells success.
    static int openForWrite(const char* utf8Path, bool* ok, LogBase* log);
    // A handle on the file opened (or created) for reading and writing, the file pointer at its
    // end; *ok tells success.
    static int openForAppend(const char* utf8Path, bool* ok, LogBase* log);

    // Moves to the end of the file; the position (and the size, when it was less) becomes the
    // file's own size, so that tell() agrees with where the next write lands. False without a
    // stream or handle, when the move fails, or when the end lies past the u32 positions (the
    // position is then unchanged).
    bool seekEnd() override;
    // Moves to pos from the start; false without a stream or handle, or when the move fails.
    bool seekTo(u32 pos) override;
    // The stream's position, else the position (0 without a handle).
    u32 tell() override;
    // 0 for null data or a zero size. Through a stream: the whole items written. Through a
    // handle: the bytes written; the position advances and the size follows it.
    u32 write(const void* data, u32 itemSize, u32 count) override;

    // The file's size as known to this object.
    u32 getSize() const { return m_size; }

private:
    bool m_ownsHandle = false;
    int m_handle = kNoHandle;
    u32 m_size = 0;
    u32 m_position = 0;
    std::FILE* m_stream = nullptr;
};

// Writes into a DataBuffer (not owned), overwriting bytes inside it and appending at its end.
class OutputDataBuffer : public Output {
public:
    // The position starts at the buffer's current size, so writing appends.
    explicit OutputDataBuffer(DataBuffer* buffer);
    explicit OutputDataBuffer(DataBuffer& buffer);
    ~OutputDataBuffer() override;

    // position = the buffer's size; false without a buffer.
    bool seekEnd() override;
    // position = pos; a position past the data raises the buffer's capacity to pos (its size is
    // unchanged). False without a buffer.
    bool seekTo(u32 pos) override;
    // The position (0 without a buffer).
    u32 tell() override;
    // Bytes written: 0 for null data, a zero size, no buffer, or a result past the u32 range.
    // Bytes land at the position; a position past the data is first reached with zero bytes.
    u32 write(const void* data, u32 itemSize, u32 count) override;

private:
    DataBuffer* m_buffer;
    u32 m_position = 0;
};

} // namespace varnock
