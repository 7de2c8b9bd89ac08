#pragma once
// The one place where the library starts OpenSSL. The cryptography services of platform/ (digests
// OpenSSL has, TLS, certificates, PKCS#7, PFX) call `ensureOpenSsl` before their first use; it loads
// the "default" and "legacy" providers once per process (legacy for the old algorithms that stored
// data still needs: RC2, RC4, DES, MD4, Blowfish), and is safe to call from several threads.

namespace varnock {

// True when the default provider is loaded; the legacy provider is optional (it may be missing
// from a minimal OpenSSL install) and `openSslLegacyAvailable` tells whether it loaded.
bool ensureOpenSsl();
bool openSslLegacyAvailable();

} // namespace varnock
