#pragma once
// PwdProtectOutput: an Output that applies traditional Zip encryption to what is written to it
// and passes it on: begin() writes the 12-byte encryption header made from the password and the
// check value (the CRC-32 of the entry's uncompressed data), every later write is encrypted with
// the keys that continue from the header. For the routes that copy an entry's bytes (stored data,
// or compressed data copied as it is); the deflate stage encrypts its own output.

#include <varnock/foundation/Output.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/PwdProtect.h>

#include <memory>

namespace varnock {

class PwdProtectOutput : public Output {
public:
    static constexpr u32 kWorkSize = 64 * 1024;

    explicit PwdProtectOutput(Output* next);
    ~PwdProtectOutput() override;

    // Writes the header; false without a password, when the secure generator refuses the random
    // header bytes, or when the write falls short.
    bool begin(const char* password, u32 check);
    // Encrypts and passes on; the bytes taken (0 before begin or after a short write).
    u32 write(const void* data, u32 itemSize, u32 count) override;
    bool seekEnd() override { return false; }
    bool seekTo(u64) override { return false; }

    // Bytes written to the next output, header included.
    u64 getBytesOut() const { return m_bytesOut; }
    bool failed() const { return m_failed; }

private:
    Output* m_next;
    PwdProtect m_cipher;
    std::unique_ptr<u8[]> m_work;
    bool m_begun = false;
    bool m_failed = false;
    u64 m_bytesOut = 0;
};

} // namespace varnock
