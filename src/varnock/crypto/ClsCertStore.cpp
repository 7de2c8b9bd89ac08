#include <varnock/crypto/ClsCertStore.h>

#include <varnock/crypto/CertificateStore.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

namespace {

constexpr bool kKeepEarlierCalls = true;
constexpr char kVersion[] = "1.0.0";
constexpr char kNoStore[] = "No certificate store has been opened.";

enum Find { kBySubject, kBySubjectCN, kBySubjectO, kBySubjectE, kBySerial };

ClsCert* handOut(std::unique_ptr<Certificate> cert)
{
    if (!cert) return nullptr;
    std::unique_ptr<ClsCert> facade(new ClsCert(cert.get(), false));
    cert.release();
    return facade.release();
}

// The index-th certificate for secure e-mail, or the count of them in *count.
std::unique_ptr<Certificate> emailCert(const CertificateStore& store, int index, int* count)
{
    OwnedPtrArray<Certificate> certs;
    store.getAllCertificates(certs);
    int seen = 0;
    for (int i = 0; i < certs.getSize(); ++i) {
        if (!certs.elementAt(i)->isForSecureEmail()) continue;
        if (seen++ == index) return certs.removeAt(i);
    }
    if (count) *count = seen;
    return nullptr;
}

} // namespace

ClsCertStore::ClsCertStore() {}

ClsCertStore::ClsCertStore(std::unique_ptr<CertificateStore> store) : m_store(std::move(store)) {}

ClsCertStore::~ClsCertStore() {}

bool ClsCertStore::haveStore()
{
    if (m_store) return true;
    m_log.logError(kNoStore);
    return false;
}

int ClsCertStore::get_NumCertificates()
{
    return runNoThrow(0, [&] { return m_store ? m_store->getNumCertificates() : 0; });
}

ClsCert* ClsCertStore::GetCertificate(int index)
{
    CallFrame frame(*this, "GetCertificate", kKeepEarlierCalls);
    return frame.run(static_cast<ClsCert*>(nullptr), [&]() -> ClsCert* {
        if (!haveStore()) return nullptr;
        return handOut(m_store->getCertificate(index));
    });
}

int ClsCertStore::get_NumEmailCerts()
{
    return runNoThrow(0, [&] {
        int count = 0;
        if (m_store) emailCert(*m_store, -1, &count);
        return count;
    });
}

ClsCert* ClsCertStore::GetEmailCert(int index)
{
    CallFrame frame(*this, "GetEmailCert", kKeepEarlierCalls);
    return frame.run(static_cast<ClsCert*>(nullptr), [&]() -> ClsCert* {
        if (!haveStore()) return nullptr;
        if (index < 0) return nullptr;
        return handOut(emailCert(*m_store, index, nullptr));
    });
}

ClsCert* ClsCertStore::FindCertForEmailX(XString& emailAddress)
{
    CallFrame frame(*this, "FindCertForEmail", kKeepEarlierCalls);
    return frame.run(static_cast<ClsCert*>(nullptr), [&]() -> ClsCert* {
        if (!haveStore()) return nullptr;
        StringBuffer address(emailAddress.getUtf8());
        address.trimWhitespace();
        std::unique_ptr<Certificate> cert = m_store->findEmailCert(address.getString(), false);
        if (!cert) cert = m_store->findEmailCert(address.getString(), true);
        return handOut(std::move(cert));
    });
}

ClsCert* ClsCertStore::find(const char* method, XString& text, int which)
{
    CallFrame frame(*this, method, kKeepEarlierCalls);
    return frame.run(static_cast<ClsCert*>(nullptr), [&]() -> ClsCert* {
        if (!haveStore()) return nullptr;
        StringBuffer search(text.getUtf8());
        search.trimWhitespace();
        const char* s = search.getString();
        std::unique_ptr<Certificate> cert;
        switch (which) {
        case kBySubject:
            cert = m_store->findBySubject(s);
            break;
        case kBySubjectCN:
            cert = m_store->findBySubjectCN(s);
            break;
        case kBySubjectO:
            cert = m_store->findBySubjectO(s);
            break;
        case kBySubjectE:
            cert = m_store->findBySubjectE(s);
            break;
        default:
            cert = m_store->findBySerial(s);
            break;
        }
        if (!cert) {
            m_log.logError("Certificate not found");
            m_log.logData("search_string", s);
            return nullptr;
        }
        return handOut(std::move(cert));
    });
}

ClsCert* ClsCertStore::FindCertBySubjectX(XString& text)
{
    return find("FindCertBySubject", text, kBySubject);
}

ClsCert* ClsCertStore::FindCertBySubjectCNX(XString& text)
{
    return find("FindCertBySubjectCN", text, kBySubjectCN);
}

ClsCert* ClsCertStore::FindCertBySubjectOX(XString& text)
{
    return find("FindCertBySubjectO", text, kBySubjectO);
}

ClsCert* ClsCertStore::FindCertBySubjectEX(XString& text)
{
    return find("FindCertBySubjectE", text, kBySubjectE);
}

ClsCert* ClsCertStore::FindCertBySerialX(XString& text)
{
    return find("FindCertBySerial", text, kBySerial);
}

bool ClsCertStore::AddCertificate(ClsCert& cert)
{
    CallFrame frame(*this, "AddCertificate", kKeepEarlierCalls);
    return frame.run(false, [&] {
        if (!haveStore() || !cert.m_cert) return false;
        return m_store->addCertificate(cert.m_cert.get(), &m_log);
    });
}

bool ClsCertStore::RemoveCertificate(ClsCert& cert)
{
    CallFrame frame(*this, "RemoveCertificate", kKeepEarlierCalls);
    return frame.run(false, [&] {
        if (!haveStore() || !cert.m_cert) return false;
        return m_store->removeCertificate(cert.m_cert.get(), &m_log);
    });
}

void ClsCertStore::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(kVersion); });
}

} // namespace varnock
