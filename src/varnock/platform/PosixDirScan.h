#pragma once
// Reading the entries of one directory by an explicit path; the process's current directory is
// never changed (it only anchors a relative path).
//
// Each entry is described twice over: what the name itself is (a symbolic link or not), and what
// it leads to (a directory, a regular file, something else, or nothing when a link cannot be
// resolved: dangling, looping, or forbidden). A scanner that walks into subdirectories decides by
// both whether to enter one; this layer never follows anything on its own.
//
// Paths are UTF-8 bytes; both '/' and '\' separate directories in what callers pass.

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <string>
#include <vector>

namespace varnock {

struct DirEntryStat {
    std::string name;
    // The entry itself is a symbolic link.
    bool isSymlink = false;
    // What the entry leads to (through a link): a directory / a regular file. A link that cannot
    // be resolved is neither.
    bool isDirectory = false;
    bool isRegular = false;
    // The owner may not write it.
    bool isReadOnly = false;
    // Size of the regular file reached; 0 otherwise.
    u64 size = 0;
    // Times of what the entry leads to, or of the link itself when that cannot be resolved.
    // Creation is the birth time where the file system records one, else the last write.
    FILETIME creationTime{0, 0};
    FILETIME lastWriteTime{0, 0};
    FILETIME lastAccessTime{0, 0};
};

// All entries of a directory other than "." and "..", sorted by name in byte order. Returns 0, or
// the errno of the failure (the last error is set too); a failure leaves out empty. An entry that
// vanishes while it is examined is left out.
int posixReadDirectory(const char* utf8Dir, std::vector<DirEntryStat>& out);

} // namespace varnock
