#pragma once
// WinZipAesOutput: an Output that encrypts what is written to it in the WinZip AES entry layout
// and passes it on to another Output: begin() writes the salt and the password verifier, every
// write is encrypted (counter mode, then into the authentication code), finish() writes the
// 10-byte authentication code. The salt comes from the secure generator, fresh for every entry.
//
// A short write of the next output fails the write and every later one; the position operations
// are refused (the layout is written once, front to back).

#include <varnock/foundation/Output.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/WinZipAesContext.h>

#include <memory>

namespace varnock {

class LogBase;
class StringBuffer;

class WinZipAesOutput : public Output {
public:
    // Bytes encrypted per write to the next output.
    static constexpr u32 kWorkSize = 64 * 1024;

    explicit WinZipAesOutput(Output* next);
    // Wipes the key material.
    ~WinZipAesOutput() override;

    // Derives the keys for a fresh salt and writes salt and verifier. False, with the reason
    // logged, for an empty password ("A password is needed for WinZip AES encryption"), a
    // password the scheme cannot take ("WinZip AES encrypt initialization failed"), a salt the
    // secure generator refuses, or a failed write.
    bool begin(const StringBuffer& password, int strength, LogBase* log);
    // Encrypts and passes on itemSize x count bytes; returns the bytes taken (all of them, or 0
    // once a write of the next output fell short or before begin).
    u32 write(const void* data, u32 itemSize, u32 count) override;
    // Writes the authentication code; false when it or an earlier write fell short.
    bool finish();

    bool seekEnd() override { return false; }
    bool seekTo(u64) override { return false; }

    // Plaintext bytes taken, and bytes written to the next output (overhead included).
    u64 getBytesIn() const { return m_bytesIn; }
    u64 getBytesOut() const { return m_bytesOut; }
    bool failed() const { return m_failed; }

private:
    bool pass(const u8* data, u32 n);

    Output* m_next;
    WinZipAesContext m_ctx;
    std::unique_ptr<u8[]> m_work;
    bool m_begun = false;
    bool m_failed = false;
    u64 m_bytesIn = 0;
    u64 m_bytesOut = 0;
};

} // namespace varnock
