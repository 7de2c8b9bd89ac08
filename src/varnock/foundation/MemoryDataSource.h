#pragma once
// MemoryDataSource: a DataSource over a caller's memory block, neither copied nor freed.

#include <varnock/foundation/DataSource.h>
#include <varnock/platform/Types.h>

namespace varnock {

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
