// The name-part splitter, two ways.
//
// On arbitrary text, with both the subject and the issuer rules: every pair has a key without
// surrounding white space and in upper case, and the issuer rules never give more pairs than the
// subject rules.
//
// Round trip: the input is cut at 0xFE bytes into attribute values (the low bits of a value's
// first byte choose its key and whether it joins the name component before it); a certificate
// with that subject is read, its name rendered and split again. The parts must be exactly the
// attributes, each value read back as it went in (outer quotes removed and doubled
// quotes undone, the hexadecimal form of a value that is not clean text decoded). A value can never
// make a part of its own.

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/platform/CertContext.h>
#include <varnock/platform/CertInfo.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr size_t kMaxValues = 8;

struct Attribute {
    int nid;
    const char* key;
};

constexpr Attribute kAttributes[] = {
    {NID_commonName, "CN"},  {NID_organizationName, "O"},   {NID_organizationalUnitName, "OU"},
    {NID_localityName, "L"}, {NID_pkcs9_emailAddress, "E"}, {NID_streetAddress, "STREET"}};

struct Added {
    std::string key;
    std::string value;
};

void checkKeys(const OwnedPtrArray<StringPair>& parts)
{
    for (int i = 0; i < parts.getSize(); ++i) {
        const std::string key = parts.elementAt(i)->getKey();
        for (char c : key)
            if (c >= 'a' && c <= 'z') abort();
        if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) abort();
    }
}

std::string unquoted(const std::string& v)
{
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        out += v[i];
        if (v[i] == '"') ++i;
    }
    return out;
}

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The bytes of the hexadecimal form the renderer writes for a value that is not clean text
// ("#" and two digits a byte); the text itself when it is not of that form.
std::string hexDecoded(const std::string& v)
{
    if (v.empty() || v[0] != '#' || v.size() % 2 == 0) return v;
    std::string bytes;
    for (size_t i = 1; i + 1 < v.size(); i += 2) {
        const int hi = hexDigit(v[i]), lo = hexDigit(v[i + 1]);
        if (hi < 0 || lo < 0) return v;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    return bytes;
}

// A signed certificate made once; each run gives a copy of it a new subject. Its signature then no
// longer fits, which the reader does not check, and nothing is signed per run.
X509* templateCert()
{
    static X509* cert = [] {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        X509* x = X509_new();
        if (key == nullptr || x == nullptr) abort();
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        if (X509_sign(x, key, nullptr) <= 0) abort();
        EVP_PKEY_free(key);
        return x;
    }();
    return cert;
}

void roundTrip(const uint8_t* data, size_t size)
{
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    if (!name) return;
    std::vector<Added> added;
    size_t start = 0;
    for (size_t i = 0; i <= size && added.size() < kMaxValues; ++i) {
        if (i < size && data[i] != 0xFE) continue;
        if (i > start) {
            const uint8_t selector = data[start];
            const Attribute& a =
                kAttributes[(selector & 0x0F) % (sizeof kAttributes / sizeof kAttributes[0])];
            const bool join = !added.empty() && (selector & 0x10) != 0;
            const std::string value(reinterpret_cast<const char*>(data + start + 1), i - start - 1);
            // A value that its string type refuses leaves a reason in OpenSSL's error queue;
            // it is dropped at once, so that no run keeps memory a later one frees.
            if (!value.empty() &&
                X509_NAME_add_entry_by_NID(name.get(), a.nid, MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(value.data()),
                                           static_cast<int>(value.size()), -1, join ? -1 : 0) == 1)
                added.push_back(Added{a.key, value});
            ERR_clear_error();
        }
        start = i + 1;
    }
    if (added.empty()) return;
    // A copy per run, so that a run frees everything it allocates (the leak check rescans the
    // heap after any run that does not).
    std::unique_ptr<X509, decltype(&X509_free)> copy(X509_dup(templateCert()), X509_free);
    X509* x = copy.get();
    // The copy keeps the encoding it was read from until told to encode its fields again.
    if (x == nullptr || X509_set_subject_name(x, name.get()) != 1 ||
        i2d_re_X509_tbs(x, nullptr) <= 0)
        return;
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    if (n <= 0) return;
    CertContextRef cert(CertContext::createFromDer(der, static_cast<size_t>(n)));
    OPENSSL_free(der);
    if (!cert) abort();

    const std::string dn = certNameText(*cert.get(), CertNameKind::Subject, CertNameFormat::X500);
    OwnedPtrArray<StringPair> parts;
    Certificate::splitNameParts(dn.c_str(), true, parts);
    if (parts.getSize() != static_cast<int>(added.size())) abort();
    // The values of one multi-valued component come back in their encoding's order (a DER set is
    // sorted), so each part is matched to one attribute not matched yet. A text that begins with
    // "#" reads like the hexadecimal form (and a literal "#..." renders the same), so it matches
    // either as it stands or decoded.
    std::vector<std::pair<std::string, std::string>> left;
    for (const Added& a : added)
        left.emplace_back(a.key, a.value);
    for (int i = 0; i < parts.getSize(); ++i) {
        const StringPair* p = parts.elementAt(i);
        std::pair<std::string, std::string> part(p->getKey(), unquoted(p->getValue()));
        auto match = std::find(left.begin(), left.end(), part);
        if (match == left.end()) {
            part.second = hexDecoded(part.second);
            match = std::find(left.begin(), left.end(), part);
        }
        if (match == left.end()) abort();
        left.erase(match);
    }
}

} // namespace

// OpenSSL fills its caches (algorithm fetches, the template certificate) on first use; doing that
// here keeps every later run free of allocations that outlive it, which the leak check would
// otherwise rescan the heap for after each one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const uint8_t warmUp[] = {'A', 'x', 0xFE, 'E', 'a', '@', 'b'};
    for (int i = 0; i < 4; ++i)
        roundTrip(warmUp, sizeof warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dn(reinterpret_cast<const char*>(data), size);
    OwnedPtrArray<StringPair> subject, issuer;
    Certificate::splitNameParts(dn.c_str(), true, subject);
    Certificate::splitNameParts(dn.c_str(), false, issuer);
    checkKeys(subject);
    checkKeys(issuer);
    if (issuer.getSize() > subject.getSize()) abort();
    roundTrip(data, size);
    return 0;
}
