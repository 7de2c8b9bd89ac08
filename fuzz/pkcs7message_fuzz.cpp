// PKCS#7 messages from arbitrary bytes: the content-type reader, decryption of enveloped and
// signed-and-enveloped messages with a stored key, and the signed-message decoder with every signer
// verified (attached and detached), then the engine's attached verification with a pinned signer. A
// fixed certificate and key (below, made for this target only) let messages made for it reach the
// key and the signature checks.

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/platform/CertStoreHandle.h>
#include <varnock/platform/CryptMessages.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/text/ContentCoding.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// Base64 of DER, cut into adjacent literals that the compiler joins without line breaks. Replace
// this and the key below together: setup ties them only by a container name and doesn't compare
// them.
const char kCertBase64[] =
    "MIICbjCCAdegAwIBAgIUSMqB8l+pGOhtVbhPcZbyDGdgskowDQYJKoZIhvcNAQELBQAwNzEUMBIGA1UEAwwLRnV6ei"
    "BTaWduZXIxHzAdBgkqhkiG9w0BCQEWEGZ1enpAZXhhbXBsZS5jb20wIBcNMjYxMjI5MDEzNDA5WhgPMjEyNjEyMDUw"
    "MTM0MDlaMDcxFDASBgNVBAMMC0Z1enogU2lnbmVyMR8wHQYJKoZIhvcNAQkBFhBmdXp6QGV4YW1wbGUuY29tMIGfMA"
    "0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQC5X4F0NX8EWX8+PbHJJ56gMT9pcdJOBJ3EZ/BMoc7bx/lI3IzanVg5Ij8d"
    "63X3WNfimHEOPneol3lqNZdM6vJTrAvzRzXzp3s3+Q6AVvVp/SkxYTB7vP74BXPx6sO36/w6qjgmfCezuvPeb6yoHe"
    "3cDy910OZtmYQzAuHHzJvi8QIDAQABo3UwczAdBgNVHQ4EFgQUkaGNa+hKdYR1g3dQN87KFDtIFZ4wHwYDVR0jBBgw"
    "FoAUkaGNa+hKdYR1g3dQN87KFDtIFZ4wDwYDVR0TAQH/BAUwAwEB/zALBgNVHQ8EBAMCBaAwEwYDVR0lBAwwCgYIKw"
    "YBBQUHAwQwDQYJKoZIhvcNAQELBQADgYEAJWZxkXT+Ws5Ec6yaRIXHUgO6/Qeog1n5Y1VQu5hhMR89bveLrxgG5DSo"
    "8AYl3brlRIhNkSmHE3Fv6uUc8L/sszwCn1QaT6Uj/fDwA2fpwvNurvwns41CkX5jc+kkq8xq+/SXqX66nucjTt/KV1"
    "7wMSYtI9BqvYc06yU3AwmEwtQ=";
const char kKeyBase64[] =
    "MIICvOFYEWCCTrueqmkH3h3ROXQUNZBCVkQaweNcNfCNLfMJBSvowSN9gzVVuf09yvyklaBmH0qg7q7HctGw9Vhgwg"
    "vH+UjcjNqdWDkiPx3rdfdY1+KYcQ4+d6iXeWo1l0zq8lOsC/NHNfOnezf5DoBW9Wn9KTFhMHu8/vgFc/Hqw7fr/Dqq"
    "OCZ8J7O6895vrKgd7dwPL3XQ5m2ZhDMC4cfMm+LxAgMBAAECgYEAnaI7gUiklFxOuezYrEfGuk5msBIcVj/SsVv5mh"
    "DWyUqKD42NMbIvfZZDufuquwWPv58GNKimNHVqyAh+eugn285gERgVkooo2Eg0Qz2X4jW/0uJRFC9W2GjuFz+DD1fc"
    "BQ39hJxUzaZbpXjT3VtMYilJdk5bvV8CsZ12TUqGwIECQQDzbBOuKi2oJkZzDrVkwKEh5OWiOVrr42fKJSi1FuwwGt"
    "6s/VAZAuRGjR/1qg1C98hKeICXr1dKtlZ/k8hwUvv5AkEAwvOSIY4JAnxfZ/kbaGmAWmq0V06PXSk8K5YT1Fz+B4MK"
    "MieF9rEwrU9O85rtUrLWxGnJpk/58+yucEmjqz0suQJBAMN2qIL06X6ZZX6kc/H4YCsIU4ClT6YVD9WZawum4XdrTB"
    "1at0OuN8GTNvOcXlPFBfcOtiuXJ6AdtG1zLMNNT3kCQQC2IW41cQfTzbQoY98KNf5W+ndPVbK0W3C+W7Bc5x/gjrj4"
    "0Fnkdfe/AmgFSIlNiI0C5L4iZXdkPotdlj6VHUrpAkEAtox3PcHGHFB7SaAnSSHEByxRvQERVTMCXTIF/kA88NmyZr"
    "8jE1s/qC/C/0h57as4Q8d3LnrxDS1sfaYWhJM+xw==";

// A detached message verifies only if it was signed over exactly these 12 bytes; the terminating
// NUL is left out where they are passed.
const char kContent[] = "fuzz content";

// Copies the decoder's block into a vector and releases it with free, so callers own plain bytes
// and have nothing to clean up.
std::vector<u8> decoded(const char* base64)
{
    u32 n = 0;
    u8* block =
        ContentCoding::decodeBase64(base64, u32(std::char_traits<char>::length(base64)), &n);
    std::vector<u8> out(block, block + n);
    std::free(block);
    return out;
}

struct Fixture {
    CertContextRef cert;
    std::unique_ptr<CertStoreHandle> store;
};

// Set once during initialization, then shared by every input. Nothing deletes it, so no destructor
// runs on it at exit.
Fixture* g_fixture = nullptr;

// Global because the atexit handler, a lambda without captures, can't reach a local. It is
// constructed before the handler is registered, so it is still alive when the handler runs.
std::string s_dir;

} // namespace

// libFuzzer calls this once before the first input. Any setup failure aborts, since the inputs
// would otherwise run without a usable key or certificate.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/pkcs7message_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    s_dir = dir;
    std::atexit([] { std::filesystem::remove_all(s_dir); });
    // The variables must be set before the first key store call below, or a store that reads its
    // location from them would look elsewhere.
    setenv("XDG_DATA_HOME", dir, 1);
    for (const char* v :
         {"VARNOCK_MACHINE_KEYS_DIR", "VARNOCK_MACHINE_STORES_DIR", "VARNOCK_REGISTRY_DIR"})
        setenv(v, (std::string(dir) + "/" + v).c_str(), 1);
    const std::vector<u8> key = decoded(kKeyBase64), der = decoded(kCertBase64);
    // Zero means success. If the first store fails, the container is created and the store tried
    // once more; only a failure there aborts.
    if (KeyContainerStore::storePrivateKey(KeyScope::User, "fuzz", kKeySpecExchange, key.data(),
                                           key.size()) != 0 &&
        (KeyContainerStore::createContainer(KeyScope::User, "fuzz") != 0 ||
         KeyContainerStore::storePrivateKey(KeyScope::User, "fuzz", kKeySpecExchange, key.data(),
                                            key.size()) != 0))
        abort();
    g_fixture = new Fixture();
    g_fixture->cert = CertContextRef(CertContext::createFromDer(der.data(), der.size()));
    if (!g_fixture->cert) abort();
    KeyProviderInfo info;
    // Must match the container name the key was stored under, as this is the certificate's link to
    // its private key.
    info.containerName = "fuzz";
    g_fixture->cert.get()->setKeyProviderInfo(&info);
    g_fixture->store = CertStoreHandle::openMemory();
    if (!g_fixture->store || !g_fixture->store->add(*g_fixture->cert.get())) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pkcs7ContentType type;
    std::string name;
    // The result is kept instead of returning early: the decoders below also run on input this
    // reader rejects, and if one then accepts it, the run aborts.
    const bool typed = pkcs7ContentType(data, size, &type, &name);

    std::vector<u8> plain;
    CertContextRef recipient;
    if (decryptMessage({g_fixture->store.get()}, data, size, &plain, &recipient)) {
        if (!typed ||
            (type != Pkcs7ContentType::Enveloped && type != Pkcs7ContentType::AuthEnveloped) ||
            !recipient)
            abort();
    }

    SignerCertSource source;
    // Ignores the identifier asked for and offers the fixture certificate for any signer, so a
    // message naming an arbitrary issuer still gets as far as the signature check.
    source.lookup = [](const CertIssuerSerial&) { return g_fixture->cert; };
    OpenedSignedEnvelope opened;
    if (openSignedAndEnveloped({g_fixture->store.get()}, data, size, source, &opened)) {
        if (!typed || type != Pkcs7ContentType::SignedAndEnveloped || !opened.recipient) abort();
        // An unverified signer is a normal outcome; one reported as verified must carry the
        // certificate that verified it.
        for (const OpenedSignedEnvelope::Signer& s : opened.signers)
            if (s.verified && !s.result.certificate) abort();
    }
    // The same bytes are tried in both modes, and refusal in one doesn't skip the other.
    for (bool detached : {false, true}) {
        SignedMessage message;
        if (!message.decode(data, size, detached, reinterpret_cast<const u8*>(kContent),
                            sizeof kContent - 1))
            continue;
        if (!typed || type != Pkcs7ContentType::Signed) abort();
        const int count = message.signerCount();
        // Four signers at most, which bounds the signature work a single input can cause.
        for (int i = 0; i < count && i < 4; ++i) {
            CertIssuerSerial id;
            message.signerId(i, &id);
            SignerResult result;
            if (message.verifySigner(i, source, &result) && !result.certificate) abort();
        }
        SignerResult past;
        // Valid indexes end at count - 1, so count itself must be refused: with two signers, index
        // 2 fails, and with none, index 0 does.
        if (message.verifySigner(count, source, &past)) abort();
        message.certificates();
    }

    LogNull log;
    VN_Crypt crypt;
    // The Certificate gets a duplicate because the fixture's own context is needed again for the
    // next input.
    crypt.setVerifyCert(
        std::unique_ptr<Certificate>(new Certificate(g_fixture->cert.get()->duplicate(), nullptr)));
    DataBuffer message;
    message.append(data, u32(size));
    std::unique_ptr<DataBuffer> content;
    std::unique_ptr<Certificate> signer;
    // Failure is expected for most bytes, but success must deliver both the content and the
    // signer.
    if (crypt.verifySignature(message, &content, &signer, &log) && (!content || !signer)) abort();
    return 0;
}
