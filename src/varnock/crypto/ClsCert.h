#pragma once
// ClsCert: the facade of the public Cert object, one X.509 certificate that an application loads
// from a file, from bytes or from base64 text, or receives from a store or the Crypt object, and
// then inspects. It holds at most one Certificate and forwards nearly everything to it.
//
// The log accumulates: a call does not clear what earlier calls left. The loading and encoding
// members enter a context named after them; the getters log into the current log without one.
// Strings come out as UTF-8 (the certificate's texts are UTF-8, see Certificate.h). Nothing here
// throws; an empty object answers every query with its empty value.

#include <varnock/foundation/ClsBase.h>
#include <varnock/platform/FileTime.h>

#include <memory>

namespace varnock {

class Certificate;
class DataBuffer;
class StringBuffer;
class XString;

class ClsCert : public ClsBase {
public:
    // An empty object.
    ClsCert();
    // Empty for null; with copy, a clone of the certificate (the caller keeps its own); without,
    // the object takes the certificate over.
    ClsCert(Certificate* cert, bool copy);
    ~ClsCert() override;

    // ---- Loading: each deletes the certificate held, then reads the new one; true when it has
    // a context, else the object stays empty.
    // A PEM certificate, PEM PKCS#7, DER certificate or the first certificate of a DER PKCS#7
    // in the file; a file that cannot be read leaves the held certificate.
    bool LoadFromFileX(XString& path);
    bool LoadFromBinary(DataBuffer& data);
    // PEM text, or base64 of anything LoadFromBinary reads.
    bool LoadFromBase64X(XString& encoded);
    // Base64 of a DER certificate only.
    bool SetFromEncodedX(XString& encoded);

    // ---- Writing
    // One line of base64 of the DER bytes; false ("Object does not contain a certificate") when
    // empty.
    bool GetEncodedX(XString& out);
    bool GetEncoded(StringBuffer& out);
    // The DER bytes to the file, replacing it; false without a log entry when empty.
    bool SaveToFile(XString& path);

    // ---- Queries
    bool HasPrivateKey();
    void get_IssuerEX(XString& out);
    void get_IssuerCX(XString& out);
    void get_IssuerSX(XString& out);
    void get_IssuerLX(XString& out);
    void get_IssuerOX(XString& out);
    void get_IssuerOUX(XString& out);
    void get_IssuerCNX(XString& out);
    void get_IssuerDNX(XString& out);
    void get_SubjectEX(XString& out);
    void get_SubjectCX(XString& out);
    void get_SubjectSX(XString& out);
    void get_SubjectLX(XString& out);
    void get_SubjectOX(XString& out);
    void get_SubjectOUX(XString& out);
    void get_SubjectCNX(XString& out);
    void get_SubjectDNX(XString& out);
    void get_Rfc822NameX(XString& out);
    void get_SerialNumberX(XString& out);
    // UTC calendar times; the current UTC time for an empty object.
    void get_ValidFrom(SYSTEMTIME& out);
    void get_ValidTo(SYSTEMTIME& out);
    bool get_ForServerAuthentication();
    bool get_ForClientAuthentication();
    bool get_ForCodeSigning();
    bool get_ForTimeStamping();
    bool get_ForSecureEmail();
    bool get_SignatureVerified();
    bool get_TrustedRoot();
    bool get_Expired();
    bool get_Revoked();
    void get_VersionX(XString& out);

private:
    // The store facade adds and removes the certificate a Cert holds; the Crypt facade encrypts
    // for it, signs with it and copies it; so does the Mime facade.
    friend class ClsCertStore;
    friend class ClsCrypt;
    friend class ClsMime;

    enum class Which { Issuer, Subject };
    bool replaceWith(std::unique_ptr<Certificate> cert);
    void namePart(Which which, const char* key, XString& out);
    void nameText(Which which, XString& out);
    template <class Test> bool flag(Test test);
    void validity(bool from, SYSTEMTIME& out);

    std::unique_ptr<Certificate> m_cert;
};

} // namespace varnock
