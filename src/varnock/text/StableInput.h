#pragma once
// Input that lies inside the output buffer's own block would move, or be freed, when the output
// grows while the input is still being read. Every public conversion entry point therefore reads
// such input from a copy; input anywhere else is read in place.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <vector>

namespace varnock {

class StableInput {
public:
    // Points data at a private copy when it lies inside out's block.
    StableInput(const DataBuffer& out, const u8*& data, u32 n)
    {
        if (data && n && out.pointsIntoBlock(data)) {
            m_copy.assign(data, data + n);
            data = m_copy.data();
        }
    }
    StableInput(const StableInput&) = delete;
    StableInput& operator=(const StableInput&) = delete;

private:
    std::vector<u8> m_copy;
};

} // namespace varnock
