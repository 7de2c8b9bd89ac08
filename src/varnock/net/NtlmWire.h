#pragma once
// The NTLMSSP wire format: the constants and the one checked-read primitive that the NTLM message
// classes (NtlmNegotiate, NtlmChallenge, NtlmAuthenticate, NtlmTargetInfo) share.
//
// Every message starts with the signature "NTLMSSP\0" and a 32-bit message type. Variable fields
// are described in the fixed header by an 8-byte field descriptor (16-bit length, 16-bit maximum
// length, 32-bit offset from the start of the message) and live in the payload after the header.
// All integers are little-endian.

#include <varnock/foundation/LittleEndian.h>
#include <varnock/platform/Types.h>

namespace varnock {

namespace ntlm {

constexpr u8 SIGNATURE[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr u32 SIGNATURE_SIZE = 8;
constexpr u32 TYPE_POS = 8;
constexpr u32 MESSAGE_NEGOTIATE = 1;
constexpr u32 MESSAGE_CHALLENGE = 2;
constexpr u32 MESSAGE_AUTHENTICATE = 3;
constexpr u32 FIELD_DESCRIPTOR_SIZE = 8;
constexpr u32 VERSION_SIZE = 8;
constexpr u32 CHALLENGE_SIZE = 8; // server and client challenges
constexpr u32 KEY_SIZE = 16;      // HMAC-MD5 outputs: keys, proofs, the MIC

// Negotiate flags.
constexpr u32 NEGOTIATE_UNICODE = 0x00000001;
constexpr u32 NEGOTIATE_OEM = 0x00000002;
constexpr u32 REQUEST_TARGET = 0x00000004;
constexpr u32 NEGOTIATE_SIGN = 0x00000010;
constexpr u32 NEGOTIATE_SEAL = 0x00000020;
constexpr u32 NEGOTIATE_LM_KEY = 0x00000080;
constexpr u32 NEGOTIATE_NTLM = 0x00000200;
constexpr u32 NEGOTIATE_ALWAYS_SIGN = 0x00008000;
constexpr u32 TARGET_TYPE_DOMAIN = 0x00010000;
constexpr u32 TARGET_TYPE_SERVER = 0x00020000;
constexpr u32 NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;
constexpr u32 NEGOTIATE_TARGET_INFO = 0x00800000;
constexpr u32 NEGOTIATE_VERSION = 0x02000000;
constexpr u32 NEGOTIATE_128 = 0x20000000;
constexpr u32 NEGOTIATE_KEY_EXCH = 0x40000000;
constexpr u32 NEGOTIATE_56 = 0x80000000;

// What our client asks for and accepts. Mail logins use NTLM for authentication only, so neither
// signing, sealing nor a key exchange is requested, and LM keys are never accepted.
constexpr u32 CLIENT_FLAGS = NEGOTIATE_UNICODE | NEGOTIATE_OEM | REQUEST_TARGET | NEGOTIATE_NTLM |
                             NEGOTIATE_ALWAYS_SIGN | NEGOTIATE_EXTENDED_SESSIONSECURITY |
                             NEGOTIATE_TARGET_INFO | NEGOTIATE_128 | NEGOTIATE_56;

// AV pair identifiers of the target information.
constexpr u16 AV_EOL = 0;
constexpr u16 AV_NB_COMPUTER_NAME = 1;
constexpr u16 AV_NB_DOMAIN_NAME = 2;
constexpr u16 AV_DNS_COMPUTER_NAME = 3;
constexpr u16 AV_DNS_DOMAIN_NAME = 4;
constexpr u16 AV_DNS_TREE_NAME = 5;
constexpr u16 AV_FLAGS = 6;
constexpr u16 AV_TIMESTAMP = 7;
constexpr u16 AV_SINGLE_HOST = 8;
constexpr u16 AV_TARGET_NAME = 9;
constexpr u16 AV_CHANNEL_BINDINGS = 10;
constexpr u32 AV_HEADER_SIZE = 4;
// MsvAvFlags bit: the AUTHENTICATE message carries a MIC.
constexpr u32 AV_FLAG_MIC_PRESENT = 0x00000002;

// One variable field as its descriptor gives it.
struct FieldDescriptor {
    u16 length;
    u16 maxLength;
    u32 offset;
};

// Reads the descriptor at pos; the caller has checked that pos + 8 bytes are in the message.
inline FieldDescriptor readFieldDescriptor(const u8* message, u32 pos)
{
    return FieldDescriptor{readLe16(message + pos), readLe16(message + pos + 2),
                           readLe32(message + pos + 4)};
}

// The one bounds check of every variable field: true when the field's bytes lie inside a message
// of size bytes. Done in 64 bits, so no offset can wrap around.
inline bool fieldInside(const FieldDescriptor& f, u32 size)
{
    return u64(f.offset) + f.length <= size;
}

inline void writeFieldDescriptor(u8* message, u32 pos, u16 length, u32 offset)
{
    writeLe16(message + pos, length);
    writeLe16(message + pos + 2, length);
    writeLe32(message + pos + 4, offset);
}

} // namespace ntlm

} // namespace varnock
