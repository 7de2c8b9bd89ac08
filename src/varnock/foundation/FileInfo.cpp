#include <varnock/foundation/FileInfo.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/LastError.h>

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

// The last component of a path, ignoring separators at its end.
void lastComponent(const char* path, const char** begin, size_t* length)
{
    size_t end = strlen(path);
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\')
        --start;
    *begin = path + start;
    *length = end - start;
}

bool isHiddenName(const char* path)
{
    const char* name = nullptr;
    size_t n = 0;
    lastComponent(path, &name, &n);
    if (n == 0 || name[0] != '.') return false;
    return !(n == 1 || (n == 2 && name[1] == '.'));
}

constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

} // namespace

u32 fileAttributesOf(const char* utf8Path, const PosixFileStat& st)
{
    u32 attributes = 0;
    if (st.isDirectory) attributes |= FILE_ATTR_DIRECTORY;
    if (st.isRegular) attributes |= FILE_ATTR_ARCHIVE;
    if (!st.ownerWritable) attributes |= FILE_ATTR_READONLY;
    if (utf8Path && isHiddenName(utf8Path)) attributes |= FILE_ATTR_HIDDEN;
    if (attributes == 0) attributes = FILE_ATTR_NORMAL;
    return attributes;
}

FileInfo::FileInfo() = default;

FileInfo::~FileInfo() = default;

void FileInfo::reset()
{
    path.clear();
    isDirectory = false;
    size = 0;
    lastWriteTime = FILETIME{0, 0};
    creationTime = FILETIME{0, 0};
    lastAccessTime = FILETIME{0, 0};
    attributes = 0;
}

bool FileInfo::loadFileInfoUtf8(const char* utf8Path, LogBase* log)
{
    if (utf8Path == nullptr) return false;
    XString name;
    name.setFromUtf8(utf8Path);
    return load(utf8Path, log, name.isAnsiExact());
}

bool FileInfo::loadFileInfoAnsi(const char* ansiPath, LogBase* log)
{
    reset();
    if (ansiPath == nullptr) {
        if (log) log->logError("loadFileInfoAnsi failed: no filename");
        return false;
    }
    XString name;
    name.setFromAnsi(ansiPath);
    return load(name.getUtf8(), log, true);
}

bool FileInfo::loadFileInfoUnicode(const char16_t* path, LogBase* log)
{
    reset();
    if (path == nullptr) return false;
    XString name;
    name.setFromUnicode(path);
    return load(name.getUtf8(), log, false);
}

bool FileInfo::load(const char* utf8Path, LogBase* log, bool logAsAnsi)
{
    reset();
    PosixFileStat st;
    if (!posixStatPath(utf8Path, &st)) {
        int err = getLastError();
        if (log && logAsAnsi) {
            log->logError("loadFileInfoAnsi failed: cannot get attributes");
            if (err == ENOENT || err == ENOTDIR) log->logError("File does not exist.");
            log->logData("filename", utf8Path);
        }
        return false;
    }
    // A size beyond 32 bits would be stored wrong; the record cannot describe such a file.
    if (st.size > 0xFFFFFFFFull) {
        if (log) {
            log->logError("loadFileInfoAnsi failed: file too large");
            log->logData("filename", utf8Path);
        }
        return false;
    }
    path.setString(utf8Path);
    isDirectory = st.isDirectory;
    attributes = fileAttributesOf(utf8Path, st);
    size = u32(st.size);
    creationTime = st.creationTime;
    lastWriteTime = st.lastWriteTime;
    lastAccessTime = st.lastAccessTime;
    return true;
}

void FileInfo::getDosDateTime(u16* date, u16* time) const
{
    FILETIME local{0, 0};
    SYSTEMTIME st{};
    const FILETIME& utc = isDirectory ? creationTime : lastWriteTime;
    if (!fileTimeToLocalFileTime(&utc, &local) || !fileTimeToSystemTime(&local, &st)) st.wYear = 0;
    systemTimeToDosDateTime(st, date, time);
}

void systemTimeToDosDateTime(const SYSTEMTIME& st, u16* date, u16* time)
{
    u16 d = u16((0 << 9) | (1 << 5) | 1);
    u16 t = 0;
    const bool real = isValidSystemTime(st);
    if (real && st.wYear > kDosLastYear) {
        d = u16(((kDosLastYear - kDosFirstYear) << 9) | (12 << 5) | 31);
        t = u16((23 << 11) | (59 << 5) | 29);
    } else if (real && st.wYear >= kDosFirstYear) {
        d = u16(((st.wYear - kDosFirstYear) << 9) | (st.wMonth << 5) | st.wDay);
        t = u16((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    }
    if (date) *date = d;
    if (time) *time = t;
}

} // namespace varnock
