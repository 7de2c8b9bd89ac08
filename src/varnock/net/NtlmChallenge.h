#pragma once
// The NTLM CHALLENGE message a server answers the NEGOTIATE with: its flags, its 8-byte challenge,
// its name and its target information.
//
// Layout (offsets from the message start): 0 signature, 8 type (2), 12 TargetName descriptor,
// 20 flags, 24 server challenge, 32 reserved, 40 TargetInfo descriptor, 48 version, 56 payload.
// Servers of old send only the first 32 bytes (no target information); that is accepted. Every
// descriptor is checked against the message size before its bytes are read.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmTargetInfo.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;

class NtlmChallenge {
public:
    static constexpr u32 TARGET_NAME_POS = 12;
    static constexpr u32 FLAGS_POS = 20;
    static constexpr u32 SERVER_CHALLENGE_POS = 24;
    static constexpr u32 TARGET_INFO_POS = 40;
    static constexpr u32 MIN_SIZE = 32;         // through the server challenge
    static constexpr u32 TARGET_INFO_SIZE = 48; // through the TargetInfo descriptor

    NtlmChallenge() = default;
    virtual ~NtlmChallenge();

    // Reads a CHALLENGE message; false with a log text when it is not a well-formed one. On
    // failure the object holds no part of the message.
    bool parse(const u8* data, u32 n, LogBase* log);

    u32 flags() const { return m_flags; }
    const u8* serverChallenge() const { return m_serverChallenge; }
    // The TargetName bytes as sent (UTF-16LE or OEM, as the flags say).
    const DataBuffer& targetName() const { return m_targetName; }
    const NtlmTargetInfo& targetInfo() const { return m_targetInfo; }

private:
    void clear();

    u32 m_flags = 0;
    u8 m_serverChallenge[8] = {};
    DataBuffer m_targetName;
    NtlmTargetInfo m_targetInfo;
};

} // namespace varnock
