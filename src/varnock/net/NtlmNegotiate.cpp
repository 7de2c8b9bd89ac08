#include <varnock/net/NtlmNegotiate.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmWire.h>

#include <cstring>

namespace varnock {

NtlmNegotiate::~NtlmNegotiate() = default;

bool NtlmNegotiate::build(u32 flags, DataBuffer& out)
{
    u8 message[SIZE] = {};
    std::memcpy(message, ntlm::SIGNATURE, ntlm::SIGNATURE_SIZE);
    writeLe32(message + ntlm::TYPE_POS, ntlm::MESSAGE_NEGOTIATE);
    writeLe32(message + FLAGS_POS, flags);
    ntlm::writeFieldDescriptor(message, DOMAIN_POS, 0, SIZE);
    ntlm::writeFieldDescriptor(message, WORKSTATION_POS, 0, SIZE);
    return out.setData(message, SIZE);
}

} // namespace varnock
