#pragma once
// The trust source the chain engine uses unless another one is installed
// (platform/CertTrust.h): the system certificate stores (platform/CertStoreHandle.h).
//
//   trusted roots:  the machine's "ROOT" and "AUTHROOT" stores and the user's "ROOT" store;
//   intermediates:  the user's and the machine's "CA" stores;
//   revocation:     no lists (the stores hold certificates only).
//
// The machine's ROOT store starts empty: nothing is trusted until an application (or an
// administrator) adds roots. The operating system's CA bundle is trusted only on request: when
// VARNOCK_TRUST_SYSTEM_CA is "1", its certificates join the roots, read from the file named by
// VARNOCK_SYSTEM_CA_FILE, else /etc/ssl/certs/ca-certificates.crt; an application can also copy
// the bundle into a store of its choice (CertificateStore::importSystemCaBundle). The stores are
// read on every build; unchanged store files are not parsed again.

#include <varnock/platform/CertTrust.h>

#include <memory>
#include <string>

namespace varnock {

class StoreTrustSource : public CertTrustSource {
public:
    void appendTrustedRoots(std::vector<CertContextRef>& out) override;
    void appendIntermediates(std::vector<CertContextRef>& out) override;
    void appendRevocationLists(std::vector<std::vector<u8>>& out) override;
};

// The path of the operating system's CA bundle (see above).
std::string systemCaBundlePath();
// Whether VARNOCK_TRUST_SYSTEM_CA asks for the bundle to be trusted.
bool systemCaBundleTrusted();

} // namespace varnock
