#include <varnock/crypto/CryptoSettings.h>

namespace varnock {

CryptoSettings::CryptoSettings() {}

CryptoSettings::~CryptoSettings() {}

void CryptoSettings::copyFrom(const CryptoSettings& other)
{
    if (&other == this) return;
    providerName.setStringSb(other.providerName);
    containerName.setStringSb(other.containerName);
    inUse = other.inUse;
    hashAlgId = other.hashAlgId;
    hashNumBits = other.hashNumBits;
    hashAlgName.setStringSb(other.hashAlgName);
    encryptAlgId = other.encryptAlgId;
    encryptNumBits = other.encryptNumBits;
    encryptAlgName.setStringSb(other.encryptAlgName);
}

} // namespace varnock
