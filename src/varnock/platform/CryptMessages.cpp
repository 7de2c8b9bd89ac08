/*
 * Builds, opens and checks CMS and PKCS #7 messages with OpenSSL, using the library's own
 * certificate contexts and stores. The library's error code is set through one helper, which also
 * empties OpenSSL's error queue. Enveloped data is opened by pairing the recipients named in the
 * message with store certificates that have a private key. Signed data is decoded once, which also
 * hashes the content, and its signers are then verified by index against those digests.
 * Signed-and-enveloped messages go through the PKCS7 interface, where decryption and signer checks
 * share one BIO chain.
 */
#include <varnock/platform/CryptMessages.h>

#include <varnock/platform/CertInfo.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>
#include <cstring>
#include <ctime>

namespace varnock {

namespace {

// Returns false so that a caller can finish with return fail(code). The queue is emptied because
// OpenSSL's errors stay with the thread and would otherwise show up in a later, unrelated call.
bool fail(u32 code)
{
    ERR_clear_error();
    setCryptoError(code);
    return false;
}

// OpenSSL's BIO and DER routines count in int and long.
bool fitsInt(size_t n)
{
    return n <= static_cast<size_t>(INT_MAX);
}

// A read-only memory BIO over the bytes (an empty one for none).
BioPtr memoryOver(const u8* data, size_t size)
{
    // BIO_new_mem_buf refuses a null pointer, so empty input is given a static byte with length 0.
    // The BIO does not copy, so data must outlive it, and callers check fitsInt first because a
    // negative length would mean a C string.
    static const u8 kNothing = 0;
    return BioPtr(BIO_new_mem_buf(size ? data : &kNothing, static_cast<int>(size)));
}

bool takeMemory(BIO* bio, std::vector<u8>* out)
{
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    if (n < 0) return false;
    // The bytes still belong to the BIO, so they are copied out before it is freed.
    out->assign(reinterpret_cast<const u8*>(p), reinterpret_cast<const u8*>(p) + n);
    return true;
}

bool encodeCms(CMS_ContentInfo* cms, std::vector<u8>* out)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    return bio && i2d_CMS_bio(bio.get(), cms) == 1 && takeMemory(bio.get(), out);
}

CmsPtr decodeCms(const u8* der, size_t size)
{
    if (der == nullptr || size == 0 || !fitsInt(size)) return nullptr;
    // d2i moves the pointer it is given, so it gets a copy of der.
    const unsigned char* p = der;
    return CmsPtr(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(size)));
}

// ---- algorithms

// An algorithm's object identifier and OpenSSL's name for it.
struct OidName {
    const char* oid;
    const char* name;
};

constexpr OidName kCiphers[] = {
    {"2.16.840.1.101.3.4.1.2", "AES-128-CBC"},
    {"2.16.840.1.101.3.4.1.22", "AES-192-CBC"},
    {"2.16.840.1.101.3.4.1.42", "AES-256-CBC"},
    {"1.2.840.113549.3.7", "DES-EDE3-CBC"},
    {"1.3.14.3.2.7", "DES-CBC"},
};
constexpr char kRc2Oid[] = "1.2.840.113549.3.2";

// Maps a content-encryption identifier to a cipher, or null when it is not known. keyBits counts
// only for RC2, whose single identifier covers several key lengths: 40, 64 and 128 each pick a
// cipher, while 56 gives null. For the table entries the identifier alone decides.
CipherPtr contentCipher(const char* oid, u32 keyBits)
{
    if (oid == nullptr) return nullptr;
    const char* name = nullptr;
    for (const OidName& c : kCiphers)
        if (std::strcmp(c.oid, oid) == 0) name = c.name;
    if (std::strcmp(oid, kRc2Oid) == 0)
        name = keyBits == 40    ? "RC2-40-CBC"
               : keyBits == 64  ? "RC2-64-CBC"
               : keyBits == 128 ? "RC2-CBC"
                                : nullptr;
    if (name == nullptr) return nullptr;
    // The fetch also gives null when no loaded provider has the algorithm, which can happen to RC2
    // and single DES because they belong to OpenSSL's legacy provider.
    return CipherPtr(EVP_CIPHER_fetch(nullptr, name, nullptr));
}

constexpr OidName kDigests[] = {
    {"1.3.14.3.2.26", "SHA1"},
    {"2.16.840.1.101.3.4.2.1", "SHA256"},
    {"2.16.840.1.101.3.4.2.2", "SHA384"},
    {"2.16.840.1.101.3.4.2.3", "SHA512"},
    {"1.2.840.113549.2.5", "MD5"},
};

// Takes the dotted form and matches it exactly. An unlisted identifier gives null, which
// signMessage reports as an unknown algorithm.
MdPtr signingDigest(const std::string& oid)
{
    for (const OidName& d : kDigests)
        if (oid == d.oid) return MdPtr(EVP_MD_fetch(nullptr, d.name, nullptr));
    return nullptr;
}

// ---- identifiers

bool integerContentOctets(const ASN1_INTEGER* value, std::vector<u8>* out)
{
    OpenSslBytes der;
    const int n = i2dOwned(i2d_ASN1_INTEGER, value, &der);
    if (n < 2) return false;
    // Tag, then a short or long form length, then the content octets.
    const u8* p = der.get();
    // The bytes 02 01 05 have a short length, so the header is 2 and the content is 05. In 02 81
    // 80 ... the second byte has its high bit set and its low bits say one length byte follows, so
    // the header is 3.
    size_t header = 2;
    if (p[1] & 0x80) header += p[1] & 0x7F;
    if (header < static_cast<size_t>(n)) out->assign(p + header, p + n);
    return !out->empty();
}

bool nameDer(const X509_NAME* name, std::vector<u8>* out)
{
    OpenSslBytes der;
    const int n = i2dOwned(i2d_X509_NAME, name, &der);
    if (n <= 0) return false;
    out->assign(der.get(), der.get() + n);
    return true;
}

// Goes through DER, so the new context does not depend on the lifetime of the message that holds
// cert. A failed encoding gives an empty reference.
CertContextRef contextOf(X509* cert)
{
    OpenSslBytes der;
    const int n = i2dOwned(i2d_X509, cert, &der);
    if (n <= 0) return CertContextRef();
    return CertContextRef(CertContext::createFromDer(der.get(), static_cast<size_t>(n)));
}

// Reads the signing time from a CMS signer's signed attributes. It is false when the attribute is
// missing, is of another type or does not parse, and out is then left untouched. The fields are in
// UTC, hence timegm: 700101000010Z gives 10.
bool timeOfAttribute(CMS_SignerInfo* si, s64* out)
{
    const int index = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (index < 0) return false;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, index);
    ASN1_TYPE* value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    if (value == nullptr ||
        (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return false;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME*>(value->value.asn1_string), &tm) != 1)
        return false;
    *out = static_cast<s64>(timegm(&tm));
    return true;
}

// Whether the recipient info names the certificate: a key-transport recipient by issuer and serial
// or key identifier, a key-agreement recipient through one of its encrypted keys.
bool recipientNames(CMS_RecipientInfo* info, X509* cert)
{
    const int type = CMS_RecipientInfo_type(info);
    // The compare functions return 0 for a match, as strcmp does.
    if (type == CMS_RECIPINFO_TRANS) return CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0;
    // The remaining recipient types, such as a shared key or a password, name no certificate.
    if (type != CMS_RECIPINFO_AGREE) return false;
    STACK_OF(CMS_RecipientEncryptedKey)* keys = CMS_RecipientInfo_kari_get0_reks(info);
    for (int i = 0; i < sk_CMS_RecipientEncryptedKey_num(keys); ++i)
        if (CMS_RecipientEncryptedKey_cert_cmp(sk_CMS_RecipientEncryptedKey_value(keys, i), cert) ==
            0)
            return true;
    return false;
}

struct TypeName {
    int nid;
    Pkcs7ContentType type;
    const char* name;
};

constexpr TypeName kTypes[] = {
    {NID_pkcs7_data, Pkcs7ContentType::Data, "data"},
    {NID_pkcs7_signed, Pkcs7ContentType::Signed, "signedData"},
    {NID_pkcs7_enveloped, Pkcs7ContentType::Enveloped, "envelopedData"},
    {NID_pkcs7_signedAndEnveloped, Pkcs7ContentType::SignedAndEnveloped, "signedAndEnvelopedData"},
    {NID_pkcs7_digest, Pkcs7ContentType::Digested, "digestedData"},
    {NID_pkcs7_encrypted, Pkcs7ContentType::Encrypted, "encryptedData"},
    {NID_id_smime_ct_authEnvelopedData, Pkcs7ContentType::AuthEnveloped, "authEnvelopedData"},
};

} // namespace

bool pkcs7ContentType(const u8* der, size_t size, Pkcs7ContentType* type, std::string* name)
{
    if (der == nullptr || size == 0 || !fitsInt(size) || !ensureOpenSsl())
        return fail(cryptoerr::kBadEncoding);
    // ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }: the
    // type is the first element, whatever the content holds.
    const unsigned char* p = der;
    long length = 0;
    int tag = 0, xclass = 0;
    // Moves p past the outer header and sets length to the size of its content. For 30 0B 06 09
    // ... p ends at the 06 and length is 11.
    const int rc = ASN1_get_object(&p, &length, &tag, &xclass, static_cast<long>(size));
    // Bit 0x80 marks a malformed header, including a stated length that runs past size, so a
    // truncated message ends here.
    if ((rc & 0x80) || tag != V_ASN1_SEQUENCE || !(rc & V_ASN1_CONSTRUCTED))
        return fail(cryptoerr::kBadEncoding);
    Asn1ObjectPtr oid(d2i_ASN1_OBJECT(nullptr, &p, length));
    if (!oid) return fail(cryptoerr::kBadEncoding);
    const int nid = OBJ_obj2nid(oid.get());
    // An identifier OpenSSL does not know has the number NID_undef, which matches no row and falls
    // through to Other.
    for (const TypeName& t : kTypes) {
        if (t.nid == nid) {
            *type = t.type;
            *name = t.name;
            return true;
        }
    }
    char text[128];
    const int n = OBJ_obj2txt(text, sizeof text, oid.get(), 1);
    *type = Pkcs7ContentType::Other;
    // OBJ_obj2txt returns the length the full dotted text needs, even when the buffer is smaller.
    // A result of 5 for 1.2.3 is used as it is; one of 130 does not fit in 128, so the name is
    // left empty instead of cut short.
    name->assign(text, n > 0 && n < static_cast<int>(sizeof text) ? static_cast<size_t>(n) : 0);
    ERR_clear_error();
    return true;
}

// Encrypts the data once for all the recipients. The algorithm is settled before the recipients
// are looked at, so an unknown cipher is reported even when the list is empty.
bool encryptMessage(const std::vector<const CertContext*>& recipients, const char* contentOid,
                    u32 keyBits, const u8* data, size_t size, std::vector<u8>* out)
{
    out->clear();
    if (!ensureOpenSsl()) return fail(cryptoerr::kUnknownAlgorithm);
    if (!fitsInt(size)) return fail(cryptoerr::kBadData);
    CipherPtr cipher = contentCipher(contentOid, keyBits);
    if (!cipher) return fail(cryptoerr::kUnknownAlgorithm);
    BorrowedX509Stack certs(sk_X509_new_null());
    if (!certs || recipients.empty()) return fail(cryptoerr::kNotFound);
    // One null entry fails the whole call, so no message is made that a listed recipient could not
    // open. sk_X509_push takes no reference: the contexts must live until CMS_encrypt has
    // returned.
    for (const CertContext* r : recipients)
        if (r == nullptr || !sk_X509_push(certs.get(), r->native()))
            return fail(cryptoerr::kNotFound);
    BioPtr in = memoryOver(data, size);
    if (!in) return fail(cryptoerr::kBadData);
    // CMS_BINARY keeps the bytes as given; without it OpenSSL would turn line ends into the CRLF
    // text form.
    CmsPtr cms(CMS_encrypt(certs.get(), in.get(), cipher.get(), CMS_BINARY));
    if (!cms || !encodeCms(cms.get(), out)) return fail(cryptoerr::kBadData);
    ERR_clear_error();
    return true;
}

// Tries the message's recipients in order, each against the store certificates, and stops at the
// first pair that decrypts. On failure out and recipient are left empty.
bool decryptMessage(const std::vector<const CertStoreHandle*>& stores, const u8* der, size_t size,
                    std::vector<u8>* out, CertContextRef* recipient)
{
    out->clear();
    if (recipient) *recipient = CertContextRef();
    if (!ensureOpenSsl()) return fail(cryptoerr::kBadEncoding);
    CmsPtr cms = decodeCms(der, size);
    if (!cms) return fail(cryptoerr::kBadEncoding);
    const int type = OBJ_obj2nid(CMS_get0_type(cms.get()));
    if (type != NID_pkcs7_enveloped && type != NID_id_smime_ct_authEnvelopedData)
        return fail(cryptoerr::kInvalidMessageType);

    std::vector<CertContextRef> candidates;
    for (const CertStoreHandle* store : stores) {
        std::vector<CertContextRef> certs;
        // A null store, or one that cannot list its certificates, is passed over and the others
        // still count.
        if (store != nullptr && store->certificates(&certs))
            candidates.insert(candidates.end(), certs.begin(), certs.end());
    }
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms.get());
    // Tells the caller how far the search came: it stays at this value while no named certificate
    // with a private key is found, and becomes kBadData once such a key was tried and failed.
    u32 error = cryptoerr::kNoDecryptCert;
    for (int i = 0; i < sk_CMS_RecipientInfo_num(infos); ++i) {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(infos, i);
        for (const CertContextRef& cert : candidates) {
            if (!cert || !recipientNames(info, cert.get()->native())) continue;
            PkeyPtr key(certLoadPrivateKey(*cert.get()));
            if (!key) continue;
            // A failed attempt may leave a content key behind: each attempt decodes afresh.
            CmsPtr attempt = decodeCms(der, size);
            BioPtr plain(BIO_new(BIO_s_mem()));
            // The recipient info is not passed on: CMS_decrypt finds it again in the fresh copy
            // from the certificate.
            if (attempt && plain &&
                CMS_decrypt(attempt.get(), key.get(), cert.get()->native(), nullptr, plain.get(),
                            CMS_BINARY) == 1 &&
                takeMemory(plain.get(), out)) {
                if (recipient) *recipient = cert;
                ERR_clear_error();
                return true;
            }
            out->clear();
            error = cryptoerr::kBadData;
        }
    }
    return fail(error);
}

// Builds the message in steps: an open structure, the signer, the signing time, the certificates,
// then the content, at which point the signature is made. Whatever the signature must cover has to
// be in place before CMS_final.
bool signMessage(const SignParams& params, const u8* data, size_t size, std::vector<u8>* out)
{
    out->clear();
    if (params.signer == nullptr) return fail(cryptoerr::kNotFound);
    if (!ensureOpenSsl()) return fail(cryptoerr::kUnknownAlgorithm);
    if (!fitsInt(size)) return fail(cryptoerr::kBadData);
    MdPtr digest = signingDigest(params.digestOid);
    if (!digest) return fail(cryptoerr::kUnknownAlgorithm);
    PkeyPtr key(certLoadPrivateKey(*params.signer));
    if (!key) return fail(cryptoerr::kNoKey);

    // CMS_PARTIAL leaves the structure open for the additions below, and CMS_DETACHED leaves the
    // content out of the encoded message although it is still signed.
    const unsigned int flags = CMS_PARTIAL | CMS_BINARY | (params.detached ? CMS_DETACHED : 0);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms) return fail(cryptoerr::kBadData);
    // CMS_NOCERTS stops OpenSSL from adding the signer's certificate by itself, so it is carried
    // only when params.certificates lists it. CMS_NOSMIMECAP leaves out the S/MIME capabilities
    // attribute.
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), params.signer->native(), key.get(),
                                         digest.get(), CMS_NOCERTS | CMS_NOSMIMECAP | CMS_BINARY);
    if (si == nullptr) return fail(cryptoerr::kBadSignature);
    // ASN1_TIME_set picks UTCTime for the years 1950 to 2049 and GeneralizedTime outside them, so
    // the attribute is added under when->type and not a fixed type.
    Asn1TimePtr when(ASN1_TIME_set(nullptr, static_cast<time_t>(params.signingTime)));
    if (!when ||
        CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, when->type, when.get(), -1) != 1)
        return fail(cryptoerr::kBadData);
    // Certificates are compared by their encoding and carried once: for A, B, A the third is found
    // in added and skipped. Null entries are skipped too.
    std::vector<const CertContext*> added;
    for (const CertContext* c : params.certificates) {
        if (c == nullptr) continue;
        bool seen = false;
        for (const CertContext* a : added)
            seen = seen || a->encoded() == c->encoded();
        if (seen) continue;
        if (CMS_add1_cert(cms.get(), c->native()) != 1) return fail(cryptoerr::kBadData);
        added.push_back(c);
    }
    BioPtr in = memoryOver(data, size);
    // CMS_final reads the content, computes the digest and signs, so encoding must come after it.
    if (!in || CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY) != 1 ||
        !encodeCms(cms.get(), out))
        return fail(cryptoerr::kBadSignature);
    ERR_clear_error();
    return true;
}

// ---- signed and enveloped

namespace {

bool issuerSerialOf(const PKCS7_ISSUER_AND_SERIAL* id, CertIssuerSerial* out)
{
    return id && nameDer(id->issuer, &out->issuer) &&
           integerContentOctets(id->serial, &out->serial);
}

// Matches issuer and serial together, since a serial number is unique only within its issuer. A
// missing id matches nothing.
bool namedBy(const PKCS7_ISSUER_AND_SERIAL* id, X509* cert)
{
    return id && X509_NAME_cmp(id->issuer, X509_get_issuer_name(cert)) == 0 &&
           ASN1_INTEGER_cmp(id->serial, X509_get0_serialNumber(cert)) == 0;
}

// The PKCS7 counterpart of timeOfAttribute, with the same types accepted and the same results on
// failure.
bool signingTimeOf(PKCS7_SIGNER_INFO* si, s64* out)
{
    ASN1_TYPE* value = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime);
    if (value == nullptr ||
        (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return false;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME*>(value->value.asn1_string), &tm) != 1)
        return false;
    *out = static_cast<s64>(timegm(&tm));
    return true;
}

// Reads the whole content through the chain; false when the cipher found the padding wrong (a
// wrong key or damaged content).
bool readDecrypted(BIO* chain, std::vector<u8>* out)
{
    u8 buffer[16384];
    for (;;) {
        const int n = BIO_read(chain, buffer, sizeof buffer);
        // BIO_read gives 0 or less both at the end and on an error, so the cipher's status below
        // decides. On false, out may already hold part of the content, which the caller must drop.
        if (n <= 0) break;
        out->insert(out->end(), buffer, buffer + n);
    }
    BIO* cipher = BIO_find_type(chain, BIO_TYPE_CIPHER);
    return cipher != nullptr && BIO_get_cipher_status(cipher) == 1;
}

// Records one result for each signer, in message order. The chain must have been read to its end
// first, because PKCS7_signatureVerify takes the content digest from the digest BIOs in it.
void checkSigners(PKCS7* p7, BIO* chain, const SignerCertSource& source, OpenedSignedEnvelope* out)
{
    STACK_OF(X509)* carried = p7->d.signed_and_enveloped->cert;
    // sk_X509_num gives -1 for a null stack, so a message that carries no certificates skips the
    // loop.
    for (int i = 0; i < sk_X509_num(carried); ++i)
        if (CertContextRef ref = contextOf(sk_X509_value(carried, i)))
            out->certificates.push_back(std::move(ref));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, i);
        OpenedSignedEnvelope::Signer signer;
        signer.result.hasSigningTime = signingTimeOf(si, &signer.result.signingTime);
        CertIssuerSerial id;
        // A given certificate is the sole candidate: when it does not match, neither the message
        // nor the lookup is asked. Otherwise the message's own certificates come first and the
        // lookup is the fallback.
        if (source.only != nullptr) {
            if (namedBy(si->issuer_and_serial, source.only->native()))
                signer.result.certificate =
                    CertContextRef(const_cast<CertContext*>(source.only)->duplicate());
        } else {
            X509* inMessage =
                carried ? X509_find_by_issuer_and_serial(carried, si->issuer_and_serial->issuer,
                                                         si->issuer_and_serial->serial)
                        : nullptr;
            if (inMessage)
                signer.result.certificate = contextOf(inMessage);
            else if (source.lookup && issuerSerialOf(si->issuer_and_serial, &id))
                signer.result.certificate = source.lookup(id);
        }
        // A missing certificate or a bad signature is noted in this signer's entry and the loop
        // goes on, so one failure does not hide the others' results.
        if (!signer.result.certificate) {
            signer.error = cryptoerr::kNotFound;
        } else if (PKCS7_signatureVerify(chain, p7, si,
                                         signer.result.certificate.get()->native()) == 1) {
            signer.verified = true;
        } else {
            signer.error = cryptoerr::kBadSignature;
        }
        out->signers.push_back(std::move(signer));
    }
    ERR_clear_error();
}

} // namespace

// True means the content was decrypted, not that a signature held: the outcome for each signer is
// in out->signers and must be read there.
bool openSignedAndEnveloped(const std::vector<const CertStoreHandle*>& stores, const u8* der,
                            size_t size, const SignerCertSource& source, OpenedSignedEnvelope* out)
{
    *out = OpenedSignedEnvelope();
    if (der == nullptr || size == 0 || !fitsInt(size) || !ensureOpenSsl())
        return fail(cryptoerr::kBadEncoding);
    const unsigned char* p = der;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(size)));
    if (!p7) return fail(cryptoerr::kBadEncoding);
    // The type is tested first because d is a union, whose signed_and_enveloped member has meaning
    // only for this type.
    if (!PKCS7_type_is_signedAndEnveloped(p7.get()) || p7->d.signed_and_enveloped == nullptr)
        return fail(cryptoerr::kInvalidMessageType);

    std::vector<CertContextRef> candidates;
    for (const CertStoreHandle* store : stores) {
        std::vector<CertContextRef> certs;
        if (store != nullptr && store->certificates(&certs))
            candidates.insert(candidates.end(), certs.begin(), certs.end());
    }
    STACK_OF(PKCS7_RECIP_INFO)* infos = p7->d.signed_and_enveloped->recipientinfo;
    u32 error = cryptoerr::kNoDecryptCert;
    for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(infos); ++i) {
        PKCS7_RECIP_INFO* info = sk_PKCS7_RECIP_INFO_value(infos, i);
        for (const CertContextRef& cert : candidates) {
            if (!cert || !namedBy(info->issuer_and_serial, cert.get()->native())) continue;
            PkeyPtr key(certLoadPrivateKey(*cert.get()));
            if (!key) continue;
            // The digest BIOs sit in front of the cipher BIO, so one read through the chain both
            // decrypts the content and hashes the plain bytes.
            BioPtr chain(PKCS7_dataDecode(p7.get(), key.get(), nullptr, cert.get()->native()));
            // Local to the attempt, so the partial output of a failed one never reaches out.
            std::vector<u8> content;
            if (!chain || !readDecrypted(chain.get(), &content)) {
                error = cryptoerr::kBadData;
                continue;
            }
            out->content = std::move(content);
            out->recipient = cert;
            // Has to run while the chain is alive and after readDecrypted has drained it.
            checkSigners(p7.get(), chain.get(), source, out);
            return true;
        }
    }
    return fail(error);
}

// ---- verification

struct SignedMessage::Impl {
    // Declared before digests and so destroyed after it: for attached content the chain reads from
    // memory that this structure owns.
    CmsPtr cms;
    // The content read through the digest BIOs of every signer: they hold what the signers'
    // digests are compared with.
    BioPtr digests;
};

SignedMessage::SignedMessage() = default;

// Defined below Impl, so that the complete type is known where m_impl is destroyed.
SignedMessage::~SignedMessage() = default;

// Parses the message and runs its content through the digests, which verifySigner needs. With
// detached set the content comes from the caller, otherwise from the message.
bool SignedMessage::decode(const u8* der, size_t size, bool detached, const u8* content,
                           size_t contentSize)
{
    // Cleared first, so after a failed decode the object holds no message and signerCount() is 0.
    m_impl.reset();
    m_content.clear();
    if (!ensureOpenSsl()) return fail(cryptoerr::kBadEncoding);
    if (detached && !fitsInt(contentSize)) return fail(cryptoerr::kBadData);
    auto impl = std::make_unique<Impl>();
    impl->cms = decodeCms(der, size);
    if (!impl->cms) return fail(cryptoerr::kBadEncoding);
    if (OBJ_obj2nid(CMS_get0_type(impl->cms.get())) != NID_pkcs7_signed)
        return fail(cryptoerr::kInvalidMessageType);
    BioPtr given;
    if (detached) {
        given = memoryOver(content, contentSize);
        if (!given) return fail(cryptoerr::kBadData);
    } else if (CMS_is_detached(impl->cms.get())) {
        return fail(cryptoerr::kInvalidMessageType);
    }
    // The chain takes over the BIO given: freeing the chain frees it.
    impl->digests.reset(CMS_dataInit(impl->cms.get(), given.get()));
    if (!impl->digests) return fail(cryptoerr::kBadEncoding);
    // Given up only after success: had CMS_dataInit failed, given would still own its BIO and free
    // it. For attached content it is null and this does nothing.
    given.release();
    u8 buffer[16384];
    for (;;) {
        // Each read both collects content and feeds the digests, so the loop must reach the end
        // even when nobody wants m_content.
        const int n = BIO_read(impl->digests.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        m_content.insert(m_content.end(), buffer, buffer + n);
    }
    ERR_clear_error();
    m_impl = std::move(impl);
    return true;
}

int SignedMessage::signerCount() const
{
    if (!m_impl) return 0;
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(m_impl->cms.get());
    return infos ? sk_CMS_SignerInfo_num(infos) : 0;
}

std::vector<CertContextRef> SignedMessage::certificates() const
{
    std::vector<CertContextRef> out;
    if (!m_impl) return out;
    // CMS_get1_certs returns a stack of its own with a reference on each entry, or null when there
    // are none. Entries that cannot be turned into a context are left out.
    OwnedX509Stack certs(CMS_get1_certs(m_impl->cms.get()));
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
        CertContextRef ref = contextOf(sk_X509_value(certs.get(), i));
        if (ref) out.push_back(std::move(ref));
    }
    ERR_clear_error();
    return out;
}

bool SignedMessage::signerId(int index, CertIssuerSerial* out) const
{
    // Also covers an object without a message, whose count is 0, so m_impl is not touched when
    // null.
    if (index < 0 || index >= signerCount()) return false;
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(m_impl->cms.get()), index);
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    // A signer may be named by key identifier instead. Issuer and serial are then null and the
    // answer is false, so verifySigner makes no lookup.
    if (CMS_SignerInfo_get0_signer_id(si, &keyId, &issuer, &serial) != 1 || issuer == nullptr ||
        serial == nullptr)
        return false;
    return nameDer(issuer, &out->issuer) && integerContentOctets(serial, &out->serial);
}

// Finds the signer's certificate, ties it to the signer info, checks the signed attributes and
// then the content, and unties it again. The certificate found stays in result even when a check
// fails.
bool SignedMessage::verifySigner(int index, const SignerCertSource& source,
                                 SignerResult* result) const
{
    *result = SignerResult();
    if (index < 0 || index >= signerCount()) return fail(cryptoerr::kNoSigner);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(m_impl->cms.get()), index);
    // Filled in before anything is checked, so the time is only the message's claim unless the
    // function returns true.
    result->hasSigningTime = timeOfAttribute(si, &result->signingTime);

    if (source.only != nullptr) {
        if (CMS_SignerInfo_cert_cmp(si, source.only->native()) == 0)
            result->certificate =
                CertContextRef(const_cast<CertContext*>(source.only)->duplicate());
    } else {
        OwnedX509Stack certs(CMS_get1_certs(m_impl->cms.get()));
        for (int i = 0; certs && i < sk_X509_num(certs.get()) && !result->certificate; ++i) {
            X509* candidate = sk_X509_value(certs.get(), i);
            if (CMS_SignerInfo_cert_cmp(si, candidate) == 0)
                result->certificate = contextOf(candidate);
        }
        CertIssuerSerial id;
        if (!result->certificate && source.lookup && signerId(index, &id))
            result->certificate = source.lookup(id);
    }
    if (!result->certificate) return fail(cryptoerr::kNotFound);

    CMS_SignerInfo_set1_signer_cert(si, result->certificate.get()->native());
    // The count is -1 when the signer has no signed attributes at all.
    const bool hasSignedAttributes = CMS_signed_get_attr_count(si) >= 0;
    // With signed attributes the signature covers them, and one of them holds the content's
    // digest, so two checks are needed: the signature here, the digest below. Without them the
    // signature is over the content itself and verify_content does the whole job.
    bool ok = !hasSignedAttributes || CMS_SignerInfo_verify(si) == 1;
    if (!ok) {
        CMS_SignerInfo_set1_signer_cert(si, nullptr);
        return fail(cryptoerr::kBadSignature);
    }
    ok = CMS_SignerInfo_verify_content(si, m_impl->digests.get()) == 1;
    CMS_SignerInfo_set1_signer_cert(si, nullptr);
    // With attributes the signature has already held, so a failure means the content's hash
    // differs; without them it is the signature that failed.
    if (!ok) return fail(hasSignedAttributes ? cryptoerr::kHashValue : cryptoerr::kBadSignature);
    ERR_clear_error();
    return true;
}

} // namespace varnock
