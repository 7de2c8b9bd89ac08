#include <varnock/net/NtlmChallenge.h>

#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/net/NtlmWire.h>

#include <cstring>

namespace varnock {

namespace {

bool refuse(LogBase* log, const char* text)
{
    if (log) log->logError(text);
    return false;
}

} // namespace

NtlmChallenge::~NtlmChallenge() = default;

void NtlmChallenge::clear()
{
    m_flags = 0;
    std::memset(m_serverChallenge, 0, sizeof m_serverChallenge);
    m_targetName.clear();
    m_targetInfo.parse(nullptr, 0, nullptr);
}

bool NtlmChallenge::parse(const u8* data, u32 n, LogBase* log)
{
    clear();
    if (!data || n < MIN_SIZE) {
        if (log) log->logDataLong("challengeSize", s32(n < 0x7FFFFFFF ? n : 0x7FFFFFFF));
        return refuse(log, "NTLM challenge is too short");
    }
    if (std::memcmp(data, ntlm::SIGNATURE, ntlm::SIGNATURE_SIZE) != 0)
        return refuse(log, "NTLM challenge does not start with the NTLMSSP signature");
    if (readLe32(data + ntlm::TYPE_POS) != ntlm::MESSAGE_CHALLENGE)
        return refuse(log, "NTLM message is not a CHALLENGE");

    const ntlm::FieldDescriptor name = ntlm::readFieldDescriptor(data, TARGET_NAME_POS);
    if (!ntlm::fieldInside(name, n))
        return refuse(log, "NTLM challenge's TargetName runs past its end");
    const u32 flags = readLe32(data + FLAGS_POS);

    NtlmTargetInfo info;
    if (n >= TARGET_INFO_SIZE) {
        const ntlm::FieldDescriptor ti = ntlm::readFieldDescriptor(data, TARGET_INFO_POS);
        if (!ntlm::fieldInside(ti, n))
            return refuse(log, "NTLM challenge's TargetInfo runs past its end");
        if (ti.length && !info.parse(data + ti.offset, ti.length, log))
            return refuse(log, "NTLM challenge's TargetInfo is malformed");
    }
    if (!m_targetName.setData(data + name.offset, name.length))
        return refuse(log, "Out of memory.");
    m_flags = flags;
    std::memcpy(m_serverChallenge, data + SERVER_CHALLENGE_POS, ntlm::CHALLENGE_SIZE);
    m_targetInfo = info;
    return true;
}

} // namespace varnock
