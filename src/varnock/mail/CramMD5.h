#pragma once
// CramMD5: the client's answer to a SASL CRAM-MD5 challenge (RFC 2195), for SMTP "AUTH CRAM-MD5"
// and IMAP "AUTHENTICATE CRAM-MD5". The protocol code Base64-decodes the server's challenge,
// asks for the response text here and Base64-encodes it for the server.
//
// The response is the user name, one blank and HMAC-MD5(key = password, message = challenge) in
// 32 lower-case hexadecimal digits (RFC 2104: a key longer than 64 bytes is first replaced by
// its MD5). Nothing is trimmed or case-changed, and no line end is added.
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class StringBuffer;

class CramMD5 {
public:
    CramMD5() = default;
    virtual ~CramMD5() = default;

    // Appends "user hexdigest" to out.
    static void computeResponse(const StringBuffer& user, const StringBuffer& password,
                                const DataBuffer& challenge, StringBuffer& out);
    // Appends the HMAC-MD5 of the challenge under the password, in hexadecimal.
    static void hmacHex(const DataBuffer& challenge, const StringBuffer& password,
                        StringBuffer& out);
    // Appends two lower-case hexadecimal digits per byte, high nibble first.
    static void toLowerHex(const u8* data, int n, StringBuffer& out);
};

} // namespace varnock
