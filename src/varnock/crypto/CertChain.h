#pragma once
// CertChain: the issuer chain of a certificate collected from the system certificate stores, for
// PKCS#7 signatures that carry it. First the certificate the chain was built for, then its
// issuers upward; never a self-signed issuer (only the first certificate may be self-signed), at
// most 21 certificates.
//
// Issuers are looked up by subject DN, among certificates that are not expired, in the current
// user's "CA" store and then the local machine's "CA", "AUTHROOT", "MY" and "ROOT" stores. A store
// that cannot be opened is not tried again for the rest of the process (five process-wide flags,
// which only ever change from set to clear).

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class CertContext;

class CertChain : public VarnockObject {
public:
    CertChain();
    ~CertChain() override;

    // Rebuilds the chain for the certificate (a copy of it comes first). Always true.
    bool buildChain(const Certificate& cert);
    int getNumCerts() const { return m_certs.getSize(); }
    // The context of the index-th certificate (still owned by the chain), null outside the
    // range.
    CertContext* getCertContext(int index) const;
    // The index-th certificate (still owned by the chain), null outside the range.
    Certificate* getCertificate(int index) const { return m_certs.elementAt(index); }
    void clear() { m_certs.clear(); }

private:
    OwnedPtrArray<Certificate> m_certs;
};

} // namespace varnock
