#pragma once
// MemDataObjSource: a DataSource over a range of a MemoryData, in memory or in a file. It neither
// counts bytes nor reports progress.

#include <varnock/foundation/DataSource.h>
#include <varnock/platform/Types.h>

namespace varnock {

class MemoryData;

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
