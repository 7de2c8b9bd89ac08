#pragma once
// CryptoMsg: a PKCS#7 message opened only to list the certificates it carries (a certs-only bag,
// a signed or a signed-and-enveloped message), over platform/Pkcs7Message.h.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class Certificate;
class LogBase;
class Pkcs7Message;

class CryptoMsg {
public:
    CryptoMsg();
    virtual ~CryptoMsg();
    CryptoMsg(const CryptoMsg&) = delete;
    CryptoMsg& operator=(const CryptoMsg&) = delete;

    // Closes the message that is open, keeps a copy of the bytes and decodes them as a message.
    // Failures: "Failed to obtain CSP context"; "CryptMsgUpdate: " and the reason with the pair
    // "method" when the bytes are not a message (none is open then).
    bool setMessage(const u8* data, u32 size, LogBase* log);
    // The number of certificates the message carries; 0 when none is open.
    int getNumCerts() const;
    // A new certificate (the caller owns it) for the index-th certificate, or null:
    // "Failed to get certificate from msg (1)" outside the range, "(2)" when its bytes cannot be
    // had, "createFromBinary: " and the reason when they are not a certificate.
    std::unique_ptr<Certificate> getCertificate(int index, LogBase* log);

private:
    DataBuffer m_data;
    std::unique_ptr<Pkcs7Message> m_message;
};

} // namespace varnock
