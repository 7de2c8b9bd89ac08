#pragma once
// OutputDataBuffer: an Output that writes into a DataBuffer (not owned), overwriting bytes inside
// it and appending at its end.

#include <varnock/foundation/Output.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;

class OutputDataBuffer : public Output {
public:
    // The position starts at the buffer's current size, so writing appends.
    explicit OutputDataBuffer(DataBuffer* buffer);
    explicit OutputDataBuffer(DataBuffer& buffer);
    ~OutputDataBuffer() override;

    // position = the buffer's size; false without a buffer.
    bool seekEnd() override;
    // position = pos; a position past the data raises the buffer's capacity to pos (its size is
    // unchanged). False without a buffer or past the u32 sizes of a DataBuffer.
    bool seekTo(u64 pos) override;
    // The position (0 without a buffer).
    u64 tell() override;
    // Bytes written: 0 for null data, a zero size, no buffer, or a result past the u32 range.
    // Bytes land at the position; a position past the data is first reached with zero bytes.
    u32 write(const void* data, u32 itemSize, u32 count) override;

private:
    DataBuffer* m_buffer;
    u32 m_position = 0;
};

} // namespace varnock
