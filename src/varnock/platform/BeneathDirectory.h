#pragma once
// BeneathDirectory: making directories and files under names taken from outside (the members of
// an archive) so that nothing is created, replaced or written anywhere but beneath one directory,
// whatever links the names or the tree already hold.
//
// The root is opened once, by the path the caller chose (links in that path are followed: it is
// the caller's own). Every name beneath it is handed over as its components, each a plain file
// name: one that is empty, "." or "..", or holds '/' or a NUL byte is refused (BadName) before the
// system sees it. From the root, each directory component is opened with openat and
// O_DIRECTORY|O_NOFOLLOW, so a symbolic link in the tree, planted by an earlier member or by
// anyone else, is never followed: it ends the walk with LinkInPath. Missing directories are made
// with mkdirat, mode 0777 before the umask.
//
// A file is never written in place. createFile makes it under a temporary name (temporaryNameFor:
// a dot, the name, ".tmp-" and random digits) in its final directory, with openat and
// O_CREAT|O_EXCL|O_NOFOLLOW and the permission bits asked for (set-user-id, set-group-id and sticky
// bits dropped; the umask applies as to any new file); the caller writes it through its descriptor,
// and commit puts it under its name: renameat2 with RENAME_NOREPLACE when the name is free, a plain
// renameat when the name holds a regular file. A rename never follows a link, so whatever stands
// under the name at that moment is replaced as a name, never written through. What a name holds
// when it is not a regular file (a directory, a link, a device, a socket, a FIFO) is never replaced
// or removed: createFile and commit fail with NotRegularFile. Nor is a regular file that the
// caller may not write (createFile fails with EACCES), as an open for writing would refuse it.
// Where the file system lacks the
// no-replace rename, the free name is taken with linkat. A file that is not committed is removed
// (by its temporary name) when its owner goes; nothing else is ever deleted.
//
// Failures that come from the system set the calling thread's last error (SystemError). Once open,
// an object only reads its root descriptor, so several threads may make directories and files
// beneath one object at once (two making the same directory both succeed); open itself is used
// by one thread at a time.

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <string>
#include <vector>

namespace varnock {

enum class BeneathStatus {
    Ok,
    // A component is empty, "." or "..", or holds '/' or NUL; or there are no components.
    BadName,
    // A component that must be a directory is a symbolic link.
    LinkInPath,
    // A component that must be a directory is something else.
    NotDirectory,
    // The name holds something other than a regular file.
    NotRegularFile,
    // The system refused; the last error says why.
    SystemError,
};

// A short English text for a status, for logs.
const char* beneathStatusText(BeneathStatus status);

// What a name beneath the root holds, as it is (links not followed).
struct BeneathEntryInfo {
    enum class Kind { None, RegularFile, Directory, Link, Other };
    Kind kind = Kind::None;
    FILETIME lastWriteTime{0, 0};
};

class BeneathFile;

class BeneathDirectory {
public:
    BeneathDirectory();
    ~BeneathDirectory();
    BeneathDirectory(const BeneathDirectory&) = delete;
    BeneathDirectory& operator=(const BeneathDirectory&) = delete;

    // Opens the directory at utf8Path as the root (an empty path: the current directory); false
    // with the last error set when it is not a directory that can be opened.
    bool open(const char* utf8Path);
    bool isOpen() const { return m_root >= 0; }
    // The path given to open.
    const std::string& path() const { return m_path; }

    // Splits a relative name with '/' separators into its components (out replaced): BadName
    // for a name of no components or with an empty, ".", or ".." component or a NUL byte among
    // its length bytes.
    static BeneathStatus splitName(const char* name, size_t length, std::vector<std::string>& out);

    // Makes every missing directory of the components (all of them directories).
    BeneathStatus makeDirectories(const std::vector<std::string>& components);
    // What the last component holds; the directories before it are not made. A missing
    // directory on the way gives Ok with kind None.
    BeneathStatus inspect(const std::vector<std::string>& components, BeneathEntryInfo* out);
    // A new pending file for the last component (its directories made), empty, open for writing,
    // with the permission bits of mode (mode & 0777, before the umask). The name's present
    // content is left alone until commit; a name that holds something other than a regular file
    // is refused here already (NotRegularFile). out must not hold a pending file.
    // When made is given, it receives the length (in components) of each directory that this
    // call itself made on the way, deepest last.
    BeneathStatus createFile(const std::vector<std::string>& components, u32 mode, BeneathFile& out,
                             std::vector<size_t>* made = nullptr);
    // Removes the directory of the first count components when it is empty (nothing else: a
    // link or a directory that holds anything stays); false when it is still there.
    bool removeEmptyDirectory(const std::vector<std::string>& components, size_t count);

private:
    // Opens (and with create makes) every component of [0, count) as a directory: the descriptor
    // of the last one (a duplicate of the root for count 0) in *fd, owned by the caller.
    // The lengths of the directories it made go to made when given.
    BeneathStatus openDirectories(const std::vector<std::string>& components, size_t count,
                                  bool create, int* fd, std::vector<size_t>* made = nullptr);

    int m_root = -1;
    std::string m_path;
};

// A file created by BeneathDirectory::createFile and not yet under its name.
class BeneathFile {
public:
    BeneathFile();
    // Removes the pending file when it was not committed.
    ~BeneathFile();
    BeneathFile(const BeneathFile&) = delete;
    BeneathFile& operator=(const BeneathFile&) = delete;

    bool isOpen() const { return m_file >= 0; }
    // The descriptor to write through (-1 when closed).
    int handle() const { return m_file; }
    // The name the file has until commit, and the name it will have (in its directory).
    const std::string& tempName() const { return m_tempName; }
    const std::string& finalName() const { return m_finalName; }

    // Writes all n bytes at the file's position; false (last error set) on a failure or a short
    // write.
    bool write(const void* data, size_t n);
    // Sets the file's last-access and last-write times (null: left as they are).
    bool setTimes(const FILETIME* lastAccess, const FILETIME* lastWrite);
    // Closes the descriptor and puts the file under its name (see BeneathDirectory). On failure
    // the file stays pending (removed by discard or by the destructor).
    BeneathStatus commit();
    // Closes the descriptor and removes the pending file; true when nothing is left of it.
    bool discard();

private:
    friend class BeneathDirectory;

    // Closes the descriptor; false (last error set) when the close reports a failed write.
    bool closeFile();
    void reset();

    int m_dir = -1;
    int m_file = -1;
    bool m_pending = false;
    std::string m_tempName;
    std::string m_finalName;
};

} // namespace varnock
