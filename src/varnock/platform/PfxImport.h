#pragma once
// PFX (PKCS#12) import, standing where a Windows program handed a PFX blob to the system: the
// password is checked, every private key goes into a key container (platform/KeyContainerStore.h:
// directories 0700, key files 0600) and every certificate comes back in a memory store
// (platform/CertStoreHandle.h), the certificate of each key linked to its container by the
// key-provider property and carrying the bag's friendly name.
//
// Formats: what OpenSSL 3 decodes with its default and legacy providers: PBES2 with AES and
// PBKDF2 (the current default of the tools), the PKCS#12 PBE schemes with 3DES and RC2-40 and a
// SHA-1 MAC (the legacy forms), and files without a MAC, whose password is then checked by
// decrypting them. An empty password also tries the absent password, as tools write both.
//
// Containers: each key's container is named "pfx-" and the hexadecimal SHA-256 of its public key,
// so importing the same file again reuses the container instead of leaving an orphan. A key whose
// certificate the PFX does not hold is stored the same way (nothing links it to a certificate
// then, but it is not lost), and the import's report names its container. RSA keys are
// stored as key-exchange keys (they decrypt and sign), other keys as signature keys. Keys are
// always stored readable by their owner; the exportable flag has no stronger form here.
//
// The user-protected flag asks for a prompt each time the key is used, which this system cannot
// show: such an import is refused (kAccessDenied) before anything is stored.
//
// Failures set the calling thread's last error: kInvalidPassword (the password does not open the
// data), kBadEncoding (not PKCS#12, or a part that does not decode), kAccessDenied, or the code of
// the key-container store. Key bytes are wiped after use and never leave this module in the clear.

#include <varnock/platform/CertStoreHandle.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <string>
#include <vector>

namespace varnock {

// What an import stored.
struct PfxImportReport {
    // Certificates returned in the store, and how many of them got a key.
    int certificates = 0;
    int certificatesWithKey = 0;
    // The containers of the keys the PFX holds without their certificate.
    std::vector<std::string> keysWithoutCertificate;
};

// Key-set flags of an import.
constexpr u32 kPfxExportable = 0x1;
constexpr u32 kPfxUserProtected = 0x2;
constexpr u32 kPfxMachineKeyset = 0x20;
constexpr u32 kPfxUserKeyset = 0x1000;

// Whether the password (UTF-8, null for none) opens the PFX data.
bool pfxVerifyPassword(const u8* data, size_t size, const char* password);

// Stores the keys and returns the certificates; null on failure (nothing is left stored when the
// data does not decode; keys stored before a later key failed stay in their containers). report,
// when given, is filled on success.
std::unique_ptr<CertStoreHandle> pfxImportCertStore(const u8* data, size_t size,
                                                    const char* password, u32 flags,
                                                    PfxImportReport* report = nullptr);

} // namespace varnock
