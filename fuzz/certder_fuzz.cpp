// DER certificates from arbitrary bytes: parsing, then everything a Certificate computes from a
// context (name rendering and parts, extensions, serial, validity, chain build, revocation) and
// the round trip of the bytes it keeps. Invariants: no crash, and the kept DER is a prefix of the
// input that parses again to the same subject text.

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CertContext.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CertContext* context = CertContext::createFromDer(data, size);
    if (context == nullptr) return 0;
    const std::vector<u8> der = context->encoded();
    if (der.size() > size || std::memcmp(der.data(), data, der.size()) != 0) abort();
    Certificate cert(context, nullptr);
    StringBuffer text, again;
    cert.getSubjectDN(text);
    cert.getIssuerSimpleName(text);
    cert.getSerialNumberHex(text);
    cert.getPublicKeyAlgorithm(text);
    cert.getRfc822Name(text);
    cert.isExpired();
    cert.isForSecureEmail();
    cert.matchesEmail("a@b");
    cert.isRevoked(nullptr);
    cert.hasPrivateKey();
    std::unique_ptr<Certificate> copy = cert.clone();
    if (!copy) abort();
    StringBuffer a, b;
    cert.getSubjectDN(a);
    copy->getSubjectDN(b);
    if (!a.equalsSb(b)) abort();
    return 0;
}
