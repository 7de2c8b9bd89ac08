#pragma once
// A DataSource of n zero bytes made as they are read, for tests of inputs larger than memory or
// disk should hold (n may pass 4 GiB).

#include <varnock/foundation/DataSource.h>
#include <varnock/platform/Types.h>

#include <cstring>

namespace varnock_test {

class ZeroSource : public varnock::DataSource {
public:
    explicit ZeroSource(varnock::u64 n) : m_left(n) {}
    bool readBytes(varnock::u8* buffer, varnock::u32 max, varnock::u32* got) override
    {
        *got = 0;
        if (buffer == nullptr || max == 0) return false;
        const varnock::u32 n = m_left < max ? varnock::u32(m_left) : max;
        std::memset(buffer, 0, n);
        m_left -= n;
        m_handedOut += n;
        *got = n;
        return true;
    }
    bool endOfStream() const override { return m_left == 0; }
    // Bytes handed out so far (64-bit, unlike the base's count).
    varnock::u64 handedOut() const { return m_handedOut; }

private:
    varnock::u64 m_left;
    varnock::u64 m_handedOut = 0;
};

} // namespace varnock_test
