#include <varnock/crypto/ClsCSP.h>

#include <varnock/foundation/XString.h>
#include <varnock/platform/AccountName.h>
#include <varnock/text/ClsStringArray.h>

namespace varnock {

namespace {

struct DefaultRound {
    const char* hash;
    const char* cipher;
    // 0: any bit length.
    int cipherBits;
};

// Tried in order while a selection is empty; a legacy cipher named here never matches (see
// CryptoAlg::isLegacyCipher), so the rounds for RC2 of 40 bits, RC4 and DES stay empty.
constexpr DefaultRound kDefaultRounds[] = {
    {"SHA-1", "RC2", 40}, {"MD2", "RC2", 0},    {"MD5", "RC4", 0},
    {"MD4", "DES", 0},    {nullptr, "3DES", 0},
};

bool sameName(const CryptoAlg& a, const char* name)
{
    return name != nullptr && StringBuffer(a.getName()).equalsIgnoreCase(name);
}

std::unique_ptr<CryptoAlg> copyOf(const CryptoAlg& a)
{
    return std::unique_ptr<CryptoAlg>(new CryptoAlg(a.getAlgId(), a.getNumBits(), a.getName()));
}

StringBuffer trimmedUtf8(XString& text)
{
    StringBuffer sb(text.getUtf8());
    sb.trimWhitespace();
    return sb;
}

void setIfNotEmpty(StringBuffer& field, XString& value)
{
    const char* utf8 = value.getUtf8();
    if (utf8 != nullptr && utf8[0] != '\0') field.setString(utf8);
}

} // namespace

ClsCSP::ClsCSP()
{
    runNoThrowVoid([&] {
        m_providerName.setString(CryptoSP::kEnhancedProvider);
        m_containerName.setString(currentAccountName().c_str());
        if (!ensureProvider()) return;
        OwnedPtrArray<CryptoAlg> list;
        m_provider->enumAlgorithms(list);
        countAlgorithms(list);
    });
}

ClsCSP::~ClsCSP() {}

bool ClsCSP::ensureProvider()
{
    if (!m_provider)
        m_provider = CryptoSP::acquire(m_providerName.getString(), m_containerName.getString(),
                                       true, false, false, &m_log);
    return m_provider != nullptr;
}

void ClsCSP::countAlgorithms(const OwnedPtrArray<CryptoAlg>& list)
{
    m_numEncrypt = m_numHash = m_numKeyExchange = m_numSignature = 0;
    for (int i = 0; i < list.getSize(); ++i) {
        const CryptoAlg* a = list.elementAt(i);
        if (a->isEncrypt()) ++m_numEncrypt;
        if (a->isHash()) ++m_numHash;
        if (a->isKeyExchange()) ++m_numKeyExchange;
        if (a->isSignature()) ++m_numSignature;
    }
}

void ClsCSP::get_ProviderNameX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_providerName.getString()); });
}

void ClsCSP::put_ProviderNameX(XString& name)
{
    runNoThrowVoid([&] { setIfNotEmpty(m_providerName, name); });
}

void ClsCSP::get_KeyContainerNameX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_containerName.getString()); });
}

void ClsCSP::put_KeyContainerNameX(XString& name)
{
    runNoThrowVoid([&] { setIfNotEmpty(m_containerName, name); });
}

bool ClsCSP::SetProviderMicrosoftBase()
{
    return runNoThrow(false, [&] { return m_providerName.setString(CryptoSP::kBaseProvider); });
}

bool ClsCSP::SetProviderMicrosoftStrong()
{
    return runNoThrow(false, [&] { return m_providerName.setString(CryptoSP::kStrongProvider); });
}

bool ClsCSP::SetProviderMicrosoftEnhanced()
{
    return runNoThrow(false, [&] { return m_providerName.setString(CryptoSP::kEnhancedProvider); });
}

bool ClsCSP::SetProviderMicrosoftRsaAes()
{
    return runNoThrow(false, [&] { return m_providerName.setString(CryptoSP::kRsaAesProvider); });
}

int ClsCSP::get_ProviderType()
{
    return runNoThrow(
        0, [&] { return ensureProvider() ? static_cast<int>(m_provider->getProviderType()) : 0; });
}

std::unique_ptr<CryptoAlg> ClsCSP::algorithmAt(AlgClass kind, int index)
{
    if (index < 0 || !ensureProvider()) return nullptr;
    OwnedPtrArray<CryptoAlg> list;
    m_provider->enumAlgorithms(list);
    int seen = 0;
    for (int i = 0; i < list.getSize(); ++i) {
        const CryptoAlg* a = list.elementAt(i);
        const bool member = kind == AlgClass::Encrypt       ? a->isEncrypt()
                            : kind == AlgClass::Hash        ? a->isHash()
                            : kind == AlgClass::KeyExchange ? a->isKeyExchange()
                                                            : a->isSignature();
        if (member && seen++ == index) return list.removeAt(i);
    }
    return nullptr;
}

bool ClsCSP::algorithmName(AlgClass kind, int index, XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        std::unique_ptr<CryptoAlg> a = algorithmAt(kind, index);
        if (!a) return false;
        out.setFromUtf8(a->getName());
        return true;
    });
}

int ClsCSP::algorithmBits(AlgClass kind, int index)
{
    return runNoThrow(0, [&] {
        std::unique_ptr<CryptoAlg> a = algorithmAt(kind, index);
        return a ? static_cast<int>(a->getNumBits()) : 0;
    });
}

bool ClsCSP::GetEncryptionAlgorithmX(int index, XString& out)
{
    return algorithmName(AlgClass::Encrypt, index, out);
}

bool ClsCSP::GetHashAlgorithmX(int index, XString& out)
{
    return algorithmName(AlgClass::Hash, index, out);
}

bool ClsCSP::GetKeyExchangeAlgorithmX(int index, XString& out)
{
    return algorithmName(AlgClass::KeyExchange, index, out);
}

bool ClsCSP::GetSignatureAlgorithmX(int index, XString& out)
{
    return algorithmName(AlgClass::Signature, index, out);
}

int ClsCSP::GetEncryptionNumBits(int index)
{
    return algorithmBits(AlgClass::Encrypt, index);
}

int ClsCSP::GetHashNumBits(int index)
{
    return algorithmBits(AlgClass::Hash, index);
}

int ClsCSP::GetKeyExchangeNumBits(int index)
{
    return algorithmBits(AlgClass::KeyExchange, index);
}

int ClsCSP::GetSignatureNumBits(int index)
{
    return algorithmBits(AlgClass::Signature, index);
}

int ClsCSP::get_NumKeyContainers()
{
    return runNoThrow(0, [&] { return ensureProvider() ? m_provider->getNumContainers() : 0; });
}

bool ClsCSP::GetKeyContainerNameX(int index, XString& out)
{
    return runNoThrow(false, [&] {
        out.clear();
        if (!ensureProvider()) return false;
        StringBuffer name;
        m_provider->getContainerName(index, name);
        out.setFromUtf8(name.getString());
        return name.getSize() != 0;
    });
}

ClsStringArray* ClsCSP::GetKeyContainerNames()
{
    return runNoThrow(static_cast<ClsStringArray*>(nullptr), [&] {
        std::unique_ptr<ClsStringArray> names(new ClsStringArray());
        if (ensureProvider()) {
            OwnedPtrArray<StringBuffer> list;
            m_provider->getContainerNames(list);
            for (int i = 0; i < list.getSize(); ++i)
                names->Append(list.elementAt(i)->getString());
        }
        return names.release();
    });
}

void ClsCSP::get_EncryptAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_encryptAlg ? m_encryptAlg->getName() : ""); });
}

void ClsCSP::get_HashAlgorithmX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_hashAlg ? m_hashAlg->getName() : ""); });
}

int ClsCSP::get_EncryptAlgorithmID()
{
    return m_encryptAlg ? static_cast<int>(m_encryptAlg->getAlgId()) : 0;
}

int ClsCSP::get_HashAlgorithmID()
{
    return m_hashAlg ? static_cast<int>(m_hashAlg->getAlgId()) : 0;
}

int ClsCSP::get_EncryptNumBits()
{
    return m_encryptAlg ? m_encryptAlg->getNumBits() : 0;
}

int ClsCSP::get_HashNumBits()
{
    return m_hashAlg ? m_hashAlg->getNumBits() : 0;
}

int ClsCSP::SetHashAlgorithmX(XString& name)
{
    return runNoThrow(0, [&] {
        if (!ensureProvider()) return 0;
        const StringBuffer wanted = trimmedUtf8(name);
        std::unique_ptr<CryptoAlg> found = m_provider->findHashAlgorithm(wanted.getString());
        if (!found) return 0;
        m_hashAlg = std::move(found);
        return static_cast<int>(m_hashAlg->getNumBits());
    });
}

int ClsCSP::SetEncryptAlgorithmX(XString& name)
{
    CallFrame frame(*this, "SetEncryptAlgorithm");
    return frame.run(0, [&] {
        if (!ensureProvider()) {
            m_log.logError("Failed to acquire CSP");
            return 0;
        }
        m_log.logData("targetAlg", name.getUtf8());
        const StringBuffer wanted = trimmedUtf8(name);
        m_log.logTimestamp(100);
        OwnedPtrArray<CryptoAlg> list;
        m_provider->enumAlgorithms(list);
        m_log.logDataLong("NumAlg", list.getSize());
        int result = 0;
        for (int i = 0; i < list.getSize(); ++i) {
            const CryptoAlg* a = list.elementAt(i);
            m_log.logTimestamp(101);
            m_log.logData("Checking", a->getName());
            m_log.logDataLong("isEncryptAlg", a->isEncrypt() ? 1 : 0);
            if (a->isEncrypt() && sameName(*a, wanted.getString())) {
                m_encryptAlg = list.removeAt(i);
                result = m_encryptAlg->getNumBits();
                break;
            }
        }
        m_log.logTimestamp(200);
        return result;
    });
}

bool ClsCSP::HasHashAlgorithmX(XString& name, int numBits)
{
    return runNoThrow(false, [&] {
        if (!ensureProvider()) return false;
        return m_provider->hasHashAlgorithm(trimmedUtf8(name).getString(), numBits);
    });
}

bool ClsCSP::HasEncryptAlgorithmX(XString& name, int numBits)
{
    return runNoThrow(false, [&] {
        if (!ensureProvider()) return false;
        return m_provider->hasEncryptAlgorithm(trimmedUtf8(name).getString(), numBits);
    });
}

void ClsCSP::chooseDefaults(const OwnedPtrArray<CryptoAlg>& list)
{
    for (const DefaultRound& round : kDefaultRounds) {
        if (m_hashAlg && m_encryptAlg) return;
        for (int i = 0; i < list.getSize(); ++i) {
            const CryptoAlg* a = list.elementAt(i);
            if (!m_hashAlg && a->isHash() && sameName(*a, round.hash)) m_hashAlg = copyOf(*a);
            if (!m_encryptAlg && a->isEncrypt() && !a->isLegacyCipher() &&
                sameName(*a, round.cipher) &&
                (round.cipherBits == 0 || a->getNumBits() == round.cipherBits))
                m_encryptAlg = copyOf(*a);
        }
    }
}

bool ClsCSP::Initialize()
{
    return runNoThrow(false, [&] {
        if (!ensureProvider()) return false;
        std::unique_ptr<CryptoAlg> wantedHash = std::move(m_hashAlg);
        std::unique_ptr<CryptoAlg> wantedEncrypt = std::move(m_encryptAlg);
        OwnedPtrArray<CryptoAlg> list;
        m_provider->enumAlgorithms(list);
        countAlgorithms(list);
        for (int i = 0; i < list.getSize(); ++i) {
            const CryptoAlg* a = list.elementAt(i);
            if (wantedHash && !m_hashAlg && a->isHash() && sameName(*a, wantedHash->getName()))
                m_hashAlg = copyOf(*a);
            if (wantedEncrypt && !m_encryptAlg && a->isEncrypt() &&
                sameName(*a, wantedEncrypt->getName()) &&
                a->getNumBits() == wantedEncrypt->getNumBits())
                m_encryptAlg = copyOf(*a);
        }
        chooseDefaults(list);
        m_providerName.setString(m_provider->getProviderName());
        m_containerName.setString(m_provider->getContainer());
        return true;
    });
}

} // namespace varnock
