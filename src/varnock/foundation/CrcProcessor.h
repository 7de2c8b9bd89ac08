#pragma once
// CrcProcessor: a pipeline stage that passes its input on unchanged and computes its CRC-32.

#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/Types.h>

namespace varnock {

class CrcProcessor : public DataProcessor {
public:
    CrcProcessor();
    ~CrcProcessor() override;

    // Bytes taken in (from the source or the ring).
    u32 getNumBytesWritten() const override;
    // Ring bytes plus chunk bytes not yet delivered.
    u32 getNumPending() const override;
    const char* getClassName() const override;
    // Counters 0, CRC restarted.
    void beginProcessing() override;
    // The CRC of everything taken in becomes getCrc().
    void endProcessing() override;
    int processStep() override;

    // The CRC-32 of the input, valid after endProcessing.
    u32 getCrc() const { return m_crc; }
    u32 getBytesIn() const { return m_bytesIn; }
    u32 getBytesOut() const { return m_bytesOut; }

private:
    u32 m_crc = 0;
    ZipCRC m_runningCrc;
};

} // namespace varnock
