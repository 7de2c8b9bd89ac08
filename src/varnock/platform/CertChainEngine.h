#pragma once
// The chain engine of the certificate services: builds the chain of a certificate up to a
// trusted root and says what is wrong with it, as trust error bits, standing where a Windows
// program asked the system's chain engine.
//
// The chain is built by OpenSSL's verifier from the certificates of the trust source
// (platform/CertTrust.h): its roots are the only trust anchors (a self-signed root, no partial
// chains), its intermediates may fill the gaps, and the time is the certificate clock. Every
// problem is collected (the build does not stop at the first), and each maps to a bit below.
//
// Revocation is checked only for the certificate itself, against the revocation lists of the
// trust source, and has three outcomes: revoked, good (a valid list from its issuer does not name
// it) and unknown (no list, a list that is expired, not yet valid or wrongly signed, or no
// issuer to check it with), with the reason for unknown in words.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/Types.h>

#include <string>
#include <vector>

namespace varnock {

namespace chaintrust {
constexpr u32 kNotTimeValid = 0x1;
constexpr u32 kRevoked = 0x4;
constexpr u32 kSignatureInvalid = 0x8;
constexpr u32 kNotValidForUsage = 0x10;
constexpr u32 kUntrustedRoot = 0x20;
constexpr u32 kRevocationUnknown = 0x40;
constexpr u32 kInvalidExtension = 0x100;
constexpr u32 kInvalidPolicy = 0x200;
constexpr u32 kInvalidBasicConstraints = 0x400;
constexpr u32 kInvalidNameConstraints = 0x800;
constexpr u32 kPartialChain = 0x10000;
// Any other failure of the verifier.
constexpr u32 kOtherError = 0x80000000u;
} // namespace chaintrust

enum class RevocationStatus { Good, Revoked, Unknown };

struct CertChainResult {
    // Union of the chaintrust bits of every certificate of the chain.
    u32 trustErrors = 0;
    // Certificates in the chain that was built, the certificate itself included.
    int chainLength = 0;
    // Only when revocation was asked for.
    RevocationStatus revocation = RevocationStatus::Unknown;
    std::string revocationNote;
};

// Builds and checks the chain at the certificate clock's time; with checkRevocation, also the
// revocation of the certificate itself (kRevoked or kRevocationUnknown then join the bits). False
// only when the engine could not run at all.
bool buildCertChain(const CertContext& cert, bool checkRevocation, CertChainResult* out);

// What a chain build may be told besides the trust source.
struct CertChainOptions {
    // Check the validity periods at this time (seconds since 1970, UTC) instead of the
    // certificate clock's: a signature is judged at the time it was made.
    bool atTime = false;
    s64 time = 0;
    // More certificates that may stand as intermediates (never as roots): those a signed message
    // carries.
    std::vector<CertContextRef> untrusted;
    bool checkRevocation = false;
};

// buildCertChain with the options.
bool buildCertChainWith(const CertContext& cert, const CertChainOptions& options,
                        CertChainResult* out);

// The revocation status of the certificate alone; *reason (when given) says why it is unknown.
RevocationStatus checkCertRevocation(const CertContext& cert, std::string* reason);

} // namespace varnock
