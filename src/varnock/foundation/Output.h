#pragma once
// Output: the seekable write interface of the archive and compression writers (OutputFile writes
// a file, OutputDataBuffer a DataBuffer). Positions are u64, so a file output reaches past 4 GiB;
// an output that cannot hold a position (a DataBuffer holds u32 sizes) refuses it. One write
// takes at most a u32 count of bytes.

#include <varnock/platform/Types.h>

namespace varnock {

class Output {
public:
    Output();
    virtual ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Moves to the end of what was written; the base does nothing and returns true.
    virtual bool seekEnd();
    // Moves to position from the start; the base does nothing and returns true.
    virtual bool seekTo(u64 position);
    // The current position; the base returns 0.
    virtual u64 tell();
    // Writes itemSize x count bytes at the position; returns what the implementation counts as
    // written (the base writes nothing and returns 0).
    virtual u32 write(const void* data, u32 itemSize, u32 count);
};

} // namespace varnock
