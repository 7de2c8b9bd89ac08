#pragma once
// WinZipAesDecryptProcessor: a pipeline stage that decrypts WinZip AES entry data (salt, password
// verifier, encrypted bytes, 10-byte authentication code) as it streams through.
//
// The stage reads the salt and the verifier first and refuses to go on when the verifier does
// not match the password. It then holds back the last 10 bytes it has seen, because the end of
// the data is known only when the input ends: those are the stored authentication code, which
// the stage compares with the one it computed before it marks its sink finished. A mismatch fails
// the step, so the run that carries the stage fails; the bytes delivered before were decrypted but
// are unauthenticated, and the caller discards them.
//
// Like every stage it does not log: the failure() says what went wrong, for the caller's log.

#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/WinZipAesContext.h>

#include <memory>

namespace varnock {

class WinZipAesDecryptProcessor : public DataProcessor {
public:
    enum class Failure : u8 {
        None,
        // The input ended inside the salt, or inside the verifier.
        ShortSalt,
        ShortVerifier,
        // The password is longer than the scheme allows.
        InitFailed,
        // The verifier derived from the password differs from the stored one.
        BadPassword,
        // The authentication code differs, or the input held no room for one.
        BadMac,
        // The source could not be read or the sink refused bytes.
        StreamFailed,
    };

    // Bytes decrypted per delivery.
    static constexpr u32 kOutputBlockSize = 64 * 1024;

    // strength 1, 2 or 3; the password's bytes are used as they are.
    WinZipAesDecryptProcessor(const StringBuffer& password, int strength);
    // Wipes the key material and the password.
    ~WinZipAesDecryptProcessor() override;

    u32 getNumBytesWritten() const override;
    // Ring and chunk bytes, decrypted bytes not yet delivered, and 1 until the code was checked.
    u32 getNumPending() const override;
    const char* getClassName() const override;
    void beginProcessing() override;
    int processStep() override;

    Failure failure() const { return m_failure; }
    // Plaintext bytes delivered.
    u32 getBytesOut() const { return m_bytesOut; }
    // True once the authentication code matched.
    bool verified() const { return m_verified; }

private:
    int fail(Failure f);
    // Takes salt and verifier bytes from the chunk; 0, or -1 when the verifier is wrong.
    int readHeader();
    // Moves chunk bytes into the output block, keeping the last 10 of the stream held back.
    void takeData();
    // Compares the held-back bytes with the computed code.
    int checkMac();
    int deliver();

    StringBuffer m_password;
    int m_strength;
    WinZipAesContext m_ctx;
    u8 m_header[winzipaes::kMaxSaltSize + winzipaes::kVerifierSize];
    u32 m_headerHave = 0;
    bool m_headerDone = false;
    u8 m_tail[winzipaes::kMacSize];
    u32 m_tailHave = 0;
    std::unique_ptr<u8[]> m_out;
    u32 m_outPending = 0;
    u32 m_outDelivered = 0;
    bool m_verified = false;
    Failure m_failure = Failure::None;
};

} // namespace varnock
