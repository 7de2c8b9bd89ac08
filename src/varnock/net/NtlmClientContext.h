#pragma once
// The client side of one NTLMv2 login, token by token:
//   1. no input                -> NEGOTIATE, SEC_I_CONTINUE_NEEDED
//   2. the server's CHALLENGE  -> AUTHENTICATE, SEC_E_OK
//      a CHALLENGE that does not parse, lacks Unicode or is missing -> SEC_E_INVALID_TOKEN
//   3. any further call        -> SEC_E_OUT_OF_SEQUENCE
//
// The AUTHENTICATE carries the NTLMv2 response over the server's target information, with the
// client challenge from the kernel's generator and the server's timestamp (the clock's time when
// the server sent none). When the server sent a timestamp, the LM field is zeros and the message
// carries a MIC over all three messages, as MS-NLMP asks; otherwise the LM field is the LMv2
// response. No key exchange is negotiated (mail logins neither sign nor seal), so the exported
// session key is the session base key; it and the response key are wiped when done with.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmV2.h>
#include <varnock/net/SecurityContext.h>

namespace varnock {

class NtlmChallenge;
class NtlmCredentials;

class NtlmClientContext : public SecurityContext {
public:
    explicit NtlmClientContext(const NtlmCredentials& credentials);
    ~NtlmClientContext() override;

    SecStatus initialize(const DataBuffer* input, u32 requirements, u32 maxToken,
                         DataBuffer& output, u32& attributes, LogBase* log) override;

private:
    enum class Step { Negotiate, Authenticate, Done };

    SecStatus makeNegotiate(u32 maxToken, DataBuffer& output, LogBase* log);
    SecStatus makeAuthenticate(const DataBuffer& challengeBytes, u32 maxToken, DataBuffer& output,
                               LogBase* log);
    bool buildAuthenticate(const NtlmChallenge& challenge, const DataBuffer& challengeBytes,
                           DataBuffer& output, LogBase* log);

    Step m_step = Step::Negotiate;
    DataBuffer m_user;
    DataBuffer m_domain;
    u8 m_responseKey[NtlmV2::KEY_SIZE];
    DataBuffer m_negotiate; // as sent, for the MIC
};

} // namespace varnock
