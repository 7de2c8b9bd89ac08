#pragma once
// The operating system's file calls, by descriptor and by path, for the file layer above.
//
// Handles are plain file descriptors (kInvalidFileHandle when there is none), opened close-on-exec.
// Every read and write loops over short transfers and EINTR, so a caller sees either the whole
// transfer, the end of the file, or a failure. A failure sets the calling thread's last error
// (platform/LastError.h) from errno and returns false (or kInvalidFileHandle).
//
// Paths are UTF-8 bytes; both '/' and '\' separate directories in what callers pass and the OS
// sees '/'. Relative paths are taken from the process's current directory, which nothing here
// ever changes.

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <cstddef>
#include <string>

namespace varnock {

constexpr int kInvalidFileHandle = -1;

// What an open does with an existing or a missing file.
enum class OpenDisposition {
    CreateNew,       // create; fails when the name exists
    CreateAlways,    // create, or truncate an existing file
    OpenExisting,    // open; fails when the file is missing
    OpenAlways,      // open, or create when missing
    TruncateExisting // open and truncate; fails when the file is missing
};

struct PosixOpenOptions {
    bool read = false;
    bool write = false;
    OpenDisposition disposition = OpenDisposition::OpenExisting;
    // Directories may be opened (read-only); otherwise opening one fails with EISDIR.
    bool allowDirectory = false;
    // Mode of a newly created file before the umask: 0666, or 0444 when readOnly, or exactly
    // 0600 when privateFile (for temporary files; the umask cannot widen it).
    bool readOnly = false;
    bool privateFile = false;
    // A symbolic link as the last component makes the open fail (ELOOP).
    bool noFollow = false;
};

// The path as the OS sees it: every '\' turned into '/'.
std::string posixOsPath(const char* utf8Path);

// Opens a file; the descriptor, or kInvalidFileHandle (last error set). A null or empty path
// fails with ENOENT.
int posixOpenFile(const char* utf8Path, const PosixOpenOptions& options);
// Closes a descriptor; true for kInvalidFileHandle as well (nothing to close).
bool posixClose(int fd);

// Reads until n bytes are in or the file ends; *got = bytes read (also on failure).
bool posixReadFully(int fd, void* buffer, size_t n, size_t* got);
// Writes all n bytes; *written = bytes written (also on failure, which leaves the file short). A
// pipe or socket whose reader has gone fails the write with EPIPE: no SIGPIPE reaches the process.
bool posixWriteFully(int fd, const void* data, size_t n, size_t* written);
// The same at an absolute offset, leaving the file position alone.
bool posixReadAt(int fd, u64 offset, void* buffer, size_t n, size_t* got);
bool posixWriteAt(int fd, u64 offset, const void* data, size_t n, size_t* written);

enum class SeekOrigin { Begin, Current, End };
// Moves the file position; *newPosition (when given) receives it. A position before the start
// fails with EINVAL.
bool posixSeek(int fd, s64 offset, SeekOrigin origin, u64* newPosition);
// Sets the file's size (shortening or zero-extending it).
bool posixTruncate(int fd, u64 size);
// Pushes written data to the device.
bool posixSync(int fd);

struct PosixFileStat {
    bool isDirectory = false;
    bool isRegular = false;
    // The owner may write it (what "not read-only" means here).
    bool ownerWritable = false;
    u64 size = 0;
    u32 mode = 0;
    u64 device = 0;
    u64 inode = 0;
    // Creation is the birth time where the file system records one, else the last write.
    FILETIME creationTime{0, 0};
    FILETIME lastWriteTime{0, 0};
    FILETIME lastAccessTime{0, 0};
};

// Facts about what the path leads to (symbolic links followed) or about an open descriptor.
bool posixStatPath(const char* utf8Path, PosixFileStat* out);
bool posixStatHandle(int fd, PosixFileStat* out);
// Sets the last-access and last-write times; a null time is left as it is. There is no creation
// time to set on Linux.
bool posixSetTimesHandle(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite);
bool posixSetTimesPath(const char* utf8Path, const FILETIME* lastAccess, const FILETIME* lastWrite);
// Read-only on: every write permission is taken away. Off: the owner may write again.
bool posixSetReadOnly(const char* utf8Path, bool readOnly);

// Removes a name that is not a directory.
bool posixDeleteFile(const char* utf8Path);
// Creates one directory (mode 0777 before the umask); its parent must exist.
bool posixMakeDirectory(const char* utf8Path);
// Removes an empty directory.
bool posixRemoveDirectory(const char* utf8Path);
// Renames without ever replacing an existing target (EEXIST then). Where the file system refuses
// the atomic form, a regular file is linked under the new name and unlinked under the old one.
// Across file systems a regular file is copied and the original removed.
bool posixMoveNoReplace(const char* fromUtf8, const char* toUtf8);
// Copies a regular file's bytes, permission bits and last-write time. failIfExists: an existing
// target gives EEXIST; otherwise it is replaced. The copy is written beside the target and takes
// its name only when it is whole (platform/StagedOutputFile.h), so a copy that fails leaves the
// target as it was and no file of its own. Copying a file onto itself fails (EINVAL) and leaves
// it intact.
bool posixCopyFile(const char* fromUtf8, const char* toUtf8, bool failIfExists);

// Creates a new file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) for writing; the
// descriptor, or kInvalidFileHandle with EEXIST when the name is taken.
int posixCreateExclusive(const char* utf8Path);

// The process's current directory; false, out empty, when it cannot be read.
bool posixCurrentDir(std::string& out);
// The absolute form of a path without touching the disk: a relative one is taken from the
// current directory; '\' becomes '/', empty and "." components are dropped and ".." removes the
// component before it (never above the root). False when the current directory cannot be read.
bool posixFullPath(const char* utf8Path, std::string& out);
// The system's temporary directory with a trailing '/': $TMPDIR when it names a directory, else
// "/tmp/".
std::string posixTempDir();
// The running program's file; false when the system cannot tell.
bool posixExecutablePath(std::string& out);

} // namespace varnock
