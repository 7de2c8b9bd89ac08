#include <varnock/crypto/ClsCert.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock {

namespace {

constexpr bool kKeepEarlierCalls = true;
constexpr char kVersion[] = "1.0.0";

} // namespace

ClsCert::ClsCert() {}

ClsCert::ClsCert(Certificate* cert, bool copy)
{
    runNoThrowVoid([&] {
        if (cert == nullptr) return;
        if (copy)
            m_cert = cert->clone();
        else
            m_cert.reset(cert);
    });
}

ClsCert::~ClsCert() {}

bool ClsCert::replaceWith(std::unique_ptr<Certificate> cert)
{
    m_cert = std::move(cert);
    if (m_cert && !m_cert->hasContext()) m_cert.reset();
    return m_cert != nullptr;
}

bool ClsCert::LoadFromFileX(XString& path)
{
    CallFrame frame(*this, "LoadFromFile", kKeepEarlierCalls);
    return frame.run(false, [&] {
        DataBuffer data;
        if (!data.loadFileUtf8(path.getUtf8(), &m_log)) return false;
        m_cert.reset();
        return replaceWith(Certificate::createFromBinary(data.getData2(), data.getSize(), &m_log));
    });
}

bool ClsCert::LoadFromBinary(DataBuffer& data)
{
    CallFrame frame(*this, "LoadFromBinary", kKeepEarlierCalls);
    return frame.run(false, [&] {
        m_cert.reset();
        return replaceWith(Certificate::createFromBinary(data.getData2(), data.getSize(), &m_log));
    });
}

bool ClsCert::LoadFromBase64X(XString& encoded)
{
    CallFrame frame(*this, "LoadFromBase64", kKeepEarlierCalls);
    return frame.run(false, [&] {
        m_cert.reset();
        StringBuffer text(encoded.getUtf8());
        return replaceWith(Certificate::createFromText(text.getString(), text.getSize(), &m_log));
    });
}

bool ClsCert::SetFromEncodedX(XString& encoded)
{
    CallFrame frame(*this, "SetFromEncoded", kKeepEarlierCalls);
    return frame.run(false, [&] {
        m_cert.reset();
        StringBuffer text(encoded.getUtf8());
        return replaceWith(std::unique_ptr<Certificate>(
            new Certificate(text.getString(), text.getSize(), &m_log)));
    });
}

bool ClsCert::GetEncoded(StringBuffer& out)
{
    CallFrame frame(*this, "GetEncoded", kKeepEarlierCalls);
    return frame.run(false, [&] {
        out.clear();
        if (!m_cert) {
            m_log.logError("Object does not contain a certificate");
            return false;
        }
        return m_cert->getEncodedBase64(out, &m_log);
    });
}

bool ClsCert::GetEncodedX(XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        StringBuffer text;
        const bool ok = GetEncoded(text);
        out.setFromUtf8(text.getString());
        return ok;
    });
}

bool ClsCert::SaveToFile(XString& path)
{
    return runNoThrow(false, [&] { return m_cert && m_cert->saveDerFile(path, &m_log); });
}

bool ClsCert::HasPrivateKey()
{
    return runNoThrow(false, [&] { return m_cert && m_cert->hasPrivateKey(); });
}

void ClsCert::namePart(Which which, const char* key, XString& out)
{
    runNoThrowVoid([&] {
        out.clear();
        if (!m_cert) return;
        StringBuffer value;
        if (which == Which::Issuer)
            m_cert->getIssuerPart(key, value);
        else
            m_cert->getSubjectPart(key, value);
        out.setFromUtf8(value.getString());
    });
}

void ClsCert::nameText(Which which, XString& out)
{
    runNoThrowVoid([&] {
        out.clear();
        if (!m_cert) return;
        StringBuffer text;
        if (which == Which::Issuer)
            m_cert->getIssuerDN(text);
        else
            m_cert->getSubjectDN(text);
        out.setFromUtf8(text.getString());
    });
}

void ClsCert::get_IssuerEX(XString& out)
{
    namePart(Which::Issuer, "E", out);
}
void ClsCert::get_IssuerCX(XString& out)
{
    namePart(Which::Issuer, "C", out);
}
void ClsCert::get_IssuerSX(XString& out)
{
    namePart(Which::Issuer, "S", out);
}
void ClsCert::get_IssuerLX(XString& out)
{
    namePart(Which::Issuer, "L", out);
}
void ClsCert::get_IssuerOX(XString& out)
{
    namePart(Which::Issuer, "O", out);
}
void ClsCert::get_IssuerOUX(XString& out)
{
    namePart(Which::Issuer, "OU", out);
}
void ClsCert::get_IssuerCNX(XString& out)
{
    namePart(Which::Issuer, "CN", out);
}
void ClsCert::get_IssuerDNX(XString& out)
{
    nameText(Which::Issuer, out);
}
void ClsCert::get_SubjectEX(XString& out)
{
    namePart(Which::Subject, "E", out);
}
void ClsCert::get_SubjectCX(XString& out)
{
    namePart(Which::Subject, "C", out);
}
void ClsCert::get_SubjectSX(XString& out)
{
    namePart(Which::Subject, "S", out);
}
void ClsCert::get_SubjectLX(XString& out)
{
    namePart(Which::Subject, "L", out);
}
void ClsCert::get_SubjectOX(XString& out)
{
    namePart(Which::Subject, "O", out);
}
void ClsCert::get_SubjectOUX(XString& out)
{
    namePart(Which::Subject, "OU", out);
}
void ClsCert::get_SubjectCNX(XString& out)
{
    namePart(Which::Subject, "CN", out);
}
void ClsCert::get_SubjectDNX(XString& out)
{
    nameText(Which::Subject, out);
}

void ClsCert::get_Rfc822NameX(XString& out)
{
    runNoThrowVoid([&] {
        out.clear();
        if (!m_cert) return;
        StringBuffer name;
        m_cert->getRfc822Name(name);
        out.setFromUtf8(name.getString());
    });
}

void ClsCert::get_SerialNumberX(XString& out)
{
    runNoThrowVoid([&] {
        out.clear();
        if (!m_cert) return;
        StringBuffer serial;
        m_cert->getSerialNumberHex(serial);
        out.setFromUtf8(serial.getString());
    });
}

void ClsCert::validity(bool from, SYSTEMTIME& out)
{
    runNoThrowVoid([&] {
        getSystemTime(&out);
        if (!m_cert) return;
        FILETIME ft;
        getSystemTimeAsFileTime(&ft);
        if (from)
            m_cert->getValidFrom(ft);
        else
            m_cert->getValidTo(ft);
        SYSTEMTIME st;
        if (fileTimeToSystemTime(&ft, &st)) out = st;
    });
}

void ClsCert::get_ValidFrom(SYSTEMTIME& out)
{
    validity(true, out);
}

void ClsCert::get_ValidTo(SYSTEMTIME& out)
{
    validity(false, out);
}

template <class Test> bool ClsCert::flag(Test test)
{
    return runNoThrow(false, [&] { return m_cert && test(*m_cert); });
}

bool ClsCert::get_ForServerAuthentication()
{
    return flag([](Certificate& c) { return c.isForServerAuth(); });
}

bool ClsCert::get_ForClientAuthentication()
{
    return flag([](Certificate& c) { return c.isForClientAuth(); });
}

bool ClsCert::get_ForCodeSigning()
{
    return flag([](Certificate& c) { return c.isForCodeSigning(); });
}

bool ClsCert::get_ForTimeStamping()
{
    return flag([](Certificate& c) { return c.isForTimeStamping(); });
}

bool ClsCert::get_ForSecureEmail()
{
    return flag([](Certificate& c) { return c.isForSecureEmail(); });
}

bool ClsCert::get_SignatureVerified()
{
    return flag([](Certificate& c) { return c.getSignatureVerified(); });
}

bool ClsCert::get_TrustedRoot()
{
    return flag([](Certificate& c) { return c.getTrustedRoot(); });
}

bool ClsCert::get_Expired()
{
    return flag([](Certificate& c) { return c.getExpired(); });
}

bool ClsCert::get_Revoked()
{
    return flag([&](Certificate& c) { return c.isRevoked(&m_log); });
}

void ClsCert::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(kVersion); });
}

} // namespace varnock
