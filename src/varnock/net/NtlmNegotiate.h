#pragma once
// The NTLM NEGOTIATE message that opens a login: the signature, type 1 and the client's flags,
// with empty domain and workstation fields (the client names neither before it is challenged).

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;

class NtlmNegotiate {
public:
    static constexpr u32 FLAGS_POS = 12;
    static constexpr u32 DOMAIN_POS = 16;
    static constexpr u32 WORKSTATION_POS = 24;
    static constexpr u32 SIZE = 32;

    NtlmNegotiate() = default;
    virtual ~NtlmNegotiate();

    // Replaces out with the 32-byte message.
    static bool build(u32 flags, DataBuffer& out);
};

} // namespace varnock
