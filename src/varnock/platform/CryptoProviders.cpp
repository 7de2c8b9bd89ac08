/*
 * Serves a constant table of providers and hands out contexts that pair one provider with a key
 * container or with none. Acquiring checks the type, the name and the flags, in that order, before
 * the container store is touched, and a failure sets the thread's last error and gives null. A
 * context then keeps two cursors, one over its algorithm rows and one over container names read
 * from disk. The cursors change without locking, so one context must not be walked by two threads
 * at once.
 */
#include <varnock/platform/CryptoProviders.h>

#include <varnock/platform/AccountName.h>
#include <varnock/platform/CryptoErrors.h>

namespace varnock {

namespace {

struct AlgorithmEntry {
    u32 algId;
    u32 bits;
    const char* name;
};

// The lists are made of segments, so that providers that share algorithms share their rows.
struct Segment {
    const AlgorithmEntry* entries;
    size_t count;
};

// N comes from the array's type, so a row added to a list is counted without further edits. The
// segment only points at the array, which therefore needs static storage.
template <size_t N> constexpr Segment segment(const AlgorithmEntry (&a)[N])
{
    return Segment{a, N};
}

constexpr AlgorithmEntry kBaseCiphers[] = {
    {algid::kRc2, 40, "RC2"}, {algid::kRc4, 40, "RC4"}, {algid::kDes, 56, "DES"}};
constexpr AlgorithmEntry kStrongCiphers[] = {{algid::kAes128, 128, "AES"},
                                             {algid::kAes192, 192, "AES"},
                                             {algid::kAes256, 256, "AES"},
                                             {algid::kRc2, 128, "RC2"},
                                             {algid::kRc4, 128, "RC4"},
                                             {algid::kDes, 56, "DES"},
                                             {algid::k3Des112, 112, "3DES TWO KEY"},
                                             {algid::k3Des, 168, "3DES"}};
constexpr AlgorithmEntry kSha1[] = {{algid::kSha1, 160, "SHA-1"}};
constexpr AlgorithmEntry kSha2[] = {{algid::kSha256, 256, "SHA-256"},
                                    {algid::kSha384, 384, "SHA-384"},
                                    {algid::kSha512, 512, "SHA-512"}};
constexpr AlgorithmEntry kClassicHashes[] = {{algid::kMd2, 128, "MD2"},
                                             {algid::kMd4, 128, "MD4"},
                                             {algid::kMd5, 128, "MD5"},
                                             {algid::kSsl3ShaMd5, 288, "SSL3 SHAMD5"},
                                             {algid::kMac, 0, "MAC"}};
constexpr AlgorithmEntry kHmac[] = {{algid::kHmac, 0, "HMAC"}};
constexpr AlgorithmEntry kRsa512[] = {{algid::kRsaSign, 512, "RSA_SIGN"},
                                      {algid::kRsaKeyExchange, 512, "RSA_KEYX"}};
constexpr AlgorithmEntry kRsa1024[] = {{algid::kRsaSign, 1024, "RSA_SIGN"},
                                       {algid::kRsaKeyExchange, 1024, "RSA_KEYX"}};

// The longest provider below fills all six places. Shorter ones leave zeroed segments at the end,
// whose count of 0 makes the walk pass over them.
constexpr size_t kMaxSegments = 6;

struct ProviderEntry {
    const char* name;
    Segment segments[kMaxSegments];
};

// Contexts keep a position in this table and the default is a position too, so inserting or moving
// a row can mean changing kDefaultProvider.
const ProviderEntry kProviders[] = {
    {"Microsoft Base Cryptographic Provider v1.0",
     {segment(kBaseCiphers), segment(kSha1), segment(kClassicHashes), segment(kRsa512)}},
    {"Microsoft Enhanced Cryptographic Provider v1.0",
     {segment(kStrongCiphers), segment(kSha1), segment(kClassicHashes), segment(kHmac),
      segment(kRsa1024)}},
    {"Microsoft Strong Cryptographic Provider",
     {segment(kStrongCiphers), segment(kSha1), segment(kClassicHashes), segment(kHmac),
      segment(kRsa1024)}},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider",
     {segment(kStrongCiphers), segment(kSha1), segment(kSha2), segment(kClassicHashes),
      segment(kHmac), segment(kRsa1024)}},
};

// The index-th algorithm of a provider's list; null past its end.
const AlgorithmEntry* algorithmAt(const ProviderEntry& p, size_t index)
{
    // Index 4 of the first provider: 4 is past the 3 ciphers, leaving 1; 1 is past the single
    // SHA-1 row, leaving 0; the answer is MD2. Index 11 uses up 3, 1, 5 and 2 rows and ends at
    // null.
    for (const Segment& s : p.segments) {
        if (index < s.count) return &s.entries[index];
        index -= s.count;
    }
    return nullptr;
}

constexpr size_t kDefaultProvider = 2;
constexpr size_t kProviderCount = sizeof kProviders / sizeof kProviders[0];
constexpr u32 kKnownFlags = kAcquireNewKeyset | kAcquireMachineKeyset | kAcquireVerifyContext;

bool equalsAsciiNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        // A shorter string differs here at its terminator, so neither pointer runs past its end.
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

bool findProvider(const char* name, size_t* index)
{
    if (name == nullptr || name[0] == '\0') {
        *index = kDefaultProvider;
        return true;
    }
    for (size_t i = 0; i < kProviderCount; ++i) {
        if (equalsAsciiNoCase(kProviders[i].name, name)) {
            *index = i;
            return true;
        }
    }
    return false;
}

std::unique_ptr<ProviderContext> fail(u32 code)
{
    setCryptoError(code);
    return nullptr;
}

} // namespace

ProviderContext::ProviderContext(size_t provider, KeyScope scope, bool verify,
                                 std::string container)
    : m_provider(provider), m_scope(scope), m_verify(verify), m_container(std::move(container))
{
}

ProviderContext::~ProviderContext() {}

std::unique_ptr<ProviderContext>
ProviderContext::acquire(const char* container, const char* provider, u32 providerType, u32 flags)
{
    if (providerType != kProvRsaFull) return fail(cryptoerr::kProviderTypeNotDefined);
    size_t index = 0;
    if (!findProvider(provider, &index)) return fail(cryptoerr::kProviderNotDefined);
    if ((flags & ~kKnownFlags) != 0) return fail(cryptoerr::kBadKeysetParam);
    const KeyScope scope = (flags & kAcquireMachineKeyset) ? KeyScope::Machine : KeyScope::User;
    const bool hasContainer = container != nullptr && container[0] != '\0';

    // The verify flag is four bits wide and all four must be set. A value such as 0x80000000
    // passes the mask test above but is refused further down as a partial flag.
    if ((flags & kAcquireVerifyContext) == kAcquireVerifyContext) {
        if (hasContainer || (flags & kAcquireNewKeyset)) return fail(cryptoerr::kBadKeysetParam);
        return std::unique_ptr<ProviderContext>(new ProviderContext(index, scope, true, ""));
    }
    if ((flags & kAcquireVerifyContext) != 0) return fail(cryptoerr::kBadKeysetParam);

    const std::string name = hasContainer ? std::string(container) : currentAccountName();
    // Creation comes first, so that the open below finds the new container. The open also supplies
    // the stored name, which the context keeps instead of the caller's.
    if (flags & kAcquireNewKeyset) {
        if (u32 rc = KeyContainerStore::createContainer(scope, name)) return fail(rc);
    }
    std::string stored;
    if (u32 rc = KeyContainerStore::openContainer(scope, name, &stored)) return fail(rc);
    return std::unique_ptr<ProviderContext>(new ProviderContext(index, scope, false, stored));
}

std::vector<std::string> ProviderContext::providerNames()
{
    std::vector<std::string> names;
    for (const ProviderEntry& p : kProviders)
        names.push_back(p.name);
    return names;
}

const std::string& ProviderContext::providerName() const
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // outlives the context. The names are in table order, which is why m_provider can index them.
    static const std::vector<std::string> names = providerNames();
    return names[m_provider];
}

bool ProviderContext::nextAlgorithm(bool first, ProviderAlgorithm* out)
{
    if (first) m_nextAlgorithm = 0;
    const AlgorithmEntry* a = algorithmAt(kProviders[m_provider], m_nextAlgorithm);
    // At the end the cursor stays put and out is left alone, so further calls return false until
    // first is set.
    if (a == nullptr) return false;
    ++m_nextAlgorithm;
    out->algId = a->algId;
    out->bits = a->bits;
    out->name = a->name;
    return true;
}

bool ProviderContext::nextContainer(bool first, std::string* out)
{
    if (first) {
        m_nextContainer = 0;
        // The names are a snapshot: containers added or removed later show only after another call
        // with first set. Before the first such call the list is empty, and a failed listing looks
        // like an empty one.
        if (KeyContainerStore::listContainers(m_scope, &m_containers) != 0) m_containers.clear();
    }
    if (m_nextContainer >= m_containers.size()) return false;
    *out = m_containers[m_nextContainer++];
    return true;
}

} // namespace varnock
