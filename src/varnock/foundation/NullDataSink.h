#pragma once
// NullDataSink: a DataSink that counts and reports what it is given and keeps nothing.

#include <varnock/foundation/DataSink.h>
#include <varnock/platform/Types.h>

namespace varnock {

class NullDataSink : public DataSink {
public:
    NullDataSink();
    ~NullDataSink() override;

    bool writeBytes(const u8* data, u32 n) override;
    // Unlimited: kUnlimitedSpace, true.
    bool getFreeSpace(u32* out) const override;
};

} // namespace varnock
