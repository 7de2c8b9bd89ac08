#pragma once
// CryptoSP: one acquired provider context (platform/CryptoProviders.h) and the questions asked
// of it: its name, its key containers, its algorithms.
//
// Acquisition keeps two process-wide preferences, both atomic flags that start false and are set
// only by successful acquisitions: once a machine key set was acquired, later acquisitions try
// the machine key set first; and acquireDefault tries first the provider (Base or Enhanced) that
// succeeded last time.
//
// Every query walks the provider's list afresh; a query that finds nothing returns null, false,
// 0 or leaves its output unchanged. Nothing here throws on bad input; logs may be null.

#include <varnock/crypto/CryptoAlg.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class LogBase;
class ProviderContext;

class CryptoSP {
public:
    static constexpr const char* kBaseProvider = "Microsoft Base Cryptographic Provider v1.0";
    static constexpr const char* kEnhancedProvider =
        "Microsoft Enhanced Cryptographic Provider v1.0";
    static constexpr const char* kStrongProvider = "Microsoft Strong Cryptographic Provider";
    static constexpr const char* kRsaAesProvider =
        "Microsoft Enhanced RSA and AES Cryptographic Provider";

    // Takes the acquired context and reads its container and provider names, implementation
    // type and version; null leaves everything empty.
    explicit CryptoSP(std::unique_ptr<ProviderContext> context);
    virtual ~CryptoSP();
    CryptoSP(const CryptoSP&) = delete;
    CryptoSP& operator=(const CryptoSP&) = delete;

    // Acquires a context of the named provider for the container (the account name when
    // useUserName; none for a verify context), machine key set first when the process prefers
    // it, then the other scope. Null when both attempts fail; the log gets "AcquireCSP" per
    // attempt and "WindowsError" per failure.
    static std::unique_ptr<CryptoSP> acquire(const char* provider, const char* container,
                                             bool verifyContext, bool machineKeyset,
                                             bool useUserName, LogBase* log);
    // The same with the Enhanced provider, or the Base provider first when it was the one that
    // succeeded last time.
    static std::unique_ptr<CryptoSP> acquireDefault(const char* container, bool verifyContext,
                                                    bool machineKeyset, bool useUserName,
                                                    LogBase* log);

    // The process-wide preferences.
    static bool machineKeysetPreferred();
    static bool baseProviderPreferred();

    const char* getProviderName() const { return m_providerName.getString(); }
    const char* getContainer() const { return m_containerName.getString(); }
    u32 getProviderType() const { return m_providerType; }
    u32 getImplementationType() const { return m_implementationType; }
    u32 getVersion() const { return m_version; }

    int getNumContainers();
    // Appends the index-th container name; nothing when there are fewer.
    void getContainerName(int index, StringBuffer& out);
    // Appends every container name.
    void getContainerNames(OwnedPtrArray<StringBuffer>& out);

    // Appends one CryptoAlg per algorithm the provider lists, in its order.
    void enumAlgorithms(OwnedPtrArray<CryptoAlg>& out);
    // The first encryption (hash) algorithm whose name equals the given one without case.
    std::unique_ptr<CryptoAlg> findEncryptAlgorithm(const char* name);
    std::unique_ptr<CryptoAlg> findHashAlgorithm(const char* name);
    // The first encryption algorithm listed that is fit for new data (not a legacy cipher, see
    // CryptoAlg::isLegacyCipher); null when the provider lists only legacy ones.
    std::unique_ptr<CryptoAlg> firstEncryptAlgorithm();
    // SHA-1, else MD2, MD5, MD4, HMAC, MAC, else the first hash listed.
    std::unique_ptr<CryptoAlg> defaultHashAlgorithm();
    // Whether an algorithm of that kind, name (without case) and exact bit length is listed.
    bool hasEncryptAlgorithm(const char* name, int bits);
    bool hasHashAlgorithm(const char* name, int bits);

    // The choice rules above over a given list, for callers that hold one already.
    static std::unique_ptr<CryptoAlg> chooseDefaultHash(const OwnedPtrArray<CryptoAlg>& list);
    static std::unique_ptr<CryptoAlg> chooseFirstEncrypt(const OwnedPtrArray<CryptoAlg>& list);

private:
    static std::unique_ptr<CryptoSP> acquireContext(const char* provider, const char* container,
                                                    bool verifyContext, bool machineKeyset,
                                                    bool useUserName, LogBase* log);
    std::unique_ptr<CryptoAlg> findAlgorithm(const char* name, bool encrypt);
    bool hasAlgorithm(const char* name, int bits, bool encrypt);

    std::unique_ptr<ProviderContext> m_context;
    StringBuffer m_containerName;
    StringBuffer m_providerName;
    u32 m_providerType = 0;
    u32 m_implementationType = 4;
    u32 m_version = 0;
};

} // namespace varnock
