#include <varnock/net/NtlmClientContext.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/net/NtlmAuthenticate.h>
#include <varnock/net/NtlmChallenge.h>
#include <varnock/net/NtlmCredentials.h>
#include <varnock/net/NtlmNegotiate.h>
#include <varnock/net/NtlmWire.h>
#include <varnock/net/SecretWipe.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/PlatformRandom.h>

#include <cstring>

namespace varnock {

using namespace secstatus;

NtlmClientContext::NtlmClientContext(const NtlmCredentials& credentials)
{
    m_user.copyFrom(credentials.user());
    m_domain.copyFrom(credentials.domain());
    std::memcpy(m_responseKey, credentials.responseKey(), sizeof m_responseKey);
}

NtlmClientContext::~NtlmClientContext()
{
    secureWipe(m_responseKey, sizeof m_responseKey);
}

SecStatus NtlmClientContext::initialize(const DataBuffer* input, u32, u32 maxToken,
                                        DataBuffer& output, u32& attributes, LogBase* log)
{
    // Authentication only: none of the message services (integrity, replay detection,
    // confidentiality) a caller may ask for is provided.
    attributes = 0;
    switch (m_step) {
    case Step::Negotiate:
        if (input && input->getSize()) {
            if (log) log->logError("NTLM: a server token arrived before the NEGOTIATE was sent");
            return SEC_E_INVALID_TOKEN;
        }
        return makeNegotiate(maxToken, output, log);
    case Step::Authenticate:
        // Whatever the server sent, this is the login's only answer to it.
        m_step = Step::Done;
        if (!input || input->getSize() == 0) {
            if (log) log->logError("NTLM: the server sent no CHALLENGE");
            return SEC_E_INVALID_TOKEN;
        }
        return makeAuthenticate(*input, maxToken, output, log);
    case Step::Done:
        break;
    }
    if (log) log->logError("NTLM: the login is already complete");
    return SEC_E_OUT_OF_SEQUENCE;
}

SecStatus NtlmClientContext::makeNegotiate(u32 maxToken, DataBuffer& output, LogBase* log)
{
    if (NtlmNegotiate::SIZE > maxToken) return SEC_E_BUFFER_TOO_SMALL;
    if (!NtlmNegotiate::build(ntlm::CLIENT_FLAGS, m_negotiate) || !output.copyFrom(m_negotiate)) {
        if (log) log->logError("Out of memory.");
        return SEC_E_INSUFFICIENT_MEMORY;
    }
    m_step = Step::Authenticate;
    return SEC_I_CONTINUE_NEEDED;
}

SecStatus NtlmClientContext::makeAuthenticate(const DataBuffer& challengeBytes, u32 maxToken,
                                              DataBuffer& output, LogBase* log)
{
    NtlmChallenge challenge;
    if (!challenge.parse(challengeBytes.getData2(), challengeBytes.getSize(), log))
        return SEC_E_INVALID_TOKEN;
    if (!(challenge.flags() & ntlm::NEGOTIATE_UNICODE)) {
        if (log) log->logError("NTLM challenge does not offer Unicode");
        return SEC_E_INVALID_TOKEN;
    }
    DataBuffer message;
    if (!buildAuthenticate(challenge, challengeBytes, message, log)) return SEC_E_INTERNAL_ERROR;
    if (message.getSize() > maxToken) {
        if (log) log->logError("NTLM AUTHENTICATE is larger than the package's maximum token");
        return SEC_E_BUFFER_TOO_SMALL;
    }
    output.takeBuffer(message);
    return SEC_E_OK;
}

bool NtlmClientContext::buildAuthenticate(const NtlmChallenge& challenge,
                                          const DataBuffer& challengeBytes, DataBuffer& output,
                                          LogBase* log)
{
    u8 clientChallenge[ntlm::CHALLENGE_SIZE];
    if (!secureRandomBytes(clientChallenge, sizeof clientChallenge)) {
        if (log) log->logError("NTLM: the random generator failed");
        return false;
    }
    u64 time = 0;
    const bool serverTime = challenge.targetInfo().timestamp(time);
    if (!serverTime) {
        FILETIME now;
        getSystemTimeAsFileTime(&now);
        time = fileTimeToU64(now);
    }
    const bool withMic = serverTime;

    NtlmAuthenticate auth;
    auth.flags = challenge.flags() & ntlm::CLIENT_FLAGS;
    auth.withMic = withMic;
    DataBuffer targetInfo, blob;
    u8 sessionKey[NtlmV2::KEY_SIZE];
    u8 lm[24] = {};
    if (!withMic)
        NtlmV2::lmResponse(m_responseKey, challenge.serverChallenge(), clientChallenge, lm);
    bool ok = challenge.targetInfo().buildClientList(withMic, targetInfo) &&
              NtlmV2::clientBlob(time, clientChallenge, targetInfo, blob) &&
              NtlmV2::ntResponse(m_responseKey, challenge.serverChallenge(), blob, auth.ntResponse,
                                 sessionKey) &&
              auth.lmResponse.append(lm, sizeof lm) && auth.domain.copyFrom(m_domain) &&
              auth.user.copyFrom(m_user) && auth.build(output);
    if (ok && withMic) {
        u8 mic[NtlmV2::KEY_SIZE];
        NtlmV2::mic(sessionKey, m_negotiate, challengeBytes, output, mic);
        NtlmAuthenticate::setMic(output, mic);
    }
    secureWipe(sessionKey, sizeof sessionKey);
    if (!ok && log) log->logError("NTLM AUTHENTICATE could not be built");
    return ok;
}

} // namespace varnock
