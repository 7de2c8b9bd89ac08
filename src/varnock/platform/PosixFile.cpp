#include <varnock/platform/PosixFile.h>

#include <varnock/platform/LastError.h>
#include <varnock/platform/StagedOutputFile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnock {

namespace {

// One system call moves at most this much; the loops go on from there.
constexpr size_t kMaxTransfer = size_t(1) << 30;
constexpr size_t kCopyChunk = size_t(256) * 1024;

bool fail()
{
    setLastErrorFromErrno();
    return false;
}

bool failWith(int code)
{
    errno = code;
    return fail();
}

// Repeats one read or write call until n bytes have moved, restarting it
// after EINTR. A call that moves nothing ends a read (end of data) but is a
// fault for a write, which would otherwise spin. The count moved is always
// stored, also after a failure part way.
template <typename Call> bool transferAll(size_t n, bool nothingIsFault, size_t* moved, Call call)
{
    size_t done = 0;
    bool ok = true;
    while (done < n) {
        size_t step = n - done < kMaxTransfer ? n - done : kMaxTransfer;
        ssize_t r = call(done, step);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = fail();
            break;
        }
        if (r == 0) {
            if (nothingIsFault) ok = failWith(EIO);
            break;
        }
        done += size_t(r);
    }
    if (moved) *moved = done;
    return ok;
}

// Writing to a pipe or a socket whose reader has gone raises SIGPIPE, whose default action ends
// the process; a library must fail the write instead. While this object lives SIGPIPE is blocked
// for the calling thread, and one that a write raised is taken back before the old mask returns,
// so that the write fails with EPIPE and nothing else changes. A SIGPIPE already pending (the
// application blocks it) is left as it is.
class SigpipeBlock {
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_blocked = !wasPending && pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }
    ~SigpipeBlock()
    {
        if (!m_blocked) return;
        const int saved = errno;
        if (m_raised) {
            const struct timespec now {
            };
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        errno = saved;
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // A write failed with EPIPE: the signal it raised is pending.
    void raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_blocked = false;
    bool m_raised = false;
};

// An offset past what off_t holds: nothing moves.
bool refuseTransfer(size_t* moved)
{
    if (moved) *moved = 0;
    return failWith(EINVAL);
}

bool emptyPath(const char* p)
{
    return p == nullptr || *p == '\0';
}

FILETIME toFileTime(s64 seconds, long nanoseconds)
{
    FILETIME ft{0, 0};
    // A time before 1601 has no FILETIME; it reads as the earliest one.
    if (!unixSecondsToFileTime(seconds, u32(nanoseconds), &ft)) ft = FILETIME{0, 0};
    return ft;
}

struct timespec toTimespec(const FILETIME* ft)
{
    struct timespec ts {};
    if (ft == nullptr) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    u32 units = 0;
    ts.tv_sec = time_t(fileTimeToUnixSeconds(*ft, &units));
    ts.tv_nsec = long(units) * 100;
    return ts;
}

void fillFromStat(const struct stat& st, PosixFileStat* out)
{
    out->isDirectory = S_ISDIR(st.st_mode);
    out->isRegular = S_ISREG(st.st_mode);
    out->ownerWritable = (st.st_mode & S_IWUSR) != 0;
    out->size = out->isRegular ? u64(st.st_size) : 0;
    out->mode = u32(st.st_mode);
    out->device = u64(st.st_dev);
    out->inode = u64(st.st_ino);
    out->lastWriteTime = toFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out->lastAccessTime = toFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    out->creationTime = out->lastWriteTime;
}

// Adds the birth time where the file system keeps one.
void addBirthTime(int dirFd, const char* path, int flags, PosixFileStat* out)
{
#ifdef STATX_BTIME
    struct statx sx {};
    if (statx(dirFd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        out->creationTime = toFileTime(sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec));
#else
    (void)dirFd;
    (void)path;
    (void)flags;
    (void)out;
#endif
}

bool copyByReadWrite(int src, int dst)
{
    std::vector<u8> buffer(kCopyChunk);
    for (;;) {
        size_t got = 0;
        if (!posixReadFully(src, buffer.data(), buffer.size(), &got)) return false;
        if (got == 0) return true;
        size_t written = 0;
        if (!posixWriteFully(dst, buffer.data(), got, &written)) return false;
        if (got < buffer.size()) return true;
    }
}

// copy_file_range keeps the data inside the kernel; where it cannot work (another file system on
// an older kernel, a file system without support) the bytes go through memory instead.
bool copyContent(int src, int dst)
{
    bool any = false;
    for (;;) {
        ssize_t n = copy_file_range(src, nullptr, dst, nullptr, kCopyChunk, 0);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (!any && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                     errno == EBADF || errno == EPERM))
            return copyByReadWrite(src, dst);
        return fail();
    }
}

} // namespace

std::string posixOsPath(const char* utf8Path)
{
    std::string path(utf8Path ? utf8Path : "");
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

int posixOpenFile(const char* utf8Path, const PosixOpenOptions& options)
{
    if (emptyPath(utf8Path)) {
        failWith(ENOENT);
        return kInvalidFileHandle;
    }
    int flags = O_CLOEXEC;
    if (options.read && options.write)
        flags |= O_RDWR;
    else if (options.write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (options.disposition) {
    case OpenDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case OpenDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OpenDisposition::OpenExisting:
        break;
    case OpenDisposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case OpenDisposition::TruncateExisting:
        flags |= O_TRUNC;
        break;
    }
    if (options.noFollow) flags |= O_NOFOLLOW;
    mode_t mode = options.privateFile ? 0600 : (options.readOnly ? 0444 : 0666);

    std::string path = posixOsPath(utf8Path);
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0 && errno == EISDIR && options.allowDirectory && options.write &&
        !(flags & O_CREAT)) {
        // A directory opened for reading and writing is opened for reading only.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (options.noFollow ? O_NOFOLLOW : 0));
    }
    if (fd < 0) {
        fail();
        return kInvalidFileHandle;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        failWith(e);
        return kInvalidFileHandle;
    }
    if (S_ISDIR(st.st_mode) && !options.allowDirectory) {
        close(fd);
        failWith(EISDIR);
        return kInvalidFileHandle;
    }
    // A new private file gets exactly 0600 whatever the umask; an existing file keeps its mode.
    if (options.privateFile && options.disposition == OpenDisposition::CreateNew) fchmod(fd, 0600);
    return fd;
}

bool posixClose(int fd)
{
    if (fd == kInvalidFileHandle) return true;
    // After EINTR Linux has closed the descriptor already; closing again could hit another one.
    if (close(fd) != 0 && errno != EINTR) return fail();
    return true;
}

bool posixReadFully(int fd, void* buffer, size_t n, size_t* got)
{
    u8* p = static_cast<u8*>(buffer);
    return transferAll(n, false, got,
                       [&](size_t done, size_t step) { return read(fd, p + done, step); });
}

bool posixWriteFully(int fd, const void* data, size_t n, size_t* written)
{
    const u8* p = static_cast<const u8*>(data);
    SigpipeBlock block;
    return transferAll(n, true, written, [&](size_t done, size_t step) {
        const ssize_t r = write(fd, p + done, step);
        if (r < 0 && errno == EPIPE) block.raised();
        return r;
    });
}

bool posixReadAt(int fd, u64 offset, void* buffer, size_t n, size_t* got)
{
    if (offset > u64(INT64_MAX) - n) return refuseTransfer(got);
    u8* p = static_cast<u8*>(buffer);
    return transferAll(n, false, got, [&](size_t done, size_t step) {
        return pread(fd, p + done, step, off_t(offset + done));
    });
}

bool posixWriteAt(int fd, u64 offset, const void* data, size_t n, size_t* written)
{
    if (offset > u64(INT64_MAX) - n) return refuseTransfer(written);
    const u8* p = static_cast<const u8*>(data);
    return transferAll(n, true, written, [&](size_t done, size_t step) {
        return pwrite(fd, p + done, step, off_t(offset + done));
    });
}

bool posixSeek(int fd, s64 offset, SeekOrigin origin, u64* newPosition)
{
    int whence = origin == SeekOrigin::Begin
                     ? SEEK_SET
                     : (origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END);
    off_t pos = lseek(fd, off_t(offset), whence);
    if (pos < 0) return fail();
    if (newPosition) *newPosition = u64(pos);
    return true;
}

bool posixTruncate(int fd, u64 size)
{
    if (size > u64(INT64_MAX)) return failWith(EINVAL);
    while (ftruncate(fd, off_t(size)) != 0) {
        if (errno != EINTR) return fail();
    }
    return true;
}

bool posixSync(int fd)
{
    if (fsync(fd) != 0) return fail();
    return true;
}

bool posixStatPath(const char* utf8Path, PosixFileStat* out)
{
    if (emptyPath(utf8Path) || out == nullptr) return failWith(ENOENT);
    std::string path = posixOsPath(utf8Path);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail();
    *out = PosixFileStat{};
    fillFromStat(st, out);
    addBirthTime(AT_FDCWD, path.c_str(), 0, out);
    return true;
}

bool posixStatHandle(int fd, PosixFileStat* out)
{
    if (out == nullptr) return failWith(EINVAL);
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail();
    *out = PosixFileStat{};
    fillFromStat(st, out);
    addBirthTime(fd, "", AT_EMPTY_PATH, out);
    return true;
}

bool posixSetTimesHandle(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    struct timespec ts[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (futimens(fd, ts) != 0) return fail();
    return true;
}

bool posixSetTimesPath(const char* utf8Path, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    if (emptyPath(utf8Path)) return failWith(ENOENT);
    std::string path = posixOsPath(utf8Path);
    struct timespec ts[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
    if (utimensat(AT_FDCWD, path.c_str(), ts, 0) != 0) return fail();
    return true;
}

bool posixSetReadOnly(const char* utf8Path, bool readOnly)
{
    if (emptyPath(utf8Path)) return failWith(ENOENT);
    std::string path = posixOsPath(utf8Path);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail();
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (mode == (st.st_mode & 07777)) return true;
    if (chmod(path.c_str(), mode) != 0) return fail();
    return true;
}

bool posixDeleteFile(const char* utf8Path)
{
    if (emptyPath(utf8Path)) return failWith(ENOENT);
    if (unlink(posixOsPath(utf8Path).c_str()) != 0) return fail();
    return true;
}

bool posixMakeDirectory(const char* utf8Path)
{
    if (emptyPath(utf8Path)) return failWith(ENOENT);
    if (mkdir(posixOsPath(utf8Path).c_str(), 0777) != 0) return fail();
    return true;
}

bool posixRemoveDirectory(const char* utf8Path)
{
    if (emptyPath(utf8Path)) return failWith(ENOENT);
    if (rmdir(posixOsPath(utf8Path).c_str()) != 0) return fail();
    return true;
}

namespace {

// A regular file moved to another file system: copied, then the original removed. When the
// original cannot be removed the copy is taken back, so the file exists once.
bool moveByCopy(const std::string& from, const std::string& to)
{
    if (!posixCopyFile(from.c_str(), to.c_str(), true)) return false;
    if (unlink(from.c_str()) != 0) {
        int e = errno;
        unlink(to.c_str());
        return failWith(e);
    }
    return true;
}

} // namespace

bool posixMoveNoReplace(const char* fromUtf8, const char* toUtf8)
{
    if (emptyPath(fromUtf8) || emptyPath(toUtf8)) return failWith(ENOENT);
    std::string from = posixOsPath(fromUtf8);
    std::string to = posixOsPath(toUtf8);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int e = errno;
    struct stat st {};
    bool regular = lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (e == EXDEV && regular) return moveByCopy(from, to);
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return failWith(e);

    // The file system has no atomic no-replace rename.
    if (regular) {
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        if (errno == EXDEV) return moveByCopy(from, to);
        if (errno != EPERM && errno != ENOTSUP) return fail();
    }
    // Links are not possible here (a directory, or a file system without hard links): the
    // target is checked first, which leaves a short window for a racing creator.
    struct stat target {};
    if (lstat(to.c_str(), &target) == 0) return failWith(EEXIST);
    if (rename(from.c_str(), to.c_str()) != 0) return fail();
    return true;
}

bool posixCopyFile(const char* fromUtf8, const char* toUtf8, bool failIfExists)
{
    if (emptyPath(fromUtf8) || emptyPath(toUtf8)) return failWith(ENOENT);
    std::string from = posixOsPath(fromUtf8);
    std::string to = posixOsPath(toUtf8);
    int src = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) return fail();
    struct stat st {};
    int statError = fstat(src, &st) != 0 ? errno : 0;
    if (statError == 0 && !S_ISREG(st.st_mode)) statError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // The source under another name (a hard link, "dir/./file") is not copied onto itself.
    struct stat existing {};
    if (statError == 0 && stat(to.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino)
        statError = EINVAL;
    if (statError != 0) {
        close(src);
        return failWith(statError);
    }
    // The copy is staged beside the target and takes its name only when it is whole.
    StagedOutputFile out;
    if (int rc = out.open(to.c_str(), !failIfExists)) {
        close(src);
        return failWith(rc);
    }
    bool ok = copyContent(src, out.fd());
    // The permissions follow the source; a device written in place keeps its own.
    if (ok && !out.inPlace() && fchmod(out.fd(), st.st_mode & 0777) != 0) ok = fail();
    if (ok && !out.inPlace()) {
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        if (futimens(out.fd(), ts) != 0) ok = fail();
    }
    const int e = getLastError();
    close(src);
    if (!ok) {
        out.discard();
        return failWith(e);
    }
    if (int rc = out.commit()) return failWith(rc);
    return true;
}

int posixCreateExclusive(const char* utf8Path)
{
    PosixOpenOptions options;
    options.write = true;
    options.disposition = OpenDisposition::CreateNew;
    options.privateFile = true;
    options.noFollow = true;
    return posixOpenFile(utf8Path, options);
}

bool posixCurrentDir(std::string& out)
{
    out.clear();
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            out = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() > (size_t(1) << 20)) return fail();
        buffer.resize(buffer.size() * 2);
    }
}

bool posixFullPath(const char* utf8Path, std::string& out)
{
    std::string path = posixOsPath(utf8Path);
    std::string combined;
    if (!path.empty() && path[0] == '/') {
        combined = path;
    } else {
        std::string cwd;
        if (!posixCurrentDir(cwd)) return false;
        combined = cwd + "/" + path;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= combined.size()) {
        size_t j = combined.find('/', i);
        if (j == std::string::npos) j = combined.size();
        std::string part = combined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    out.clear();
    for (const std::string& part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty()) out = "/";
    return true;
}

std::string posixTempDir()
{
    const char* env = getenv("TMPDIR");
    if (env != nullptr && *env != '\0') {
        struct stat st {};
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string dir(env);
            if (dir.back() != '/') dir += '/';
            return dir;
        }
    }
    return "/tmp/";
}

bool posixExecutablePath(std::string& out)
{
    out.clear();
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return fail();
        if (size_t(n) < buffer.size()) {
            out.assign(buffer.data(), size_t(n));
            return true;
        }
        if (buffer.size() > (size_t(1) << 20)) return failWith(ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace varnock
