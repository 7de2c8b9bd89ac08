#include <varnock/crypto/CryptoSettings.h>

#include <varnock/crypto/ClsCSP.h>
#include <varnock/foundation/XString.h>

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

void CryptoSettings::takeFromCsp(ClsCSP& csp)
{
    inUse = 1;
    hashAlgId = static_cast<u32>(csp.get_HashAlgorithmID());
    hashNumBits = csp.get_HashNumBits();
    encryptAlgId = static_cast<u32>(csp.get_EncryptAlgorithmID());
    encryptNumBits = csp.get_EncryptNumBits();
    XString hash, cipher, provider, container;
    csp.get_HashAlgorithmX(hash);
    csp.get_EncryptAlgorithmX(cipher);
    csp.get_ProviderNameX(provider);
    csp.get_KeyContainerNameX(container);
    hashAlgName.setString(hash.getUtf8());
    encryptAlgName.setString(cipher.getUtf8());
    providerName.setString(provider.getUtf8());
    containerName.setString(container.getUtf8());
}

} // namespace varnock
