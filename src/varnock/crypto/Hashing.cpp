#include <varnock/crypto/Hashing.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/platform/CryptoProviders.h>
#include <varnock/platform/PlatformHash.h>

namespace varnock {

namespace {

constexpr u32 MAX_DIGEST = 64;
const char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";

// A verify context on the base provider, trying the flag combinations in the order a provider
// might accept them; null when none does.
std::unique_ptr<ProviderContext> acquireBaseProvider()
{
    const u32 attempts[] = {kAcquireVerifyContext, kAcquireVerifyContext | kAcquireNewKeyset,
                            kAcquireVerifyContext | kAcquireMachineKeyset,
                            kAcquireVerifyContext | kAcquireNewKeyset | kAcquireMachineKeyset};
    for (u32 flags : attempts) {
        std::unique_ptr<ProviderContext> context =
            ProviderContext::acquire(nullptr, kBaseProvider, kProvRsaFull, flags);
        if (context) return context;
    }
    return nullptr;
}

// An empty input is a message like any other: its digest is the one FIPS 180-4 (and RFC 1319
// for MD2) gives for the empty message.
bool platformDigest(PlatformHashAlgorithm algorithm, const DataBuffer& in, DataBuffer& out,
                    LogBase& log)
{
    if (!acquireBaseProvider()) {
        log.logError("Failed to acquire default CSP");
        return false;
    }
    PlatformHash hash;
    if (!hash.create(algorithm)) {
        log.logError("Failed to create hash object.");
        return false;
    }
    if (!hash.hashData(in.getData2(), in.getSize())) {
        log.logError("Failed to hash data.");
        return false;
    }
    const u32 size = hash.hashSize();
    if (size == 0 || size > MAX_DIGEST) {
        log.logError("Failed to get hash size.");
        return false;
    }
    u8 digest[MAX_DIGEST];
    if (!hash.hashValue(digest, sizeof digest)) {
        log.logError("Failed to get hash data.");
        return false;
    }
    // Exactly the digest's size: the growth step of an append would make a 20,000-byte block for
    // every digest.
    out.clear();
    return out.appendExact(digest, size);
}

} // namespace

Hashing::Hashing() = default;

Hashing::~Hashing() = default;

bool Hashing::sha1Digest(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    return platformDigest(PlatformHashAlgorithm::Sha1, in, out, log);
}

bool Hashing::sha256Digest(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    return platformDigest(PlatformHashAlgorithm::Sha256, in, out, log);
}

bool Hashing::md2Digest(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    return platformDigest(PlatformHashAlgorithm::Md2, in, out, log);
}

} // namespace varnock
