#pragma once
// A PKCS#7 message opened for decoding by the message services of this layer, for the
// certificates it carries (a certs-only bag, a signed or a signed-and-enveloped message).
// Standing where a Windows program opened a message to decode with the system's services.
//
// The message is decoded from the whole buffer at once; the bytes must be one DER ContentInfo
// (trailing bytes after it are not part of it). Failures set the calling thread's last error to
// a code of platform/CryptoErrors.h.

#include <varnock/platform/Types.h>

#include <memory>
#include <vector>

struct pkcs7_st;

namespace varnock {

class Pkcs7Message {
public:
    Pkcs7Message();
    ~Pkcs7Message();
    Pkcs7Message(const Pkcs7Message&) = delete;
    Pkcs7Message& operator=(const Pkcs7Message&) = delete;

    // Decodes the message, replacing one decoded before. False (kBadEncoding) when the bytes are
    // not a PKCS#7 message.
    bool decode(const u8* der, size_t size);
    bool isOpen() const { return m_message != nullptr; }

    // Number of certificates the message carries; 0 for a message of another type or none open.
    int certificateCount() const;
    // The DER bytes of the certificate at index; false (kNotFound) outside the range.
    bool certificateDer(int index, std::vector<u8>* out) const;

private:
    // Frees the decoded message (defined where OpenSSL is seen).
    struct Pkcs7Release {
        void operator()(pkcs7_st* message) const noexcept;
    };

    std::unique_ptr<pkcs7_st, Pkcs7Release> m_message;
};

} // namespace varnock
