#include <varnock/platform/PosixDirScan.h>

#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/platform/PosixHandles.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnock {

namespace {

FILETIME fileTimeFromTimespec(s64 seconds, long nanoseconds)
{
    if (seconds < -SECONDS_1601_TO_1970) return FILETIME{0, 0};
    u64 units =
        u64(seconds + SECONDS_1601_TO_1970) * FILETIME_UNITS_PER_SECOND + u64(nanoseconds / 100);
    return u64ToFileTime(units);
}

// Fills the type, size and times from what the name leads to (followLinks) or from the name
// itself. False when that cannot be examined.
bool describe(int dirFd, const char* name, bool followLinks, DirEntryStat& entry,
              u32* mode = nullptr)
{
    struct statx sx;
    int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    if (mode) *mode = sx.stx_mode;
    entry.isDirectory = S_ISDIR(sx.stx_mode);
    entry.isRegular = S_ISREG(sx.stx_mode);
    entry.isReadOnly = (sx.stx_mode & S_IWUSR) == 0;
    entry.size = entry.isRegular ? sx.stx_size : 0;
    entry.lastWriteTime = fileTimeFromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    entry.lastAccessTime = fileTimeFromTimespec(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    entry.creationTime = (sx.stx_mask & STATX_BTIME)
                             ? fileTimeFromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                             : entry.lastWriteTime;
    return true;
}

// Describes one entry; false when it vanished meanwhile.
bool examineEntry(int dirFd, const char* name, DirEntryStat& entry)
{
    entry.name = name;
    u32 mode = 0;
    if (!describe(dirFd, name, false, entry, &mode)) return false;
    entry.isSymlink = S_ISLNK(mode);
    if (!entry.isSymlink) return true;
    if (!describe(dirFd, name, true, entry)) {
        // Dangling, looping or forbidden: the link itself is all there is.
        entry.isDirectory = false;
        entry.isRegular = false;
        entry.size = 0;
    }
    return true;
}

} // namespace

int posixReadDirectory(const char* utf8Dir, std::vector<DirEntryStat>& out)
{
    out.clear();
    std::string dir = posixOsPath(utf8Dir);
    if (dir.empty()) {
        setLastError(ENOENT);
        return ENOENT;
    }
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return setLastErrorFromErrno();
    DirStream d(fdopendir(fd.get()));
    if (!d) return setLastErrorFromErrno();
    fd.release(); // the stream closes it now
    int err = 0;
    for (;;) {
        errno = 0;
        struct dirent* de = readdir(d.get());
        if (!de) {
            if (errno != 0) err = setLastErrorFromErrno();
            break;
        }
        const char* name = de->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        DirEntryStat entry;
        if (examineEntry(dirfd(d.get()), name, entry)) out.push_back(std::move(entry));
    }
    d.reset();
    if (err != 0) {
        out.clear();
        return err;
    }
    std::sort(out.begin(), out.end(),
              [](const DirEntryStat& a, const DirEntryStat& b) { return a.name < b.name; });
    return 0;
}

} // namespace varnock
