#pragma once
// A progress event that asks the running operation to stop once it reaches a given percent.

#include <varnock/foundation/ProgressEvent.h>
#include <varnock/platform/Types.h>

namespace varnock_test {

class AbortAtPercent : public varnock::ProgressEvent {
public:
    explicit AbortAtPercent(varnock::s32 percent) : m_percent(percent) {}
    void percentDone(varnock::s32 percent, bool* abort) override
    {
        if (percent >= m_percent) *abort = true;
    }

private:
    varnock::s32 m_percent;
};

} // namespace varnock_test
