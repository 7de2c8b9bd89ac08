#pragma once
// ZipSourceArchive: an archive file, other than its owner's own, that mapped entries read their
// bytes from: the entries of another archive appended to this one. The entries keep its path and
// not the archive object that read it, so they stay writable after that object is gone.
//
// The file's identity (device, inode, size, last-write time) is taken when its directory is read.
// The entries know where their members lie only in that file, so a file that was replaced or
// changed since is refused with a log text instead of having other bytes copied as members.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class MemoryData;
class MemoryDataPool;

class ZipSourceArchive {
public:
    ZipSourceArchive() = default;
    virtual ~ZipSourceArchive() = default;
    ZipSourceArchive(const ZipSourceArchive&) = delete;
    ZipSourceArchive& operator=(const ZipSourceArchive&) = delete;

    // Records the file (a full path) and its present identity; false (logged) when it cannot be
    // read.
    bool capture(const char* utf8FullPath, LogBase& log);
    const StringBuffer& getPath() const { return m_path; }
    // The file's bytes through the pool (one window per file for the whole operation), when the
    // file is still the one captured; null with the reason logged otherwise.
    MemoryData* open(MemoryDataPool* pool, LogBase& log) const;

private:
    // Whether the file at the path has the identity captured; logs why not.
    bool unchanged(LogBase& log) const;

    StringBuffer m_path;
    u64 m_device = 0;
    u64 m_inode = 0;
    u64 m_size = 0;
    FILETIME m_lastWrite{0, 0};
};

} // namespace varnock
