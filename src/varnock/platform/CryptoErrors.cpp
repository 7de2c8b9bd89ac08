/*
 * Pairs the error codes of the cryptographic services with English texts and hands codes to the
 * thread's last error. A failing service calls the setter, and a text is looked up later by the
 * number alone, so the two functions share nothing but the code values.
 */
#include <varnock/platform/CryptoErrors.h>

#include <varnock/platform/LastError.h>

namespace varnock {

namespace {

struct ErrorText {
    u32 code;
    const char* text;
};

// Each code has one row, since the search stops at the first match and a second row for the same
// code would never be read. Row order is otherwise free. A code added to the header needs a row
// here, or its lookup gives null.
constexpr ErrorText kTexts[] = {
    {cryptoerr::kBadKeyset, "The key container does not exist."},
    {cryptoerr::kKeysetExists, "The key container already exists."},
    {cryptoerr::kProviderNotDefined, "No cryptographic provider of that name is installed."},
    {cryptoerr::kProviderTypeNotDefined, "No cryptographic provider of that type is installed."},
    {cryptoerr::kBadKeysetParam, "The key container name or the flags are not valid."},
    {cryptoerr::kStoreFailure, "The key container store could not be read or written."},
    {cryptoerr::kUntrustedStore,
     "A store must belong to the caller or to root and be writable by its owner only."},
    {cryptoerr::kBadEncoding, "The data is not a valid encoding of the expected object."},
    {cryptoerr::kNotFound, "The object or property was not found."},
    {cryptoerr::kRevoked, "The certificate is revoked."},
    {cryptoerr::kNoRevocationCheck,
     "The revocation status of the certificate could not be checked."},
    {cryptoerr::kInvalidMessageType, "The cryptographic message is not of the expected type."},
    {cryptoerr::kExists, "The object or property already exists."},
    {cryptoerr::kAccessDenied, "Access is denied."},
    {cryptoerr::kInvalidPassword, "The specified password is not correct."},
    {cryptoerr::kNoKey, "Key does not exist."},
    {cryptoerr::kNoDecryptCert, "Cannot find the certificate and private key for decryption."},
    {cryptoerr::kNoSigner, "The signer index is past the last signer of the message."},
    {cryptoerr::kBadSignature, "The signature is invalid."},
    {cryptoerr::kHashValue, "The hash value is not correct."},
    {cryptoerr::kUnknownAlgorithm, "Unknown cryptographic algorithm."},
    {cryptoerr::kBadData, "Bad data."},
    {cryptoerr::kUntrustedRoot,
     "A certificate chain processed, but terminated in a root certificate which is not trusted."},
    {cryptoerr::kChaining, "A certificate chain could not be built to a trusted root authority."},
    {cryptoerr::kCertExpired,
     "A required certificate is not within its validity period when verifying against the "
     "signing time."},
    {cryptoerr::kWrongUsage, "The certificate is not valid for the requested usage."},
};

} // namespace

void setCryptoError(u32 code)
{
    // The codes have their top bit set, so as an int they are negative: kBadKeyset, 0x80090016,
    // becomes -2146893802. Cast back to u32 before comparing with a cryptoerr constant or looking
    // up the text.
    setLastError(static_cast<int>(code));
}

const char* cryptoErrorText(u32 code)
{
    for (const ErrorText& e : kTexts)
        if (e.code == code) return e.text;
    return nullptr;
}

} // namespace varnock
