#pragma once
// ZipDecodeProcessor: a pipeline stage that passes its input on unchanged, or, given a
// decryptor, removes traditional Zip encryption from it. The decryptor's keys must already have
// gone over the entry's 12-byte header (PwdProtect::checkHeader does that), so the stage sees
// only the entry's data. Bytes are decrypted in place just before they are delivered, so the keys
// advance only over bytes the sink took.

#include <varnock/foundation/DataProcessor.h>
#include <varnock/platform/Types.h>

namespace varnock {

class PwdProtect;

class ZipDecodeProcessor : public DataProcessor {
public:
    ZipDecodeProcessor();
    ~ZipDecodeProcessor() override;

    // The decryptor (not owned); null copies the bytes as they are.
    void setDecryptor(PwdProtect* decryptor) { m_decryptor = decryptor; }

    // Bytes taken in.
    u32 getNumBytesWritten() const override;
    // Ring bytes plus chunk bytes not yet delivered.
    u32 getNumPending() const override;
    // "PassThruProcessor".
    const char* getClassName() const override;
    // Counters 0.
    void beginProcessing() override;
    int processStep() override;

    u32 getBytesIn() const { return m_bytesIn; }
    u32 getBytesOut() const { return m_bytesOut; }

private:
    PwdProtect* m_decryptor = nullptr;
};

} // namespace varnock
