#pragma once
// OutputFile: an Output that writes a file, through an open descriptor or a standard-library
// stream. Its position and size are 64-bit: an output of 4 GiB or more is written like any other
// (the size and position fields of the original interface were u32, which failed every write
// past 4 GiB).

#include <varnock/foundation/Output.h>
#include <varnock/platform/Types.h>

#include <cstdio>

namespace varnock {

class LogBase;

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
    // stream or handle, or when the move fails.
    bool seekEnd() override;
    // Moves to pos from the start; false without a stream or handle, or when the move fails.
    bool seekTo(u64 pos) override;
    // The stream's position, else the position (0 without a handle).
    u64 tell() override;
    // 0 for null data or a zero size. Through a stream: the whole items written. Through a
    // handle: the bytes written; the position advances and the size follows it.
    u32 write(const void* data, u32 itemSize, u32 count) override;

    // The file's size as known to this object.
    u64 getSize() const { return m_size; }

private:
    bool m_ownsHandle = false;
    int m_handle = kNoHandle;
    u64 m_size = 0;
    u64 m_position = 0;
    std::FILE* m_stream = nullptr;
};

} // namespace varnock
