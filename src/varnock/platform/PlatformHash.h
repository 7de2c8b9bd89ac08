#pragma once
// The platform's digest service: what a cryptographic provider's hash objects were. SHA-1 and
// SHA-256 come from OpenSSL (started through ensureOpenSsl); MD2, which the OpenSSL builds of the
// supported systems lack, from the layer's own Md2. The steps mirror a provider's hash object
// (acquiring the provider is platform/CryptoProviders.h's): create it for an algorithm, hash data
// into it, read its size and its value.

#include <varnock/platform/Types.h>

#include <cstddef>
#include <memory>

namespace varnock {

enum class PlatformHashAlgorithm { Sha1, Md2, Sha256 };

class PlatformHash {
public:
    PlatformHash();
    ~PlatformHash();
    PlatformHash(const PlatformHash&) = delete;
    PlatformHash& operator=(const PlatformHash&) = delete;

    // A fresh hash object for the algorithm; false when the service cannot make one.
    bool create(PlatformHashAlgorithm algorithm);
    // Adds bytes; false without a hash object or when the service fails.
    bool hashData(const void* data, size_t n);
    // The digest size in bytes; 0 without a hash object.
    u32 hashSize() const;
    // Finishes the digest into out (capacity bytes, at least hashSize()); false without a hash
    // object, for a smaller capacity, or when the service fails. The object is spent afterwards.
    bool hashValue(u8* out, u32 capacity);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace varnock
