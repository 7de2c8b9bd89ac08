#pragma once
// ClsCSP: the facade of the public Csp object. It shows one cryptographic provider (its name and
// type, its key containers, its algorithms by class) and keeps one chosen hash and one chosen
// encryption algorithm of it, which the Crypt object and the MIME and e-mail objects take over.
//
// The provider is acquired once, as a verify context (no key container is touched), at
// construction or at the first member that needs it after a failed attempt; it then stays for the
// object's life, whatever ProviderName or KeyContainerName are set to afterwards. Every
// acquisition attempt adds its lines ("AcquireCSP", "WindowsError", ...) to the object's log,
// which only SetEncryptAlgorithm clears (it alone runs the call frame). Without a provider every
// query gives its empty result.
//
// Default choices never fall on a legacy cipher (RC2 of 40 bits, RC4, DES): Initialize skips
// them when it picks a default, though SetEncryptAlgorithm may still select one by name.

#include <varnock/crypto/CryptoAlg.h>
#include <varnock/crypto/CryptoSP.h>
#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/StringBuffer.h>

#include <memory>

namespace varnock {

class ClsStringArray;
class XString;

class ClsCSP : public ClsBase {
public:
    // Provider "Microsoft Enhanced Cryptographic Provider v1.0", key container the account name;
    // acquires the provider and counts its algorithms.
    ClsCSP();
    ~ClsCSP() override;

    // ---- Names (setting an empty text is ignored)
    void get_ProviderNameX(XString& out);
    void put_ProviderNameX(XString& name);
    void get_KeyContainerNameX(XString& out);
    void put_KeyContainerNameX(XString& name);
    // Set the provider name to one of the catalogue's providers; true.
    bool SetProviderMicrosoftBase();
    bool SetProviderMicrosoftStrong();
    bool SetProviderMicrosoftEnhanced();
    bool SetProviderMicrosoftRsaAes();
    // The provider's type (1), or 0 without a provider.
    int get_ProviderType();

    // ---- Algorithms by class: counts of the last count (construction or Initialize); the
    // index-th name (false, out empty, outside the range) and bit length (0 outside it).
    int get_NumEncryptAlgorithms() const { return m_numEncrypt; }
    int get_NumHashAlgorithms() const { return m_numHash; }
    int get_NumKeyExchangeAlgorithms() const { return m_numKeyExchange; }
    int get_NumSignatureAlgorithms() const { return m_numSignature; }
    bool GetEncryptionAlgorithmX(int index, XString& out);
    bool GetHashAlgorithmX(int index, XString& out);
    bool GetKeyExchangeAlgorithmX(int index, XString& out);
    bool GetSignatureAlgorithmX(int index, XString& out);
    int GetEncryptionNumBits(int index);
    int GetHashNumBits(int index);
    int GetKeyExchangeNumBits(int index);
    int GetSignatureNumBits(int index);

    // ---- Key containers of the provider's scope
    int get_NumKeyContainers();
    bool GetKeyContainerNameX(int index, XString& out);
    // A new string array (the caller owns it) with every container name; empty without a
    // provider; null only when it cannot be made.
    ClsStringArray* GetKeyContainerNames();

    // ---- The selections
    void get_EncryptAlgorithmX(XString& out);
    void get_HashAlgorithmX(XString& out);
    int get_EncryptAlgorithmID();
    int get_HashAlgorithmID();
    int get_EncryptNumBits();
    int get_HashNumBits();
    // Select the first hash (encryption) algorithm of that name (trimmed, without case); its bit
    // length, or 0 with the selection unchanged when none matches.
    int SetHashAlgorithmX(XString& name);
    int SetEncryptAlgorithmX(XString& name);
    // Whether the provider lists an algorithm of that kind, name (trimmed, without case) and
    // exact bit length.
    bool HasHashAlgorithmX(XString& name, int numBits);
    bool HasEncryptAlgorithmX(XString& name, int numBits);
    // Recounts, keeps the selections the provider still lists, fills the empty ones with the
    // defaults and takes the provider's own names; false without a provider.
    bool Initialize();

private:
    enum class AlgClass { Encrypt, Hash, KeyExchange, Signature };

    bool ensureProvider();
    void countAlgorithms(const OwnedPtrArray<CryptoAlg>& list);
    std::unique_ptr<CryptoAlg> algorithmAt(AlgClass kind, int index);
    bool algorithmName(AlgClass kind, int index, XString& out);
    int algorithmBits(AlgClass kind, int index);
    void chooseDefaults(const OwnedPtrArray<CryptoAlg>& list);

    int m_numEncrypt = 0;
    int m_numHash = 0;
    int m_numKeyExchange = 0;
    int m_numSignature = 0;
    StringBuffer m_providerName;
    StringBuffer m_containerName;
    std::unique_ptr<CryptoSP> m_provider;
    std::unique_ptr<CryptoAlg> m_encryptAlg;
    std::unique_ptr<CryptoAlg> m_hashAlg;
};

} // namespace varnock
