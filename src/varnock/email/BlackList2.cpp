// The list itself: how names are normalised and hashed, how they are looked up, and how the
// list is rebuilt when domains are added or removed.
//
// Invariant: m_hashes is sorted ascending and m_names[i] is the NUL-terminated name of hash i,
// pointing into m_image (or into the image bytes an earlier build left there, for removals,
// which keep the image as it is). Every edit either rebuilds both arrays from a new image or
// compacts both in one pass, so the two never disagree.

#include <varnock/email/BlackList2.h>

#include <varnock/foundation/VarnockUrl.h>
#include <varnock/foundation/ZipCRC.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnock {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isTokenSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Byte classes of the normaliser's scans, one table read per byte.
enum : u8 { kSeparator = 1, kAuthorityEnd = 2, kHostStop = 4 };

struct CharClasses {
    u8 flags[256] = {};
    // Each byte lower-cased (ASCII letters only), with '\\' read as '/'.
    char folded[256] = {};

    constexpr CharClasses()
    {
        for (int c = 0; c < 256; ++c)
            folded[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        folded[static_cast<int>('\\')] = '/';
        for (char c : {' ', '\t', '\r', '\n'})
            flags[static_cast<u8>(c)] |= kSeparator;
        for (char c : {'/', '\\', '?', '#'})
            flags[static_cast<u8>(c)] |= kAuthorityEnd;
        for (char c : {':', '%', '&', '?', '=', '#', ' ', '\t'})
            flags[static_cast<u8>(c)] |= kHostStop;
    }
};

constexpr CharClasses kClasses;

// A numeric address (or a name that starts with a digit and ends in a numeric label) is neither
// reduced to a registered domain nor matched through parent domains.
bool looksNumeric(const char* s, u32 n)
{
    if (n == 0 || !isDigit(s[0])) return false;
    const char* lastDot = static_cast<const char*>(memrchr(s, '.', n));
    return !lastDot || (lastDot + 1 < s + n && isDigit(lastDot[1]));
}

// How many labels after the last one the registered domain keeps: one for a top label of three
// or more characters ("example.com"), two for a two-letter country code ("example.co.uk"), and
// for "us" one, or two below a two-letter state ("city.ny.us").
int labelsKeptBeforeTop(const char* s, u32 n, u32 lastDot)
{
    const u32 topLength = n - lastDot - 1;
    if (topLength >= 3) return 1;
    if (topLength == 2 && (s[lastDot + 1] == 'u' || s[lastDot + 1] == 'U') &&
        (s[lastDot + 2] == 's' || s[lastDot + 2] == 'S')) {
        return n >= 7 && lastDot >= 3 && s[lastDot - 3] == '.' ? 2 : 1;
    }
    return 2;
}

// The registered-domain reduction on s[0, n): the offset at which the registered domain starts.
u32 registeredDomainStart(const char* s, u32 n)
{
    if (looksNumeric(s, n)) return 0;
    const char* last = static_cast<const char*>(memrchr(s, '.', n));
    if (!last) return 0;
    const int keep = labelsKeptBeforeTop(s, n, static_cast<u32>(last - s));
    // The (keep + 1)-th dot from the end, when there is one: the domain starts after it.
    int dotsSeen = 0;
    for (u32 i = n; i-- > 0;) {
        if (s[i] == '.' && ++dotsSeen == keep + 1) return i + 1;
    }
    return 0;
}

std::string key(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

BlackList2::BlackList2() : m_filePassword(kDefaultFilePassword) {}

BlackList2::~BlackList2() = default;

// ---- Names

namespace {

// Whether s[0, n) begins with the lower-case prefix, read as the URL parser reads it.
bool hasFoldedPrefix(const char* s, u32 n, const char* prefix, u32 m)
{
    if (n < m) return false;
    for (u32 i = 0; i < m; ++i) {
        if (kClasses.folded[static_cast<u8>(s[i])] != prefix[i]) return false;
    }
    return true;
}

} // namespace

void BlackList2::urlHostRange(const char* s, u32 n, u32& begin, u32& end)
{
    static constexpr struct {
        const char* text;
        u32 length;
    } kSchemes[] = {{"http://", 7}, {"https://", 8}, {"file:///", 8}, {"ftp://", 6}};
    begin = 0;
    for (const auto& scheme : kSchemes) {
        if (hasFoldedPrefix(s, n, scheme.text, scheme.length)) {
            begin = scheme.length;
            break;
        }
    }
    end = begin;
    while (end < n && !(kClasses.flags[static_cast<u8>(s[end])] & kAuthorityEnd))
        ++end;
    if (const void* at = memrchr(s + begin, '@', end - begin))
        begin = static_cast<u32>(static_cast<const char*>(at) - s) + 1;
    u32 stop = begin;
    while (stop < end && !(kClasses.flags[static_cast<u8>(s[stop])] & kHostStop))
        ++stop;
    end = stop;
}

u32 BlackList2::normalizeInto(const char* text, u32 n, char* out)
{
    u32 first = 0;
    while (first < n && (kClasses.flags[static_cast<u8>(text[first])] & kSeparator))
        ++first;
    while (n > first && (kClasses.flags[static_cast<u8>(text[n - 1])] & kSeparator))
        --n;
    // Only the host is copied, lower-cased: it holds no backslash (one ends the authority).
    u32 begin = 0;
    u32 end = 0;
    urlHostRange(text + first, n - first, begin, end);
    u32 length = 0;
    for (u32 i = first + begin; i < first + end; ++i)
        out[length++] = kClasses.folded[static_cast<u8>(text[i])];
    // The host holds no '/', '@', ':' or '?' (the scan stops at each of them), so a scheme, a
    // trailing slash, user information, a port or a query has already gone with them.
    const char* s = out;
    begin = 0;
    end = length;
    begin += registeredDomainStart(s + begin, end - begin);
    if (end - begin >= 4 && std::memcmp(s + begin, "www.", 4) == 0) begin += 4;
    std::memmove(out, s + begin, end - begin);
    return end - begin;
}

void BlackList2::normalizeDomain(StringBuffer& text)
{
    const u32 n = static_cast<u32>(strlen(text.getString()));
    std::unique_ptr<char[]> buffer(new char[n + 1]);
    const u32 length = normalizeInto(text.getString(), n, buffer.get());
    text.clear();
    text.appendN(buffer.get(), static_cast<int>(length));
}

u32 BlackList2::hashBytes(const char* name, u32 n)
{
    return ZipCRC::getCRC(reinterpret_cast<const u8*>(name), n, nullptr) & kHashMask;
}

u32 BlackList2::hashDomain(const StringBuffer& name)
{
    return hashBytes(name.getString(), name.getSize());
}

bool BlackList2::isListableName(const char* name, u32 n)
{
    if (n == 0 || memchr(name, '\0', n)) return false;
    if (n >= kMinNameLength) return true;
    // A short name must still be a domain: labels around every dot, a top label of two or more.
    const char* lastDot = static_cast<const char*>(memrchr(name, '.', n));
    if (!lastDot || name[0] == '.' || (name + n) - lastDot - 1 < 2) return false;
    for (u32 i = 1; i < n; ++i) {
        if (name[i] == '.' && name[i - 1] == '.') return false;
    }
    return true;
}

// ---- Lookups

void BlackList2::indexHashes()
{
    const int count = m_hashes.getSize();
    int bits = 0;
    while (bits < kMaxBucketBits && (1 << bits) < count)
        ++bits;
    m_bucketShift = kHashBits - bits;
    const u32 buckets = 1u << bits;
    m_bucketStart.assign(buckets + 1, 0);
    int i = 0;
    for (u32 b = 0; b <= buckets; ++b) {
        while (i < count && (static_cast<u32>(m_hashes.elementAt(i)) >> m_bucketShift) < b)
            ++i;
        m_bucketStart[b] = i;
    }
    m_indexedCount = count;
}

void BlackList2::clearList()
{
    m_hashes.clear();
    m_names.clear();
    m_image.clear();
    indexHashes();
}

int BlackList2::lowerBound(u32 hash) const
{
    const int count = m_hashes.getSize();
    if (hash > kHashMask) return count;
    int base = 0;
    int length = count;
    if (m_indexedCount == count && !m_bucketStart.empty()) {
        const u32 bucket = hash >> m_bucketShift;
        base = m_bucketStart[bucket];
        length = m_bucketStart[bucket + 1] - base;
    }
    if (length == 0) return base;
    // Branch-free halving: the probe moves the base by a conditional move, so the search does not
    // stall on mispredicted branches (the hashes are random, every branch would be a coin toss).
    while (length > 1) {
        const int half = length / 2;
        base = static_cast<u32>(m_hashes.elementAt(base + half - 1)) < hash ? base + half : base;
        length -= half;
    }
    return base + (static_cast<u32>(m_hashes.elementAt(base)) < hash ? 1 : 0);
}

bool BlackList2::containsName(u32 hash, const char* name, u32 n) const
{
    const int count = m_hashes.getSize();
    for (int i = lowerBound(hash); i < count && static_cast<u32>(m_hashes.elementAt(i)) == hash;
         ++i) {
        const char* listed = static_cast<const char*>(m_names.elementAt(i));
        if (std::strncmp(listed, name, n) == 0 && listed[n] == '\0') return true;
    }
    return false;
}

bool BlackList2::listedOrParentListed(const char* s, u32 n) const
{
    if (containsName(hashBytes(s, n), s, n)) return true;
    if (looksNumeric(s, n)) return false;
    // The parents: each suffix after a dot that still holds a dot ("example.de" of
    // "mail.example.de", never "de").
    for (u32 i = 0; i < n; ++i) {
        if (s[i] != '.') continue;
        const char* parent = s + i + 1;
        const u32 length = n - i - 1;
        if (!memchr(parent, '.', length)) break;
        if (containsName(hashBytes(parent, length), parent, length)) return true;
    }
    return false;
}

bool BlackList2::isBlackListed(const char* text) const
{
    if (!text || m_hashes.getSize() == 0) return false;
    const u32 n = static_cast<u32>(strlen(text));
    // Most queries are short: they are normalised on the stack.
    char local[256];
    std::unique_ptr<char[]> heap;
    char* buffer = local;
    if (n > sizeof local) {
        heap.reset(new char[n]);
        buffer = heap.get();
    }
    const u32 length = normalizeInto(text, n, buffer);
    return isListableName(buffer, length) && listedOrParentListed(buffer, length);
}

bool BlackList2::getDomain(int index, StringBuffer& out) const
{
    out.clear();
    const char* name = static_cast<const char*>(m_names.elementAt(index));
    if (!name) return false;
    out.setString(name);
    return true;
}

// ---- Pending names

void BlackList2::clearPending()
{
    m_pendingHashes.clear();
    m_pendingNames.clear();
}

void BlackList2::readPending(const char* text, u32 n, bool consultList)
{
    std::unordered_set<std::string> pending;
    for (int i = 0; i < m_pendingNames.getSize(); ++i)
        pending.insert(key(*m_pendingNames.elementAt(i)));
    u32 pos = 0;
    while (pos < n) {
        while (pos < n && isTokenSeparator(text[pos]))
            ++pos;
        const u32 start = pos;
        while (pos < n && !isTokenSeparator(text[pos]))
            ++pos;
        if (pos > start) addPending(text + start, pos - start, consultList, pending);
    }
}

void BlackList2::addPending(const char* token, u32 n, bool consultList,
                            std::unordered_set<std::string>& pending)
{
    auto name = std::make_unique<StringBuffer>(token, n);
    normalizeDomain(*name);
    if (!isListableName(name->getString(), name->getSize())) return;
    const u32 hash = hashDomain(*name);
    if (consultList && containsName(hash, name->getString(), name->getSize())) return;
    if (!pending.insert(key(*name)).second) return;
    m_pendingHashes.append(static_cast<int>(hash));
    m_pendingNames.append(std::move(name));
}

// ---- Building the list

void BlackList2::mergedRecords(std::vector<Record>& out) const
{
    std::vector<Record> pending;
    pending.reserve(static_cast<size_t>(m_pendingNames.getSize()));
    for (int i = 0; i < m_pendingNames.getSize(); ++i) {
        const StringBuffer* name = m_pendingNames.elementAt(i);
        pending.push_back(
            {static_cast<u32>(m_pendingHashes.elementAt(i)), name->getString(), name->getSize()});
    }
    // Names of equal hash go in byte order, so that the same domains always give the same file.
    std::sort(pending.begin(), pending.end(), [](const Record& a, const Record& b) {
        return a.hash != b.hash ? a.hash < b.hash : std::strcmp(a.name, b.name) < 0;
    });
    std::vector<Record> listed;
    listed.reserve(static_cast<size_t>(m_hashes.getSize()));
    for (int i = 0; i < m_hashes.getSize(); ++i) {
        const char* name = static_cast<const char*>(m_names.elementAt(i));
        listed.push_back(
            {static_cast<u32>(m_hashes.elementAt(i)), name, static_cast<u32>(strlen(name))});
    }
    out.clear();
    out.reserve(listed.size() + pending.size());
    std::merge(listed.begin(), listed.end(), pending.begin(), pending.end(),
               std::back_inserter(out),
               [](const Record& a, const Record& b) { return a.hash < b.hash; });
}

void BlackList2::addDomains(const char* text)
{
    if (!text) return;
    clearPending();
    readPending(text, static_cast<u32>(strlen(text)), true);
    if (m_pendingNames.getSize() == 0) return;
    std::vector<Record> records;
    mergedRecords(records);
    DataBuffer image;
    const bool written = writeRecords(records, image);
    clearPending();
    if (!written) return;
    m_image.takeBuffer(image);
    buildFromImage(nullptr);
}

void BlackList2::removeMarked(const std::vector<char>& drop)
{
    ExtIntArray hashes;
    ExtPtrArray names;
    for (int i = 0; i < m_hashes.getSize(); ++i) {
        if (drop[static_cast<size_t>(i)]) continue;
        hashes.append(m_hashes.elementAt(i));
        names.appendPtr(m_names.elementAt(i));
    }
    m_hashes = hashes;
    m_names = std::move(names);
    indexHashes();
}

void BlackList2::markMatches(u32 hash, const char* name, std::vector<char>& drop) const
{
    const int count = m_hashes.getSize();
    for (int i = lowerBound(hash); i < count && static_cast<u32>(m_hashes.elementAt(i)) == hash;
         ++i) {
        if (std::strcmp(static_cast<const char*>(m_names.elementAt(i)), name) == 0)
            drop[static_cast<size_t>(i)] = 1;
    }
}

void BlackList2::removeDomains(const char* text)
{
    if (!text) return;
    clearPending();
    readPending(text, static_cast<u32>(strlen(text)), false);
    std::vector<char> drop(static_cast<size_t>(m_hashes.getSize()), 0);
    for (int i = 0; i < m_pendingNames.getSize(); ++i)
        markMatches(static_cast<u32>(m_pendingHashes.elementAt(i)),
                    m_pendingNames.elementAt(i)->getString(), drop);
    clearPending();
    if (std::find(drop.begin(), drop.end(), 1) != drop.end()) removeMarked(drop);
}

void BlackList2::removeDomain(u32 hash, const char* name)
{
    if (!name) return;
    std::vector<char> drop(static_cast<size_t>(m_hashes.getSize()), 0);
    markMatches(hash, name, drop);
    if (std::find(drop.begin(), drop.end(), 1) != drop.end()) removeMarked(drop);
}

} // namespace varnock
