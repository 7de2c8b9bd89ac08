#pragma once
// FileDataSink: a DataSink that writes into an Output (not owned), a file or a buffer. A short
// write marks the sink failed and detaches it, so every later write fails at once; the user of
// the sink tests writeFailed() afterwards.

#include <varnock/foundation/DataSink.h>
#include <varnock/platform/Types.h>

namespace varnock {

class Output;

class FileDataSink : public DataSink {
public:
    FileDataSink();
    ~FileDataSink() override;

    void setOutput(Output* output) { m_output = output; }
    bool writeFailed() const { return m_writeFailed; }

    // False without an output or for null data with n > 0; true for n = 0.
    bool writeBytes(const u8* data, u32 n) override;
    // Unlimited: kUnlimitedSpace, true.
    bool getFreeSpace(u32* out) const override;

private:
    Output* m_output = nullptr;
    bool m_writeFailed = false;
};

} // namespace varnock
