#include <varnock/net/NtlmAuthenticate.h>

#include <varnock/net/NtlmWire.h>

#include <cstring>

namespace varnock {

NtlmAuthenticate::~NtlmAuthenticate() = default;

bool NtlmAuthenticate::build(DataBuffer& out) const
{
    struct Field {
        u32 descriptorPos;
        const DataBuffer* bytes;
    };
    // Payload order; the descriptors stay in their fixed places.
    const Field fields[] = {
        {DOMAIN_POS, &domain},           {USER_POS, &user},
        {WORKSTATION_POS, &workstation}, {LM_RESPONSE_POS, &lmResponse},
        {NT_RESPONSE_POS, &ntResponse},  {SESSION_KEY_POS, &encryptedRandomSessionKey}};
    const u32 headerSize = withMic ? HEADER_WITH_MIC_SIZE : HEADER_SIZE;
    u8 header[HEADER_WITH_MIC_SIZE] = {};
    std::memcpy(header, ntlm::SIGNATURE, ntlm::SIGNATURE_SIZE);
    writeLe32(header + ntlm::TYPE_POS, ntlm::MESSAGE_AUTHENTICATE);
    writeLe32(header + FLAGS_POS, flags);
    std::memcpy(header + VERSION_POS, version, ntlm::VERSION_SIZE);
    u32 offset = headerSize;
    for (const Field& f : fields) {
        if (f.bytes->getSize() > 0xFFFF) return false;
        ntlm::writeFieldDescriptor(header, f.descriptorPos, u16(f.bytes->getSize()), offset);
        offset += f.bytes->getSize();
    }
    out.clear();
    if (!out.append(header, headerSize)) return false;
    for (const Field& f : fields)
        if (!out.appendBuffer(*f.bytes)) return false;
    return true;
}

void NtlmAuthenticate::setMic(DataBuffer& message, const u8 mic[16])
{
    if (message.getSize() >= HEADER_WITH_MIC_SIZE)
        std::memcpy(message.getData2() + MIC_POS, mic, ntlm::KEY_SIZE);
}

} // namespace varnock
