#pragma once
// DeflateProcessor: a pipeline stage that compresses its input into a raw deflate stream and
// computes the CRC-32 of the uncompressed input. The compressor produces at most one output block
// (kOutputBlockSize bytes) per call and is called again only once that block has been delivered,
// so the stage holds a fixed amount of memory however long the stream is.
//
// Traditional Zip encryption of the output (passwordProtect set, encryption 0): before the first
// compressed byte the stage writes the 12-byte encryption header made from the password and
// headerCheck (the CRC-32 of the uncompressed data, which the caller learns beforehand), and every
// compressed byte after it is encrypted with the same keys. Without a password, or when the secure
// generator refuses the header's random bytes, the step fails: nothing is written in clear.

#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/PwdProtect.h>

#include <memory>

namespace varnock {

class ZeeStream;

class DeflateProcessor : public DataProcessor {
public:
    static constexpr u32 kOutputBlockSize = 25000;

    // A stage compressing at level (0 stored .. 9 best; other values act as 6).
    explicit DeflateProcessor(int level);
    ~DeflateProcessor() override;

    // Bytes taken in.
    u32 getNumBytesWritten() const override;
    // Ring bytes, chunk bytes not yet compressed, compressed bytes not yet delivered, and 1 until
    // the compressed stream is finished.
    u32 getNumPending() const override;
    const char* getClassName() const override;
    // A new compressor stream; counters and CRC reset. When its memory cannot be had there is
    // none, and every step fails.
    void beginProcessing() override;
    // The CRC of the input becomes getCrc().
    void endProcessing() override;
    int processStep() override;

    // CRC-32 of the uncompressed input, valid after endProcessing.
    u32 getCrc() const { return m_crc; }
    // Bytes delivered to the sink: the compressed stream and, with encryption, its header.
    u32 getBytesOut() const { return m_bytesOut; }
    u32 getBytesIn() const { return m_bytesIn; }
    int getLevel() const { return m_level; }

private:
    // Runs the compressor once over the chunk into the emptied output block.
    void compress(bool finish);
    // Delivers what the sink has room for; -1 when it refuses.
    int deliver();
    // With traditional encryption: writes the header before the first byte; 0 once it is out
    // (or none is due), 1 while the sink has no room for it, -1 when it cannot be made or written.
    int writeEncryptionHeader();
    bool encrypting() const { return passwordProtect != 0 && encryption == 0; }

    int m_level;
    std::unique_ptr<ZeeStream> m_stream;
    bool m_streamFinished = false;
    std::unique_ptr<u8[]> m_outBlock;
    u32 m_outPending = 0;
    u32 m_outDelivered = 0;
    u32 m_crc = 0;
    ZipCRC m_runningCrc;
    PwdProtect m_encryptor;
    bool m_headerWritten = false;
};

} // namespace varnock
