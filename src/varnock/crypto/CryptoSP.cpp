#include <varnock/crypto/CryptoSP.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/platform/AccountName.h>
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/CryptoProviders.h>
#include <varnock/platform/LastError.h>

#include <atomic>

namespace varnock {

namespace {

// Process-wide; a race between threads can only make a later acquisition try the other
// combination first.
std::atomic<bool> g_machineKeysetPreferred{false};
std::atomic<bool> g_baseProviderPreferred{false};

constexpr const char* kDefaultHashOrder[] = {"SHA-1", "MD2", "MD5", "MD4", "HMAC", "MAC"};

std::unique_ptr<CryptoAlg> copyOf(const CryptoAlg& a)
{
    return std::unique_ptr<CryptoAlg>(new CryptoAlg(a.getAlgId(), a.getNumBits(), a.getName()));
}

const CryptoAlg* findIn(const OwnedPtrArray<CryptoAlg>& list, const char* name, bool encrypt)
{
    for (int i = 0; i < list.getSize(); ++i) {
        const CryptoAlg* a = list.elementAt(i);
        if ((encrypt ? a->isEncrypt() : a->isHash()) &&
            StringBuffer(a->getName()).equalsIgnoreCase(name))
            return a;
    }
    return nullptr;
}

} // namespace

CryptoSP::CryptoSP(std::unique_ptr<ProviderContext> context) : m_context(std::move(context))
{
    if (!m_context) return;
    m_containerName.setString(m_context->containerName().c_str());
    m_providerName.setString(m_context->providerName().c_str());
    m_providerType = m_context->providerType();
    m_implementationType = m_context->implementationType();
    m_version = m_context->version();
}

CryptoSP::~CryptoSP() {}

bool CryptoSP::machineKeysetPreferred()
{
    return g_machineKeysetPreferred.load();
}

bool CryptoSP::baseProviderPreferred()
{
    return g_baseProviderPreferred.load();
}

std::unique_ptr<CryptoSP> CryptoSP::acquireContext(const char* provider, const char* container,
                                                   bool verifyContext, bool machineKeyset,
                                                   bool useUserName, LogBase* log)
{
    LogNull nullLog;
    if (log == nullptr) log = &nullLog;
    u32 flags = machineKeyset ? kAcquireMachineKeyset : 0;
    std::string name = useUserName ? currentAccountName() : std::string(container ? container : "");
    const char* containerArg = name.c_str();
    if (verifyContext) {
        flags |= kAcquireVerifyContext;
        containerArg = nullptr;
    }

    StringBuffer attempt(provider ? provider : "");
    attempt.append(",");
    if (containerArg) attempt.append(containerArg);
    attempt.append(",");
    if (machineKeyset) attempt.append("MACHINE_KEYSET,");
    if (verifyContext) attempt.append("VERIFYCONTEXT");
    log->logData("AcquireCSP", attempt.getString());

    std::unique_ptr<ProviderContext> context =
        ProviderContext::acquire(containerArg, provider, kProvRsaFull, flags);
    if (context) return std::unique_ptr<CryptoSP>(new CryptoSP(std::move(context)));

    StringBuffer why;
    why.appendLastErrorText();
    log->logData("WindowsError", why.getString());
    if (static_cast<u32>(getLastError()) != cryptoerr::kBadKeyset) return nullptr;
    log->logInfo("Retry with new keyset...");
    context =
        ProviderContext::acquire(containerArg, provider, kProvRsaFull, flags | kAcquireNewKeyset);
    if (context) return std::unique_ptr<CryptoSP>(new CryptoSP(std::move(context)));
    return nullptr;
}

std::unique_ptr<CryptoSP> CryptoSP::acquire(const char* provider, const char* container,
                                            bool verifyContext, bool machineKeyset,
                                            bool useUserName, LogBase* log)
{
    if (g_machineKeysetPreferred.load()) machineKeyset = true;
    std::unique_ptr<CryptoSP> sp =
        acquireContext(provider, container, verifyContext, machineKeyset, useUserName, log);
    if (!sp) {
        machineKeyset = !machineKeyset;
        sp = acquireContext(provider, container, verifyContext, machineKeyset, useUserName, log);
    }
    if (sp && machineKeyset) g_machineKeysetPreferred.store(true);
    return sp;
}

std::unique_ptr<CryptoSP> CryptoSP::acquireDefault(const char* container, bool verifyContext,
                                                   bool machineKeyset, bool useUserName,
                                                   LogBase* log)
{
    const char* first = g_baseProviderPreferred.load() ? kBaseProvider : kEnhancedProvider;
    const char* second = first == kBaseProvider ? kEnhancedProvider : kBaseProvider;
    const char* used = first;
    std::unique_ptr<CryptoSP> sp =
        acquire(first, container, verifyContext, machineKeyset, useUserName, log);
    if (!sp) {
        used = second;
        sp = acquire(second, container, verifyContext, machineKeyset, useUserName, log);
    }
    if (sp) g_baseProviderPreferred.store(used == kBaseProvider);
    return sp;
}

int CryptoSP::getNumContainers()
{
    if (!m_context) return 0;
    int count = 0;
    std::string name;
    for (bool first = true; m_context->nextContainer(first, &name); first = false)
        ++count;
    return count;
}

void CryptoSP::getContainerName(int index, StringBuffer& out)
{
    if (!m_context || index < 0) return;
    std::string name;
    int i = 0;
    for (bool first = true; m_context->nextContainer(first, &name); first = false, ++i) {
        if (i == index) {
            out.append(name.c_str());
            return;
        }
    }
}

void CryptoSP::getContainerNames(OwnedPtrArray<StringBuffer>& out)
{
    if (!m_context) return;
    std::string name;
    for (bool first = true; m_context->nextContainer(first, &name); first = false)
        out.append(std::unique_ptr<StringBuffer>(new StringBuffer(name.c_str())));
}

void CryptoSP::enumAlgorithms(OwnedPtrArray<CryptoAlg>& out)
{
    if (!m_context) return;
    ProviderAlgorithm a;
    for (bool first = true; m_context->nextAlgorithm(first, &a); first = false)
        out.append(std::unique_ptr<CryptoAlg>(
            new CryptoAlg(a.algId, static_cast<s32>(a.bits), a.name.c_str())));
}

std::unique_ptr<CryptoAlg> CryptoSP::findAlgorithm(const char* name, bool encrypt)
{
    if (name == nullptr) return nullptr;
    OwnedPtrArray<CryptoAlg> list;
    enumAlgorithms(list);
    const CryptoAlg* a = findIn(list, name, encrypt);
    return a ? copyOf(*a) : nullptr;
}

std::unique_ptr<CryptoAlg> CryptoSP::findEncryptAlgorithm(const char* name)
{
    return findAlgorithm(name, true);
}

std::unique_ptr<CryptoAlg> CryptoSP::findHashAlgorithm(const char* name)
{
    return findAlgorithm(name, false);
}

std::unique_ptr<CryptoAlg> CryptoSP::chooseFirstEncrypt(const OwnedPtrArray<CryptoAlg>& list)
{
    for (int i = 0; i < list.getSize(); ++i) {
        const CryptoAlg* a = list.elementAt(i);
        if (a->isEncrypt() && !a->isLegacyCipher()) return copyOf(*a);
    }
    return nullptr;
}

std::unique_ptr<CryptoAlg> CryptoSP::chooseDefaultHash(const OwnedPtrArray<CryptoAlg>& list)
{
    for (const char* name : kDefaultHashOrder)
        if (const CryptoAlg* a = findIn(list, name, false)) return copyOf(*a);
    for (int i = 0; i < list.getSize(); ++i)
        if (list.elementAt(i)->isHash()) return copyOf(*list.elementAt(i));
    return nullptr;
}

std::unique_ptr<CryptoAlg> CryptoSP::firstEncryptAlgorithm()
{
    OwnedPtrArray<CryptoAlg> list;
    enumAlgorithms(list);
    return chooseFirstEncrypt(list);
}

std::unique_ptr<CryptoAlg> CryptoSP::defaultHashAlgorithm()
{
    OwnedPtrArray<CryptoAlg> list;
    enumAlgorithms(list);
    return chooseDefaultHash(list);
}

bool CryptoSP::hasAlgorithm(const char* name, int bits, bool encrypt)
{
    if (name == nullptr) return false;
    OwnedPtrArray<CryptoAlg> list;
    enumAlgorithms(list);
    for (int i = 0; i < list.getSize(); ++i) {
        const CryptoAlg* a = list.elementAt(i);
        if ((encrypt ? a->isEncrypt() : a->isHash()) && a->getNumBits() == bits &&
            StringBuffer(a->getName()).equalsIgnoreCase(name))
            return true;
    }
    return false;
}

bool CryptoSP::hasEncryptAlgorithm(const char* name, int bits)
{
    return hasAlgorithm(name, bits, true);
}

bool CryptoSP::hasHashAlgorithm(const char* name, int bits)
{
    return hasAlgorithm(name, bits, false);
}

} // namespace varnock
