#pragma once
// The cryptographic providers of this layer, standing where a Windows program acquired a provider
// context from the system: a fixed catalogue of named providers, each with its list of algorithms,
// over the key containers of platform/KeyContainerStore.h.
//
// Catalogue (all of provider type 1, "RSA full"; software implementation, version 2.0):
//   "Microsoft Base Cryptographic Provider v1.0": RC2 40, RC4 40, DES 56, SHA-1, MD2, MD4, MD5,
//       the SSL3 and MAC hashes, RSA signature and key exchange of 512 bits.
//   "Microsoft Enhanced Cryptographic Provider v1.0" and "Microsoft Strong Cryptographic
//       Provider": AES 128, 192 and 256 (named "AES", listed first, so that the first cipher of a
//       provider is a modern one), RC2 128, RC4 128, DES 56, 3DES TWO KEY 112, 3DES 168, the
//       hashes of Base with HMAC, RSA of 1,024 bits.
//   "Microsoft Enhanced RSA and AES Cryptographic Provider": the Enhanced list with SHA-256,
//       SHA-384 and SHA-512 after SHA-1.
// RC2 of 40 bits, RC4 and DES are listed because stored data still uses them; choosing a default
// for new data is the callers' business (they skip them).
//
// A context is acquired for one key container of the user or the machine scope, or as a verify
// context that needs no container. Provider names match without regard to ASCII case; a null or
// empty provider name is the Strong provider. Failures return null and set the calling thread's
// last error to a code of platform/CryptoErrors.h.

#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

constexpr u32 kProvRsaFull = 1;
constexpr u32 kProvImplSoftware = 2;
constexpr u32 kProvVersion = 0x200;

// Acquisition flags.
constexpr u32 kAcquireNewKeyset = 0x8;
constexpr u32 kAcquireMachineKeyset = 0x20;
constexpr u32 kAcquireVerifyContext = 0xF0000000u;

// Algorithm identifiers; the class bits (id & 0xE000) tell signature 0x2000, data encryption
// 0x6000, hash 0x8000, key exchange 0xA000.
namespace algid {
constexpr u32 kMd2 = 0x8001, kMd4 = 0x8002, kMd5 = 0x8003, kSha1 = 0x8004, kMac = 0x8005;
constexpr u32 kSsl3ShaMd5 = 0x8008, kHmac = 0x8009;
constexpr u32 kSha256 = 0x800C, kSha384 = 0x800D, kSha512 = 0x800E;
constexpr u32 kRsaSign = 0x2400, kRsaKeyExchange = 0xA400;
constexpr u32 kDes = 0x6601, kRc2 = 0x6602, k3Des = 0x6603, k3Des112 = 0x6609;
constexpr u32 kAes128 = 0x660E, kAes192 = 0x660F, kAes256 = 0x6610, kRc4 = 0x6801;
} // namespace algid

struct ProviderAlgorithm {
    u32 algId = 0;
    u32 bits = 0;
    std::string name;
};

class ProviderContext {
public:
    // Acquires a context. flags: kAcquireVerifyContext (container must be null or empty),
    // kAcquireMachineKeyset (machine scope), kAcquireNewKeyset (create the container; fails with
    // kKeysetExists when it is there). Without a verify flag, a null or empty container names the
    // account's default container (platform/AccountName.h). Errors: kProviderNotDefined,
    // kProviderTypeNotDefined, kBadKeysetParam, kBadKeyset (no such container), kKeysetExists,
    // kStoreFailure.
    static std::unique_ptr<ProviderContext> acquire(const char* container, const char* provider,
                                                    u32 providerType, u32 flags);

    // The provider names of the catalogue, in its order.
    static std::vector<std::string> providerNames();

    ProviderContext(const ProviderContext&) = delete;
    ProviderContext& operator=(const ProviderContext&) = delete;
    ~ProviderContext();

    // The container of the context as first written (empty for a verify context).
    const std::string& containerName() const { return m_container; }
    // The provider's name as the catalogue writes it.
    const std::string& providerName() const;
    u32 providerType() const { return kProvRsaFull; }
    u32 implementationType() const { return kProvImplSoftware; }
    u32 version() const { return kProvVersion; }
    bool isVerifyContext() const { return m_verify; }
    KeyScope scope() const { return m_scope; }

    // Walks the provider's algorithm list: first restarts at its head. False past the end.
    bool nextAlgorithm(bool first, ProviderAlgorithm* out);
    // Walks the names of the key containers of the context's scope, read from disk when first is
    // set. False past the end.
    bool nextContainer(bool first, std::string* out);

private:
    ProviderContext(size_t provider, KeyScope scope, bool verify, std::string container);

    size_t m_provider;
    KeyScope m_scope;
    bool m_verify;
    std::string m_container;
    size_t m_nextAlgorithm = 0;
    std::vector<std::string> m_containers;
    size_t m_nextContainer = 0;
};

} // namespace varnock
