// The Email object's security members: how the mail manager is to secure the e-mail when it
// sends it (the flags, the certificates to sign with and to encrypt for, the provider and
// algorithm choices), what a received e-mail carried, and password encryption of its bodies.
//
// The engine keeps everything: certificates as the base64 text of their DER form, the choices as
// a CryptoSettings record. Signing and encrypting are the engine's S/MIME forms
// (Email2_smime.cpp), which use SHA-256 and AES-256-CBC unless SetCSP named others.
//
// Passwords reach the engine and nothing else: no member logs them.
#include <varnock/email/ClsEmail.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/ClsCSP.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/CryptoSettings.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <memory>

namespace varnock {

namespace {

// The simple subject name of the first certificate of the list; empty without one.
void firstSubject(OwnedPtrArray<Certificate>& certs, XString& out)
{
    out.clear();
    if (certs.getSize() == 0 || certs.elementAt(0) == nullptr) return;
    StringBuffer name;
    certs.elementAt(0)->getSubjectSimpleName(name);
    out.setFromUtf8(name.getString());
}

// The setters of the signing and the encryption certificate: the certificate's DER form as
// base64 text, handed to the engine through store.
bool storeCertText(ClsCert* cert, Email2* engine, void (Email2::*store)(const StringBuffer&),
                   LogBase& log)
{
    if (cert == nullptr) {
        log.logError("NULL parameter");
        return false;
    }
    if (!engine) {
        log.logError("No internal email object");
        return false;
    }
    StringBuffer encoded;
    if (!cert->GetEncoded(encoded) || encoded.getSize() == 0) {
        log.logError("Certificate is empty.");
        return false;
    }
    (engine->*store)(encoded);
    return true;
}

// A copy of the first certificate of the engine's list (the signers' or the encrypters'), null
// when the list is empty.
ClsCert* copyOfFirstCert(Email2* engine, OwnedPtrArray<Certificate>& (Email2::*list)(),
                         LogBase& log)
{
    if (!engine) {
        log.logError("No internal email object");
        return nullptr;
    }
    OwnedPtrArray<Certificate>& certs = (engine->*list)();
    if (certs.getSize() == 0 || certs.elementAt(0) == nullptr) return nullptr;
    std::unique_ptr<Certificate> copy = certs.elementAt(0)->clone();
    return copy ? new ClsCert(copy.release(), false) : nullptr;
}

} // namespace

// ---- Settings

bool ClsEmail::get_SendSigned()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getSendSigned(); });
}

void ClsEmail::put_SendSigned(bool on)
{
    runNoThrow(false, [&] {
        if (getEmail2()) m_engine->setSendSigned(on);
        return true;
    });
}

bool ClsEmail::get_SendEncrypted()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getSendEncrypted(); });
}

void ClsEmail::put_SendEncrypted(bool on)
{
    runNoThrow(false, [&] {
        if (getEmail2()) m_engine->setSendEncrypted(on);
        return true;
    });
}

bool ClsEmail::SetSigningCert(ClsCert* cert)
{
    CallFrame frame(*this, "SetSigningCert");
    return frame.run(false, [&] {
        return storeCertText(cert, m_engine.get(), &Email2::setSigningCertText, m_log);
    });
}

bool ClsEmail::SetEncryptCert(ClsCert* cert)
{
    CallFrame frame(*this, "SetEncryptCert");
    return frame.run(false, [&] {
        return storeCertText(cert, m_engine.get(), &Email2::setEncryptCertText, m_log);
    });
}

ClsCert* ClsEmail::GetSigningCert()
{
    CallFrame frame(*this, "GetSigningCert");
    return frame.run<ClsCert*>(nullptr, [&]() -> ClsCert* {
        if (!m_engine) {
            m_log.logError("No internal email object");
            return nullptr;
        }
        std::unique_ptr<Certificate> cert = m_engine->getSigningCert(&m_log);
        if (!cert) {
            m_log.logError("No signing certificate has been set for this email.");
            return nullptr;
        }
        return new ClsCert(cert.release(), false);
    });
}

ClsCert* ClsEmail::GetEncryptCert()
{
    CallFrame frame(*this, "GetEncryptCert");
    return frame.run<ClsCert*>(nullptr, [&]() -> ClsCert* {
        if (!m_engine) {
            m_log.logError("No internal email object");
            return nullptr;
        }
        std::unique_ptr<Certificate> cert = m_engine->getEncryptCert(&m_log);
        if (!cert) return nullptr;
        return new ClsCert(cert.release(), false);
    });
}

bool ClsEmail::SetCSP(ClsCSP* csp)
{
    CallFrame frame(*this, "SetCSP");
    return frame.run(false, [&] {
        if (csp == nullptr) {
            m_log.logError("Null parameter");
            return false;
        }
        if (!m_engine) {
            m_log.logError("No internal email object");
            return false;
        }
        CryptoSettings s;
        s.takeFromCsp(*csp);
        m_engine->setCryptoSettings(s);
        return true;
    });
}

// ---- Results of receiving

bool ClsEmail::get_ReceivedSigned()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getReceivedSigned(); });
}

bool ClsEmail::get_ReceivedEncrypted()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getReceivedEncrypted(); });
}

bool ClsEmail::get_SignaturesValid()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getSignaturesValid(); });
}

bool ClsEmail::get_Decrypted()
{
    return runNoThrow(false, [&] { return getEmail2() && m_engine->getDecrypted(); });
}

void ClsEmail::get_SignedByX(XString& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            if (getEmail2()) firstSubject(m_engine->getSignerCerts(), out);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

void ClsEmail::get_EncryptedByX(XString& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            if (getEmail2()) firstSubject(m_engine->getEncrypterCerts(), out);
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

ClsCert* ClsEmail::GetSignedByCert()
{
    CallFrame frame(*this, "GetSignedByCert");
    return frame.run<ClsCert*>(
        nullptr, [&] { return copyOfFirstCert(m_engine.get(), &Email2::getSignerCerts, m_log); });
}

ClsCert* ClsEmail::GetEncryptedByCert()
{
    CallFrame frame(*this, "GetEncryptedByCert");
    return frame.run<ClsCert*>(nullptr, [&] {
        return copyOfFirstCert(m_engine.get(), &Email2::getEncrypterCerts, m_log);
    });
}

// ---- Body encryption

bool ClsEmail::AesEncryptX(XString& password)
{
    return runNoThrow(false, [&] { return AesEncrypt(password.getUtf8()); });
}

bool ClsEmail::AesEncrypt(const char* utf8Password)
{
    CallFrame frame(*this, "AesEncrypt");
    return frame.run(false, [&] {
        if (!m_engine) {
            m_log.logError("No internal email object");
            return false;
        }
        if (!m_engine->aesEncrypt(utf8Password ? utf8Password : "")) {
            m_log.logError("The bodies could not be encrypted; nothing was changed.");
            return false;
        }
        return true;
    });
}

bool ClsEmail::AesDecryptX(XString& password)
{
    return runNoThrow(false, [&] { return AesDecrypt(password.getUtf8()); });
}

bool ClsEmail::AesDecrypt(const char* utf8Password)
{
    CallFrame frame(*this, "AesDecrypt");
    return frame.run(false, [&] {
        if (!m_engine) {
            m_log.logError("No internal email object");
            return false;
        }
        return m_engine->aesDecrypt(utf8Password ? utf8Password : "", &m_log);
    });
}

} // namespace varnock
