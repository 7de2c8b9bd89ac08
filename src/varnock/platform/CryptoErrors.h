#pragma once
// Error codes of the provider, certificate and message services of this layer. They are set as
// the calling thread's last error (platform/LastError.h) when one of those services fails, and
// `lastErrorText` gives each its text. The values are the ones callers of such services test for
// (a missing key container, a revoked certificate, a signer that cannot be found), so code above
// compares them by name, never by number.

#include <varnock/platform/Types.h>

namespace varnock {

namespace cryptoerr {
// The key container does not exist.
constexpr u32 kBadKeyset = 0x80090016u;
// The key container to be created exists already.
constexpr u32 kKeysetExists = 0x8009000Fu;
// No provider of that name (or of that type) is installed.
constexpr u32 kProviderNotDefined = 0x80090019u;
constexpr u32 kProviderTypeNotDefined = 0x80090017u;
// The container name cannot name a container, or the flags do not go together.
constexpr u32 kBadKeysetParam = 0x8009001Fu;
// A file of the key-container store could not be read or written.
constexpr u32 kStoreFailure = 0x80090020u;
// A directory or file of a store (key containers, certificate stores, the registry) belongs to
// another user or may be changed by others, so it is neither read nor written
// (platform/StoreOwnership.h). The services this layer stands for have no such code, so it is one
// of our own, with the customer bit (0x20000000) set so that it meets none of theirs.
constexpr u32 kUntrustedStore = 0xA0090001u;
// The bytes are not a well-formed encoding of what was asked for.
constexpr u32 kBadEncoding = 0x8009310Bu;
// The object asked for (a certificate, a key, a message part) is not there.
constexpr u32 kNotFound = 0x80092004u;
// The certificate is revoked, or its revocation could not be checked.
constexpr u32 kRevoked = 0x80092010u;
constexpr u32 kNoRevocationCheck = 0x80092012u;
// The message is of a type that does not carry what was asked for.
constexpr u32 kInvalidMessageType = 0x80091004u;
// An equal or newer copy of the certificate is in the store already.
constexpr u32 kExists = 0x80092005u;
// The store (or key) was opened read-only, or the flags ask for what cannot be done here.
constexpr u32 kAccessDenied = 0x80070005u;
// The password does not open the PFX data.
constexpr u32 kInvalidPassword = 0x80070056u;
// The private key of a certificate is not stored (or does not match it).
constexpr u32 kNoKey = 0x8009000Du;
// No recipient of an enveloped message has a certificate and private key at hand.
constexpr u32 kNoDecryptCert = 0x8009200Cu;
// The signer index is past the last signer of the message.
constexpr u32 kNoSigner = 0x8009200Eu;
// A signature does not verify, or the content does not match its digest.
constexpr u32 kBadSignature = 0x80090006u;
constexpr u32 kHashValue = 0x80091007u;
// The algorithm is unknown, or is refused for new messages (RC4, MD2, MD4).
constexpr u32 kUnknownAlgorithm = 0x80091002u;
// The message could not be decrypted with the key (wrong key, damaged content).
constexpr u32 kBadData = 0x80090005u;
// A signer's certificate: its chain ends in an untrusted root or cannot be completed, it (or a
// certificate of its chain) was not valid at the signing time, or its usages exclude signing mail.
constexpr u32 kUntrustedRoot = 0x800B0109u;
constexpr u32 kChaining = 0x800B010Au;
constexpr u32 kCertExpired = 0x800B0101u;
constexpr u32 kWrongUsage = 0x800B0110u;
} // namespace cryptoerr

// Sets the calling thread's last error to one of the codes above.
void setCryptoError(u32 code);

// The text of one of the codes above; null for any other number.
const char* cryptoErrorText(u32 code);

} // namespace varnock
