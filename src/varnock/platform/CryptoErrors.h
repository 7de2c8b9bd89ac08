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
} // namespace cryptoerr

// Sets the calling thread's last error to one of the codes above.
void setCryptoError(u32 code);

// The text of one of the codes above; null for any other number.
const char* cryptoErrorText(u32 code);

} // namespace varnock
