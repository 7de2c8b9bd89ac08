/*
 * Searches one directory in two stages: findFirst reads the whole listing into memory, and every
 * later step only moves an index over it. seekMatch is the one place that moves the index,
 * stopping at the next entry whose name patternMatches accepts or at the end of the list. The
 * accessors all read through current(), which gives null before a search, after close and past the
 * last match, so each falls back to an empty value.
 */
#include <varnock/foundation/FindFile.h>

#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/PosixDirScan.h>

#include <cstring>
#include <string>
#include <vector>

namespace varnock {

struct FindFile::Listing {
    std::vector<DirEntryStat> entries;
    std::string pattern;
    size_t index = 0;
};

namespace {

// '*' and '?' over bytes, ASCII letters folded. Greedy with one back-track point per star, which
// is linear in practice and never exponential.
bool matchWildcards(const char* name, const char* pattern)
{
    // Hold the position after the latest '*' and the name byte where its run currently ends; null
    // until a star is met.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        // Tested before the literal comparison, so a '*' in the name cannot use up the pattern's
        // star as an ordinary byte.
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && toUpperAscii(*pattern) == toUpperAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            // Lets the star take one more byte and retries. For "abcbd" and "a*bd", "bd" fails at
            // "bcbd" and "cbd", then matches at "bd".
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace

FindFile::FindFile() = default;

FindFile::~FindFile() = default;

bool FindFile::patternMatches(const char* name, const char* pattern)
{
    if (!name || !pattern) return false;
    if (matchWildcards(name, pattern)) return true;
    size_t n = std::strlen(pattern);
    // "*.*" fails on "README" above for want of a dot; its stem "*" then matches.
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
        std::string stem(pattern, n - 2);
        return matchWildcards(name, stem.c_str());
    }
    return false;
}

bool FindFile::findFirst(const char* utf8Dir, const char* pattern)
{
    // Closing first means a failed read leaves no old listing behind.
    close();
    auto listing = std::make_unique<Listing>();
    if (posixReadDirectory(utf8Dir, listing->entries) != 0) return false;
    listing->pattern = (pattern && *pattern) ? pattern : "*";
    m_listing = std::move(listing);
    // The result is dropped on purpose: true reports that the directory was read, not that a name
    // matched.
    seekMatch(0);
    return true;
}

bool FindFile::findNext()
{
    // Also keeps seekMatch from dereferencing a null m_listing.
    if (!hasCurrent()) return false;
    return seekMatch(m_listing->index + 1);
}

bool FindFile::restart(const char* pattern)
{
    if (!m_listing) return false;
    m_listing->pattern = (pattern && *pattern) ? pattern : "*";
    return seekMatch(0);
}

void FindFile::close()
{
    m_listing.reset();
}

bool FindFile::seekMatch(size_t from)
{
    // Needs a listing. Without a match, index ends at entries.size(), which current() takes as no
    // entry.
    Listing& l = *m_listing;
    for (l.index = from; l.index < l.entries.size(); ++l.index) {
        if (patternMatches(l.entries[l.index].name.c_str(), l.pattern.c_str())) return true;
    }
    return false;
}

const DirEntryStat* FindFile::current() const
{
    if (!m_listing || m_listing->index >= m_listing->entries.size()) return nullptr;
    return &m_listing->entries[m_listing->index];
}

bool FindFile::hasCurrent() const
{
    return current() != nullptr;
}

const char* FindFile::getFileNameUtf8() const
{
    // The pointer belongs to the listing and dies with close or the next findFirst.
    const DirEntryStat* e = current();
    return e ? e->name.c_str() : "";
}

void FindFile::getFileName(XString& out) const
{
    out.setFromUtf8(getFileNameUtf8());
}

u32 FindFile::getAttributes() const
{
    const DirEntryStat* e = current();
    if (!e) return 0;
    // Bits combine: a writable directory named ".cache" that is no link gives 0x10 | 0x2 = 0x12.
    u32 attributes = 0;
    if (e->isDirectory) attributes |= ATTR_DIRECTORY;
    if (e->isRegular) attributes |= ATTR_ARCHIVE;
    if (e->name[0] == '.') attributes |= ATTR_HIDDEN;
    if (e->isReadOnly) attributes |= ATTR_READONLY;
    if (e->isSymlink) attributes |= ATTR_REPARSE_POINT;
    return attributes;
}

u32 FindFile::getFileSizeLow() const
{
    return u32(getFileSize64() & 0xFFFFFFFFu);
}

u64 FindFile::getFileSize64() const
{
    const DirEntryStat* e = current();
    return e ? e->size : 0;
}

FILETIME FindFile::getCreationTime() const
{
    const DirEntryStat* e = current();
    return e ? e->creationTime : FILETIME{0, 0};
}

FILETIME FindFile::getLastWriteTime() const
{
    const DirEntryStat* e = current();
    return e ? e->lastWriteTime : FILETIME{0, 0};
}

bool FindFile::isDirectory() const
{
    const DirEntryStat* e = current();
    return e && e->isDirectory;
}

bool FindFile::isSymlink() const
{
    const DirEntryStat* e = current();
    return e && e->isSymlink;
}

} // namespace varnock
