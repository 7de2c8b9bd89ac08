#pragma once
// FindFile: a search of one directory for the names that match a file pattern, the directory
// scan's view of a directory. The directory is read once when the search starts, so a search sees
// one consistent listing in byte order of the names, whatever the file system's own order.
//
// Patterns follow the classic file-name rules: '*' matches any run of bytes (also an empty one),
// '?' exactly one byte, letters match without regard to ASCII case; a pattern ending in ".*" also
// matches the names that the rest of it matches alone, so "*.*" matches every name and "a.*"
// matches "a".
//
// Each entry reports the attribute bits of the classic file model: directory for what leads to a
// directory, archive for what leads to a regular file, hidden for a name that starts with '.',
// read-only when the owner may not write it, and reparse point for a symbolic link. System,
// sparse and offline are never set.

#include <varnock/foundation/XString.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

struct DirEntryStat;

class FindFile {
public:
    static constexpr u32 ATTR_READONLY = 0x1;
    static constexpr u32 ATTR_HIDDEN = 0x2;
    static constexpr u32 ATTR_SYSTEM = 0x4;
    static constexpr u32 ATTR_DIRECTORY = 0x10;
    static constexpr u32 ATTR_ARCHIVE = 0x20;
    static constexpr u32 ATTR_SPARSE_FILE = 0x200;
    static constexpr u32 ATTR_REPARSE_POINT = 0x400;
    static constexpr u32 ATTR_OFFLINE = 0x1000;

    FindFile();
    FindFile(const FindFile&) = delete;
    FindFile& operator=(const FindFile&) = delete;
    virtual ~FindFile();

    // Reads the directory and moves to the first name that matches the pattern (null or empty:
    // every name). False when the directory cannot be read (the last error says why); true
    // otherwise, also when nothing matches (then hasCurrent is false).
    bool findFirst(const char* utf8Dir, const char* pattern);
    // Moves to the next matching name; false at the end.
    bool findNext();
    // Starts over on the same listing with another pattern; false when nothing matches.
    bool restart(const char* pattern);
    // Forgets the listing.
    void close();

    // Whether the search stands on a name; the accessors below read that entry (empty, 0 or
    // false without one).
    bool hasCurrent() const;
    const char* getFileNameUtf8() const;
    void getFileName(XString& out) const;
    u32 getAttributes() const;
    // Low 32 bits of the size, and the whole size.
    u32 getFileSizeLow() const;
    u64 getFileSize64() const;
    FILETIME getCreationTime() const;
    FILETIME getLastWriteTime() const;
    // The entry leads to a directory (also through a symbolic link).
    bool isDirectory() const;
    // The entry itself is a symbolic link.
    bool isSymlink() const;

    // Whether a name matches a pattern by the rules above; a null name or pattern gives false.
    static bool patternMatches(const char* name, const char* pattern);

private:
    struct Listing;

    bool seekMatch(size_t from);
    const DirEntryStat* current() const;

    std::unique_ptr<Listing> m_listing;
};

} // namespace varnock
