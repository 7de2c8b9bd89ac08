#pragma once
// PushbackSource: a DataSource over another that reads it in blocks and lets the reader put bytes
// back. Small reads (a parser taking a header byte by byte) are served from the block, large ones
// go straight to the source once the block is empty, and bytes handed back with unread come out
// again before anything else (a decoder that read past the end of its stream returns the rest).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataSource.h>
#include <varnock/platform/Types.h>

namespace varnock {

class PushbackSource : public DataSource {
public:
    static constexpr u32 kBlockSize = 64 * 1024;

    // Reads from source (not owned).
    explicit PushbackSource(DataSource* source);
    ~PushbackSource() override;

    // Held bytes first, then the source. False when the source's read fails.
    bool readBytes(u8* buffer, u32 max, u32* got) override;
    // No held bytes and the source at its end.
    bool endOfStream() const override;

    // Puts n bytes back in front of what is still to be read. False when they would not fit a
    // buffer.
    bool unread(const u8* data, u32 n);
    // Reads exactly n bytes unless the data ends first; *got tells how many came. False when a
    // read fails.
    bool readFully(u8* buffer, u32 n, u32* got);
    // Reads one byte; false at the end or when a read fails (*failed tells which).
    bool readByte(u8* out, bool* failed);
    // The bytes that the next read would hand out, without taking them: the held bytes, the held
    // block refilled from the source when it is empty. *n = 0 at the end of the data. False when
    // the source's read fails. The pointer stays valid until the next call other than skip.
    bool peek(const u8** data, u32* n);
    // Takes n of the bytes that peek showed (n at most what it showed), as a read would; false
    // when the count of bytes read would pass its range.
    bool skip(u32 n);

private:
    // Refills the held block from the source when it is empty; false when the read fails.
    bool fill();

    DataSource* m_source;
    DataBuffer m_held;
    u32 m_pos = 0;
};

} // namespace varnock
