#pragma once
// Hashing: the SHA-1, SHA-256 and MD2 digests computed through the platform's cryptography service:
// a verify context on the base provider (ProviderContext), then a hash object (PlatformHash:
// OpenSSL for SHA-1, the platform layer's own MD2), with the messages a provider's digest calls are
// known by. The library's own SHA-1 engine is in Sha1.h.

#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;

class Hashing {
public:
    Hashing();
    virtual ~Hashing();

    // out is cleared and receives the 20-byte SHA-1 or 16-byte MD2 digest. An empty input gives
    // the digest of the empty message (a departure from the service these calls stand for, which
    // refused it with "No data to hash", so that the digest of an empty file could not be had).
    // A service failure logs "Failed to acquire default CSP", "Failed to create hash object.",
    // "Failed to hash data.", "Failed to get hash size." or "Failed to get hash data.". False on
    // every failure.
    static bool sha1Digest(const DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool md2Digest(const DataBuffer& in, DataBuffer& out, LogBase& log);
    // The 32-byte SHA-256 digest the same way.
    static bool sha256Digest(const DataBuffer& in, DataBuffer& out, LogBase& log);
};

} // namespace varnock
