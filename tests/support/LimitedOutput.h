#pragma once
// An output that accepts at most a fixed number of bytes in all and counts its write calls, for
// tests of what a writer does when its output fills up.

#include <varnock/foundation/Output.h>
#include <varnock/platform/Types.h>

namespace varnock_test {

class LimitedOutput : public varnock::Output {
public:
    explicit LimitedOutput(varnock::u32 room) : m_room(room) {}
    varnock::u32 write(const void*, varnock::u32 itemSize, varnock::u32 count) override
    {
        varnock::u32 n = itemSize * count;
        if (n > m_room) n = m_room;
        m_room -= n;
        ++calls;
        return n;
    }
    int calls = 0;

private:
    varnock::u32 m_room;
};

} // namespace varnock_test
