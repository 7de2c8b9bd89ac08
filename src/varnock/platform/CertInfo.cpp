#include <varnock/platform/CertInfo.h>

#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/platform/OpenSslOwners.h>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>

namespace varnock {

namespace {

struct NameKey {
    const char* oid;
    const char* key;
};

constexpr NameKey kNameKeys[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.7", "L"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"1.2.840.113549.1.9.1", "E"},
    {"2.5.4.6", "C"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.12", "T"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"2.5.4.4", "SN"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"2.5.4.5", "SERIALNUMBER"},
};

std::string oidText(const ASN1_OBJECT* obj)
{
    char buffer[256];
    int n = OBJ_obj2txt(buffer, sizeof buffer, obj, 1);
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    OBJ_obj2txt(&big[0], n + 1, obj, 1);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string attributeKey(const ASN1_OBJECT* obj)
{
    const std::string oid = oidText(obj);
    for (const NameKey& k : kNameKeys)
        if (oid == k.oid) return k.key;
    return "OID." + oid;
}

bool isTextType(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
        return true;
    default:
        return false;
    }
}

std::string hexForm(const ASN1_STRING* value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "#";
    const unsigned char* data = ASN1_STRING_get0_data(value);
    for (int i = 0; i < ASN1_STRING_length(value); ++i) {
        out += hex[data[i] >> 4];
        out += hex[data[i] & 15];
    }
    return out;
}

// The value as UTF-8 text, or in its hexadecimal form when it is not clean text.
std::string attributeValue(const ASN1_STRING* value)
{
    if (value == nullptr) return {};
    if (!isTextType(ASN1_STRING_type(value))) return hexForm(value);
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, value);
    const OpenSslBytes owner(utf8);
    if (n < 0) return hexForm(value);
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    if (text.find('\0') != std::string::npos) return hexForm(value);
    return text;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string quotedIfNeeded(const std::string& value)
{
    bool quote = !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
    for (char c : value)
        if (std::strchr(",+=\"<>#;\r\n", c) && c != '\0') quote = true;
    if (!quote) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string x500Text(const X509_NAME* name)
{
    std::string out;
    int lastSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(e);
        if (i > 0) out += set == lastSet ? " + " : ", ";
        lastSet = set;
        out += attributeKey(X509_NAME_ENTRY_get_object(e));
        out += '=';
        out += quotedIfNeeded(attributeValue(X509_NAME_ENTRY_get_data(e)));
    }
    return out;
}

std::string simpleText(const X509_NAME* name)
{
    const int count = X509_NAME_entry_count(name);
    if (count <= 0) return {};
    for (const char* wanted : {"CN", "OU", "O", "E"}) {
        for (int i = 0; i < count; ++i) {
            const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
            if (attributeKey(X509_NAME_ENTRY_get_object(e)) == wanted)
                return attributeValue(X509_NAME_ENTRY_get_data(e));
        }
    }
    return attributeValue(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
}

bool timeToUnix(const ASN1_TIME* t, s64* out)
{
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return false;
    const s64 days = daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    *out = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return true;
}

void decodeExtension(X509_EXTENSION* ext, CertExtensionInfo* info)
{
    if (info->oid == "2.5.29.15") {
        const Asn1StringPtr bits(static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(ext)));
        if (!bits) return;
        info->decoded = true;
        if (ASN1_STRING_length(bits.get()) > 0)
            info->keyUsageFirstByte = ASN1_STRING_get0_data(bits.get())[0];
    } else if (info->oid == "2.5.29.17") {
        const GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(ext)));
        if (!names) return;
        info->decoded = true;
        for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(names.get(), i);
            if (g->type != GEN_EMAIL) continue;
            const ASN1_IA5STRING* s = g->d.rfc822Name;
            std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                             static_cast<size_t>(ASN1_STRING_length(s)));
            // No address holds a NUL byte; read as text, such a name would pass for the address
            // before the NUL.
            if (name.find('\0') == std::string::npos) info->rfc822Names.push_back(std::move(name));
        }
    } else if (info->oid == "2.5.29.37") {
        const ExtendedKeyUsagePtr usage(static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(ext)));
        if (!usage) return;
        info->decoded = true;
        for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i)
            info->purposeOids.push_back(oidText(sk_ASN1_OBJECT_value(usage.get(), i)));
    }
}

} // namespace

std::string certNameText(const CertContext& cert, CertNameKind kind, CertNameFormat format)
{
    const X509_NAME* name = kind == CertNameKind::Issuer ? X509_get_issuer_name(cert.native())
                                                         : X509_get_subject_name(cert.native());
    if (name == nullptr) return {};
    return format == CertNameFormat::X500 ? x500Text(name) : simpleText(name);
}

bool certSerialBytes(const CertContext& cert, std::vector<u8>* out)
{
    out->clear();
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert.native());
    if (serial == nullptr) return false;
    OpenSslBytes owner;
    const int n = i2dOwned(i2d_ASN1_INTEGER, serial, &owner);
    if (n <= 2) return false;
    const unsigned char* der = owner.get();
    // Tag, then a short or long form length, then the content octets.
    size_t header = 2;
    if (der[1] & 0x80) header += der[1] & 0x7F;
    if (header < static_cast<size_t>(n)) out->assign(der + header, der + n);
    return !out->empty();
}

bool certValidity(const CertContext& cert, s64* notBefore, s64* notAfter)
{
    return timeToUnix(X509_get0_notBefore(cert.native()), notBefore) &&
           timeToUnix(X509_get0_notAfter(cert.native()), notAfter);
}

CertValidityTimes certValidityTimes(const CertContext& cert)
{
    CertValidityTimes times;
    times.hasNotBefore = timeToUnix(X509_get0_notBefore(cert.native()), &times.notBefore);
    if (!times.hasNotBefore) times.notBefore = 0;
    times.hasNotAfter = timeToUnix(X509_get0_notAfter(cert.native()), &times.notAfter);
    if (!times.hasNotAfter) times.notAfter = 0;
    return times;
}

std::string certPublicKeyAlgorithmOid(const CertContext& cert)
{
    X509_PUBKEY* key = X509_get_X509_PUBKEY(cert.native());
    ASN1_OBJECT* algorithm = nullptr;
    if (key == nullptr || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, key) != 1 ||
        algorithm == nullptr)
        return {};
    return oidText(algorithm);
}

std::vector<CertExtensionInfo> certExtensions(const CertContext& cert)
{
    std::vector<CertExtensionInfo> out;
    X509* x = cert.native();
    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* ext = X509_get_ext(x, i);
        CertExtensionInfo info;
        info.oid = oidText(X509_EXTENSION_get_object(ext));
        decodeExtension(ext, &info);
        out.push_back(std::move(info));
    }
    return out;
}

evp_pkey_st* certLoadPrivateKey(const CertContext& cert)
{
    KeyProviderInfo info;
    if (!cert.getKeyProviderInfo(&info)) {
        setCryptoError(cryptoerr::kNoKey);
        return nullptr;
    }
    if (!ensureOpenSsl()) {
        setCryptoError(cryptoerr::kNoKey);
        return nullptr;
    }
    const KeyScope scope = info.machineKeyset ? KeyScope::Machine : KeyScope::User;
    std::vector<u8> der;
    if (KeyContainerStore::loadPrivateKey(scope, info.containerName, info.keySpec, &der) != 0) {
        setCryptoError(cryptoerr::kNoKey);
        return nullptr;
    }
    const unsigned char* p = der.data();
    const Pkcs8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    KeyContainerStore::wipeKeyBytes(der);
    PkeyPtr key(p8 ? EVP_PKCS82PKEY(p8.get()) : nullptr);
    if (key && X509_check_private_key(cert.native(), key.get()) != 1) key.reset();
    ERR_clear_error();
    if (!key) setCryptoError(cryptoerr::kNoKey);
    return key.release();
}

bool certPrivateKeyMatches(const CertContext& cert)
{
    const PkeyPtr key(certLoadPrivateKey(cert));
    return key != nullptr;
}

} // namespace varnock
