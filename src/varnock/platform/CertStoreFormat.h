#pragma once
// The serialized form of a certificate store: the file of a file store and of a system store,
// and (one entry at a time) the values of a registry store. It keeps each certificate with its
// properties: the link to the key container of its private key, the friendly name, and any
// property this version does not interpret, which is written back as it was read.
//
// Layout, every number a little-endian u32:
//     magic       8 bytes "VNCSTOR1"
//     count       number of records (so that a file cut at a record boundary is seen as cut)
//     then count records, the last one ending the file:
//     kind        1 (a certificate; no other kind exists in this version)
//     size        bytes of the entry that follows
//     entry       as below
// An entry:
//     derSize     bytes of the certificate
//     der         one DER certificate, exactly derSize bytes
//     count       number of properties
//     then count times:
//     id          property identifier (platform/CertContext.h)
//     size        bytes of the value
//     value       for kCertKeyProviderProp: containerSize, container (UTF-8), providerSize,
//                 provider (UTF-8), providerType, flags (0x20: the machine's key containers),
//                 keySpec; for kCertFriendlyNameProp UTF-8 text; any other value as raw bytes.
// A file of zero bytes is an empty store (a file just created). Anything else that does not
// follow the layout exactly (a size that overruns its record, bytes left inside a record or after
// the last one, a key-provider value that does not decode, a property given twice) makes the
// whole store corrupt: it is not read, and the stores never overwrite it. No size read from the
// data allocates more than the data holds.

#include <varnock/platform/CertContext.h>
#include <varnock/platform/Types.h>

#include <vector>

namespace varnock {

// The largest store file the readers accept.
constexpr size_t kMaxCertStoreFileSize = size_t(64) << 20;

// Reads a whole store. False when the bytes are corrupt (out is then empty).
bool decodeCertStore(const u8* data, size_t size, std::vector<CertContextRef>* out);
// Writes a whole store (the magic and count, then one record per certificate, in order).
void encodeCertStore(const std::vector<CertContextRef>& certs, std::vector<u8>* out);

// One entry: a new context carrying the properties, or null when the bytes are corrupt.
CertContext* decodeCertEntry(const u8* data, size_t size);
void encodeCertEntry(const CertContext& cert, std::vector<u8>* out);

} // namespace varnock
