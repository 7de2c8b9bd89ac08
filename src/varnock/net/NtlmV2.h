#pragma once
// The NTLMv2 computations: the response key, the responses to a server challenge, the session
// base key and the message integrity code. Only NTLMv2 exists here: the DES-based LM and NTLMv1
// responses are never computed, so they can never be sent.
//
//   ResponseKeyNT  = HMAC-MD5(MD4(UTF-16LE(password)), UTF-16LE(Uppercase(user) + domain))
//   temp           = 01 01 Z(6) time client-challenge Z(4) target-info Z(4)
//   NTProofStr     = HMAC-MD5(ResponseKeyNT, server-challenge + temp)
//   NT response    = NTProofStr + temp
//   LMv2 response  = HMAC-MD5(ResponseKeyNT, server-challenge + client-challenge) +
//   client-challenge SessionBaseKey = HMAC-MD5(ResponseKeyNT, NTProofStr) MIC            =
//   HMAC-MD5(exported session key, NEGOTIATE + CHALLENGE + AUTHENTICATE)
//
// Every output that is a secret (the response key, the session key) is the caller's to wipe.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

#include <cstddef>

namespace varnock {

class NtlmV2 {
public:
    static constexpr u32 KEY_SIZE = 16;
    static constexpr u32 BLOB_HEADER_SIZE = 28; // 01 01 Z(6) time client-challenge Z(4)

    // ResponseKeyNT from the UTF-16LE password, user (not yet upper-cased) and domain, each given
    // as bytes. The user's letters are upper-cased as the Unicode simple mapping does it.
    static void responseKeyNT(const u8* password, size_t passwordSize, const u8* user,
                              size_t userSize, const u8* domain, size_t domainSize,
                              u8 out[KEY_SIZE]);

    // The temp blob of the NT response for the given time (a FILETIME value), client challenge
    // and target information (the list as sent, with its MsvAvEOL). Replaces out.
    static bool clientBlob(u64 time, const u8 clientChallenge[8], const DataBuffer& targetInfo,
                           DataBuffer& out);

    // NT response (NTProofStr + blob) into ntResponse, replacing it, and the session base key.
    static bool ntResponse(const u8 key[KEY_SIZE], const u8 serverChallenge[8],
                           const DataBuffer& blob, DataBuffer& ntResponse,
                           u8 sessionBaseKey[KEY_SIZE]);

    // The 24-byte LMv2 response.
    static void lmResponse(const u8 key[KEY_SIZE], const u8 serverChallenge[8],
                           const u8 clientChallenge[8], u8 out[24]);

    // The MIC over the three messages.
    static void mic(const u8 exportedSessionKey[KEY_SIZE], const DataBuffer& negotiate,
                    const DataBuffer& challenge, const DataBuffer& authenticate, u8 out[KEY_SIZE]);

    // Upper-cases UTF-16LE text in place by the Unicode simple case mapping of the letters of
    // Latin-1, Latin Extended-A, Greek and Cyrillic; other units are left as they are.
    static void upperCaseUtf16(u8* text, size_t size);
};

} // namespace varnock
