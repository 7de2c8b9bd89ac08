#pragma once
// BlackList2: a list of blocked Internet domains, and the answers built on it: whether a domain,
// a text or an e-mail refers to a listed domain, which domains a text or an e-mail links to, and
// the IPv4 address of a domain.
//
// Names. Every name is compared after normalizeDomain has reduced it to its registered domain
// (a URL, host or e-mail address to "example.com", "example.co.uk", "city.ny.us"; numeric
// addresses stay). A name is listable when it has at least 5 characters, or when it is a dotted
// name of non-empty labels whose last label has 2 or more characters ("t.co").
//
// The list. Parallel arrays of hashes and names, sorted by hash (the CRC-32 of the name's bytes,
// AND 0x0FFFFFFF); lookups are binary searches, and entries of equal hash are told apart by the
// name. The names point into the image, the record data the list was last built from, which owns
// their bytes. A name is found when it is listed, or when one of its parent domains is (the
// labels before a dot are taken off one at a time while a dot remains), so that mail.example.de
// is found through example.de; numeric addresses are looked up as they are.
//
// Records (the image and, compressed and encrypted, the file), little-endian:
//   u32 hash, u32 length of the name, the name's bytes, one 0 byte; ...; u32 0xFFFFFFFF.
// The block-list file is the records in the library's bzip2 container (VarnockBzip2), encrypted
// by ClsAesInterop (AES-128 CBC, zero IV, key MD5 of the password) under the file password, a
// setting whose default is the password every existing file was written with. The encryption only
// obscures the file: anyone who knows the default can read it.
//
// Defined by concern:
//   BlackList2.cpp          names, hashing, the list and its edits
//   BlackList2_files.cpp    the block-list file and the text files
//   BlackList2_links.cpp    domains linked from texts and e-mails
//   BlackList2_resolve.cpp  addresses of domains
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace varnock {

class Email2;
class LogBase;

class BlackList2 {
public:
    // Records: the end mark after the last record, and the size of a record's two fields.
    static constexpr u32 kEndMark = 0xFFFFFFFFu;
    static constexpr u32 kRecordHashPos = 0;
    static constexpr u32 kRecordLengthPos = 4;
    static constexpr u32 kRecordNamePos = 8;
    static constexpr u32 kHashMask = 0x0FFFFFFFu;
    static constexpr int kHashBits = 28;
    // The shortest name listed whatever its form.
    static constexpr u32 kMinNameLength = 5;
    // The password block-list files are written and read with unless it is changed.
    static constexpr const char* kDefaultFilePassword = "59386617250";
    // Resolving: how many names one call resolves at most, and how long one name may take.
    static constexpr int kDefaultMaxResolveNames = 20;
    static constexpr int kDefaultResolveTimeoutMs = 5000;

    BlackList2();
    virtual ~BlackList2();
    BlackList2(const BlackList2&) = delete;
    BlackList2& operator=(const BlackList2&) = delete;

    // ---- Names (BlackList2.cpp)

    // Reduces a host, URL or e-mail address to its registered domain, in place: trimmed and
    // lower-cased, the URL's host, the last stray user, port and query pieces taken off, then
    // the registered-domain reduction and a leading "www." removed.
    static void normalizeDomain(StringBuffer& text);
    // The host VarnockUrl::getUrlHost finds in the n bytes of the text (letter case and
    // backslashes read as it reads them), as the range [begin, end) of the text, not copied.
    static void urlHostRange(const char* text, u32 n, u32& begin, u32& end);
    // CRC-32 of the name's bytes, AND 0x0FFFFFFF.
    static u32 hashDomain(const StringBuffer& name);
    static u32 hashBytes(const char* name, u32 n);
    // Whether an already normalised name may be listed (see the header comment).
    static bool isListableName(const char* name, u32 n);

    // ---- The list (BlackList2.cpp)

    // Normalises the text and tells whether it or one of its parent domains is listed; false for
    // a null text and for a name that could never be listed.
    bool isBlackListed(const char* text) const;
    // Whether exactly this normalised name (with its hash) is listed.
    bool containsName(u32 hash, const char* name, u32 n) const;
    // Merges the listable domains of the text (tokens between spaces, tabs, CR and LF) that are
    // not listed yet into the list, which is rebuilt in hash order.
    void addDomains(const char* text);
    // Removes every listed entry equal to a domain of the text.
    void removeDomains(const char* text);
    // Removes every entry whose hash and name both match.
    void removeDomain(u32 hash, const char* name);
    int getCount() const { return m_hashes.getSize(); }
    // The name at index; out emptied and false when there is none.
    bool getDomain(int index, StringBuffer& out) const;

    // ---- Files (BlackList2_files.cpp)

    // Writes the list as a block-list file; false (logged) when it cannot be written.
    bool saveFile(const char* utf8Path, LogBase* log);
    // Replaces the list with the one in the block-list file. False, with the list empty and the
    // reason logged, when the file cannot be read, cannot be decrypted with the file password,
    // does not decompress or holds damaged records.
    bool loadFile(const char* utf8Path, LogBase* log);
    // The same for the bytes of a block-list file.
    bool loadFileBytes(const DataBuffer& file, LogBase* log);
    // Writes the names one per line in list order, each line ending in CR LF.
    bool exportTextFile(const char* utf8Path, LogBase* log);
    // Writes a block-list file of the list together with the domains of the text file that are
    // not listed yet; the list itself is unchanged. False when the text file cannot be read or the
    // output cannot be written.
    bool convertTextFile(const char* textPath, const char* outPath, LogBase* log);
    // The file password; an empty one makes saving and loading fail.
    void setFilePassword(const char* password)
    {
        m_filePassword.setString(password ? password : "");
    }

    // ---- Links (BlackList2_links.cpp)

    // Append to out (new StringBuffers, owned by the caller) each normalised domain with a '.'
    // linked from the text / the e-mail that out does not hold yet; always true.
    bool extractLinkDomains(const StringBuffer& text, ExtPtrArray& out) const;
    bool extractEmailDomains(Email2& email, ExtPtrArray& out) const;
    // Whether a host linked from the text / the e-mail is listed, or ends in ".info" or ".biz"
    // while that ban is on.
    bool containsBlackListedDomain(const StringBuffer& text) const;
    bool isEmailBlackListed(Email2& email) const;
    // Appends the normalised domain of every link of the text, in order, duplicates and names
    // without a '.' included.
    static void linkedDomains(const StringBuffer& text, OwnedPtrArray<StringBuffer>& out);

    bool getBanDotInfo() const { return m_banDotInfo; }
    void setBanDotInfo(bool on) { m_banDotInfo = on; }
    bool getBanDotBiz() const { return m_banDotBiz; }
    void setBanDotBiz(bool on) { m_banDotBiz = on; }

    // ---- Addresses (BlackList2_resolve.cpp)

    // out emptied, then the first IPv4 address of the domain as given (not normalised), waiting
    // at most the resolve time-out; false when the lookup fails or times out (logged).
    bool domainToIpAddress(const char* domain, StringBuffer& out, LogBase* log) const;
    // Appends to out (new StringBuffers) the address of each of the first getMaxResolveNames()
    // names that resolve; the names past the limit are not looked up and their number is logged.
    void resolveDomains(const ExtPtrArray& domains, ExtPtrArray& out, LogBase* log) const;
    int getMaxResolveNames() const { return m_maxResolveNames; }
    // Negative values count as 0 (nothing is resolved).
    void setMaxResolveNames(int n) { m_maxResolveNames = n < 0 ? 0 : n; }
    int getResolveTimeoutMs() const { return m_resolveTimeoutMs; }
    // Values below 1 become 1.
    void setResolveTimeoutMs(int ms) { m_resolveTimeoutMs = ms < 1 ? 1 : ms; }

private:
    // One entry on its way into a new image.
    struct Record {
        u32 hash;
        const char* name;
        u32 length;
    };

    // The index of the first entry with the hash (the insertion point when none): a binary search
    // within the hash's bucket.
    int lowerBound(u32 hash) const;
    // Rebuilds the bucket index after the arrays changed.
    void indexHashes();
    // Empties the list, its image and its index.
    void clearList();
    // Normalises the token and queues it when it is listable, not pending yet (pending holds the
    // queued names) and, with consultList, not listed.
    void addPending(const char* token, u32 n, bool consultList,
                    std::unordered_set<std::string>& pending);
    // Queues every token of the n bytes of text.
    void readPending(const char* text, u32 n, bool consultList);
    void clearPending();
    // The list and the pending names as records in hash order (the pending names are sorted
    // first, then merged with the list).
    void mergedRecords(std::vector<Record>& out) const;
    // Sets drop[i] for every entry with this hash and name.
    void markMatches(u32 hash, const char* name, std::vector<char>& drop) const;
    // Compacts both arrays in one pass, leaving out the entries marked in drop.
    void removeMarked(const std::vector<char>& drop);
    // The records followed by the end mark; false when they would not fit in one buffer.
    static bool writeRecords(const std::vector<Record>& records, DataBuffer& image);
    // Rebuilds the arrays from the records of an image; false when it is damaged.
    bool buildFromImage(LogBase* log);
    // The list's records compressed and encrypted into a block-list file's bytes.
    bool sealRecords(const DataBuffer& records, DataBuffer& file, LogBase& log) const;
    bool unsealFile(const DataBuffer& file, DataBuffer& records, LogBase& log) const;
    bool listedOrParentListed(const char* name, u32 n) const;
    // normalizeDomain on the n bytes of text (no NUL among them), written to out (room for n
    // bytes); the length of the result.
    static u32 normalizeInto(const char* text, u32 n, char* out);
    bool isBannedHost(const StringBuffer& normalisedHost) const;

    bool m_banDotBiz = false;
    bool m_banDotInfo = false;
    ExtIntArray m_hashes;
    ExtPtrArray m_names;
    DataBuffer m_image;
    // The bucket index over the hashes: with 2^b buckets (b the smallest for which there are at
    // least as many buckets as entries, at most kMaxBucketBits), m_bucketStart[k] is the first
    // entry whose hash >> m_bucketShift is k or more, and m_bucketStart[2^b] the count. It is a
    // pure function of m_hashes, rebuilt whenever they change; m_indexedCount guards a stale one.
    static constexpr int kMaxBucketBits = 20;
    std::vector<int> m_bucketStart;
    int m_bucketShift = kHashBits;
    int m_indexedCount = -1;
    ExtIntArray m_pendingHashes;
    OwnedPtrArray<StringBuffer> m_pendingNames;
    StringBuffer m_filePassword;
    int m_maxResolveNames = kDefaultMaxResolveNames;
    int m_resolveTimeoutMs = kDefaultResolveTimeoutMs;
};

} // namespace varnock
