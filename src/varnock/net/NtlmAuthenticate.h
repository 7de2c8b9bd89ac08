#pragma once
// The NTLM AUTHENTICATE message that answers a CHALLENGE.
//
// Layout (offsets from the message start): 0 signature, 8 type (3), then the descriptors of
// 12 LmChallengeResponse, 20 NtChallengeResponse, 28 DomainName, 36 UserName, 44 Workstation,
// 52 EncryptedRandomSessionKey, 60 flags, 64 version, 72 MIC (only in a message that carries one),
// then the payload: domain, user, workstation, LM response, NT response, session key, in that
// order. Every field's length is 16 bits; a field that does not fit is refused.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class NtlmAuthenticate {
public:
    static constexpr u32 LM_RESPONSE_POS = 12;
    static constexpr u32 NT_RESPONSE_POS = 20;
    static constexpr u32 DOMAIN_POS = 28;
    static constexpr u32 USER_POS = 36;
    static constexpr u32 WORKSTATION_POS = 44;
    static constexpr u32 SESSION_KEY_POS = 52;
    static constexpr u32 FLAGS_POS = 60;
    static constexpr u32 VERSION_POS = 64;
    static constexpr u32 MIC_POS = 72;
    static constexpr u32 HEADER_SIZE = 72;
    static constexpr u32 HEADER_WITH_MIC_SIZE = 88;

    NtlmAuthenticate() = default;
    virtual ~NtlmAuthenticate();

    u32 flags = 0;
    u8 version[8] = {};
    // When set, the header holds a MIC field, zero until setMic writes it.
    bool withMic = false;
    DataBuffer lmResponse;
    DataBuffer ntResponse;
    DataBuffer domain;      // encoded as the flags say (UTF-16LE with NEGOTIATE_UNICODE)
    DataBuffer user;        // the same
    DataBuffer workstation; // the same
    DataBuffer encryptedRandomSessionKey;

    // Replaces out with the message; false when a field is longer than 65535 bytes.
    bool build(DataBuffer& out) const;
    // Writes the MIC into a message that build made with withMic.
    static void setMic(DataBuffer& message, const u8 mic[16]);
};

} // namespace varnock
