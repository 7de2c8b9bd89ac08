#pragma once
// ClsCertStore: the facade of the public CertStore object, which lists, finds, adds and removes
// the certificates of one store (crypto/CertificateStore.h) and hands certificates out as Cert
// objects that the caller owns and that stay valid after the store is gone.
//
// The log accumulates: a call does not clear what earlier calls left. Every member that needs a
// store and has none logs "No certificate store has been opened." and returns its failure value;
// the counting properties and Version log nothing. Search texts arrive as UTF-8 and are trimmed.

#include <varnock/foundation/ClsBase.h>

#include <memory>

namespace varnock {

class CertificateStore;
class ClsCert;
class XString;

class ClsCertStore : public ClsBase {
public:
    // No store.
    ClsCertStore();
    // Around an opened store (ownership passes).
    explicit ClsCertStore(std::unique_ptr<CertificateStore> store);
    ~ClsCertStore() override;

    int get_NumCertificates();
    // The certificate at the 0-based position (a new Cert the caller owns), null past the end.
    ClsCert* GetCertificate(int index);
    // The certificates for secure e-mail.
    int get_NumEmailCerts();
    ClsCert* GetEmailCert(int index);

    // For secure e-mail and the address, valid ones first, then expired ones; null without a
    // message when none.
    ClsCert* FindCertForEmailX(XString& emailAddress);
    // Each logs "Certificate not found" and the search text when nothing matches.
    ClsCert* FindCertBySubjectX(XString& text);
    ClsCert* FindCertBySubjectCNX(XString& text);
    ClsCert* FindCertBySubjectOX(XString& text);
    ClsCert* FindCertBySubjectEX(XString& text);
    ClsCert* FindCertBySerialX(XString& text);

    // An empty Cert gives false without a message.
    bool AddCertificate(ClsCert& cert);
    bool RemoveCertificate(ClsCert& cert);

    void get_VersionX(XString& out);

private:
    // The Crypt facade searches a copy of the store.
    friend class ClsCrypt;

    bool haveStore();
    ClsCert* find(const char* method, XString& text, int which);

    std::unique_ptr<CertificateStore> m_store;
};

} // namespace varnock
