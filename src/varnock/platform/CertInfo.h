#pragma once
// What a certificate says, read from its parsed form for the layers above: its names rendered as
// text, its serial number, validity period, public-key algorithm and the extensions the library
// reads, and whether the private key its key-provider property points to belongs to it.
//
// Name rendering (the X.500 form): the relative distinguished names in the order they are
// encoded, separated by ", "; the values of a multi-valued name joined by " + "; each value as
// KEY=value with the keys CN, L, O, OU, E, C, S, STREET, T, G, I, SN, DC and SERIALNUMBER, and
// "OID." followed by the dotted object identifier for any other attribute. Text values come out
// as UTF-8. A value is put in double quotes (an inner quote doubled) when it holds one of
// , + = " < > # ; or a line break, or begins or ends with a blank. A value that is not text, is
// not valid in its string type or holds a NUL byte is written as "#" and the hexadecimal of its
// bytes (and so quoted).
// The simple form is the single best display value: the first CN, else OU, else O, else E,
// else the first value, without key or quotes; empty for an empty name.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/Types.h>

#include <string>
#include <vector>

struct evp_pkey_st;

namespace varnock {

enum class CertNameKind { Issuer, Subject };
enum class CertNameFormat { Simple, X500 };

// The issuer or subject name in the form asked for.
std::string certNameText(const CertContext& cert, CertNameKind kind, CertNameFormat format);

// The serial number's content octets as encoded (most significant first, the sign byte kept, so
// 00 A0 1F stays three bytes). False when the certificate has none.
bool certSerialBytes(const CertContext& cert, std::vector<u8>* out);

// The not-before and not-after times in seconds since 1970 (UTC). False when they cannot be read.
bool certValidity(const CertContext& cert, s64* notBefore, s64* notAfter);

// The two times of the validity period, each read on its own, so that one malformed time does
// not take the other with it; a time that cannot be read has its flag false and its value 0.
struct CertValidityTimes {
    bool hasNotBefore = false;
    s64 notBefore = 0;
    bool hasNotAfter = false;
    s64 notAfter = 0;
};
CertValidityTimes certValidityTimes(const CertContext& cert);

// The dotted object identifier of the subject public key's algorithm; empty when unreadable.
std::string certPublicKeyAlgorithmOid(const CertContext& cert);

// One extension as listed in the certificate. `decoded` is false for an extension of a kind
// that is not read here or that does not decode; the other fields are filled only for the
// kinds they belong to.
struct CertExtensionInfo {
    std::string oid;
    bool decoded = false;
    // 2.5.29.15: the first byte of the key-usage bit string (0 when it is empty).
    u8 keyUsageFirstByte = 0;
    // 2.5.29.17: the RFC 822 names, in order; a name holding a NUL byte is left out.
    std::vector<std::string> rfc822Names;
    // 2.5.29.37: the purpose object identifiers, in order.
    std::vector<std::string> purposeOids;
};

// The extensions in the order the certificate lists them.
std::vector<CertExtensionInfo> certExtensions(const CertContext& cert);

// Whether the key-provider property names a container that holds a private key matching the
// certificate's public key. The key is read, compared and wiped; it never leaves this call.
bool certPrivateKeyMatches(const CertContext& cert);

// The private key that the key-provider property points to, when it matches the certificate's
// public key: a new OpenSSL key the caller frees (for the message services of this layer), or null
// with the last error set (kNoKey when no matching key is stored, kBadKeysetParam when the property
// is missing).
evp_pkey_st* certLoadPrivateKey(const CertContext& cert);

} // namespace varnock
