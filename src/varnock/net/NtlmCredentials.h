#pragma once
// NTLM credentials: the user and domain as UTF-16LE, and the NTLMv2 response key made from them
// and the password. The password itself is not kept; the response key is a password equivalent
// and is wiped when the credentials go.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmV2.h>
#include <varnock/net/SecurityCredentials.h>

namespace varnock {

class LogBase;
class SecurityIdentity;

class NtlmCredentials : public SecurityCredentials {
public:
    // Longest user or domain name accepted, in UTF-16 units.
    static constexpr u32 MAX_NAME_UNITS = 512;

    NtlmCredentials() = default;
    ~NtlmCredentials() override;

    // Converts the identity's ANSI texts and computes the response key; false with a log text
    // (naming no secret) when a name is too long or a text does not convert.
    bool setFromIdentity(const SecurityIdentity& identity, LogBase* log);
    // The same from UTF-16LE bytes.
    bool setFromUtf16(const DataBuffer& user, const DataBuffer& domain, const DataBuffer& password,
                      LogBase* log);

    std::unique_ptr<SecurityContext> newContext() const override;

    const DataBuffer& user() const { return m_user; }
    const DataBuffer& domain() const { return m_domain; }
    const u8* responseKey() const { return m_responseKey; }

private:
    DataBuffer m_user;
    DataBuffer m_domain;
    u8 m_responseKey[NtlmV2::KEY_SIZE] = {};
};

} // namespace varnock
