#include <varnock/foundation/FileSys.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PlatformRandom.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/platform/StagedOutputFile.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

// Names drawn for one temporary file before giving up: with 36^4 names per base a run of taken
// names this long means the directory is being flooded, not that it is full.
constexpr int kMaxTempAttempts = 100;
constexpr u32 kFailedSize = 0xFFFFFFFFu;

bool isEmpty(const char* s)
{
    return s == nullptr || *s == '\0';
}

std::string utf8Of(const XString& x)
{
    XString copy(x);
    return copy.getUtf8();
}

std::string utf8FromAnsi(const char* ansi)
{
    XString x;
    x.setFromAnsi(ansi ? ansi : "");
    return x.getUtf8();
}

std::string utf8FromWide(const char16_t* wide)
{
    XString x;
    if (wide) x.setFromUnicode(wide);
    return x.getUtf8();
}

bool isAnsiExactUtf8(const char* utf8)
{
    XString x;
    x.setFromUtf8(utf8 ? utf8 : "");
    return x.isAnsiExact();
}

void logSystemError(LogBase* log, int err)
{
    if (log == nullptr) return;
    std::string text = lastErrorText(err);
    log->logError(text.empty() ? "Unknown system error" : text.c_str());
}

// The messages of one whole-file write, which differ by the form of the name.
struct WriteMessages {
    const char* nameKey;
    const char* createFailed;
    const char* firstShort;
    const char* secondShort;
};

constexpr WriteMessages kAnsiWrite = {"filename", "Failed to write complete file (7)",
                                      "Failed to write complete file (1)", nullptr};
constexpr WriteMessages kWideWrite = {"utf8Filename", "Failed to write complete file (6)",
                                      "Failed to write complete file (3)", nullptr};
constexpr WriteMessages kAnsiWrite2 = {"filename", nullptr, "Failed to write complete file (4)",
                                       "Failed to write complete file (5)"};
constexpr WriteMessages kWideWrite2 = {"filename", nullptr, "Failed to write complete file (20)",
                                       "Failed to write complete file (21)"};

// Logs a failed write or close of the file: its name, the system's text for the last error and
// the message. Always false.
bool writeFailed(const char* utf8Path, const char* nameKey, const char* message, LogBase* log)
{
    int err = getLastError();
    if (log) {
        log->logData(nameKey, utf8Path);
        logSystemError(log, err);
        log->logError(message);
    }
    return false;
}

// Writes one block; a short write logs the name, the system's text and the message.
bool writeBlock(int h, const void* data, u32 n, const char* utf8Path, const char* nameKey,
                const char* message, LogBase* log)
{
    if (data == nullptr || n == 0) return true;
    size_t written = 0;
    if (posixWriteFully(h, data, n, &written)) return true;
    return writeFailed(utf8Path, nameKey, message, log);
}

// Closing is the last chance for the system to report that the data did not reach the file.
bool closeWritten(int h, const char* utf8Path, const char* nameKey, const char* message,
                  LogBase* log)
{
    if (posixClose(h)) return true;
    return writeFailed(utf8Path, nameKey, message, log);
}

// Logs a failed open of the staged output as the open operations do: the message, the name in
// the form it allows, the system's text, and why a planted name was refused.
void logOpenFailure(const char* utf8Path, const StagedOutputFile& out, int err, LogBase* log)
{
    if (log == nullptr) return;
    const bool exact = isAnsiExactUtf8(utf8Path);
    log->logError(exact ? "Failed to open file (2)" : "Failed to open file (3)");
    log->logData(exact ? "filename" : "utf8Filename", utf8Path);
    log->logData("osErrorInfo", lastErrorText(err).c_str());
    if (!out.refusal().empty()) log->logError(out.refusal().c_str());
}

// Opens the staged output of a whole-file write: the bytes go beside the name and take it only
// when they are all written, so a failure leaves what the name held.
bool openStaged(StagedOutputFile& out, const char* utf8Path, LogBase* log)
{
    const int rc = out.open(utf8Path, true);
    if (rc == 0) return true;
    logOpenFailure(utf8Path, out, rc, log);
    setLastError(rc);
    return false;
}

// Gives the written file its name; a failure is logged like a short write (the name then holds
// what it held before).
bool commitWritten(StagedOutputFile& out, const char* utf8Path, const char* nameKey,
                   const char* message, LogBase* log)
{
    const int rc = out.commit();
    if (rc == 0) return true;
    setLastError(rc);
    return writeFailed(utf8Path, nameKey, message, log);
}

bool writeWholeFile(const char* utf8Path, const void* data, u32 n, const WriteMessages& msg,
                    LogBase* log)
{
    if (isEmpty(utf8Path)) return false;
    StagedOutputFile out;
    if (!openStaged(out, utf8Path, log)) {
        if (log) {
            log->logData(msg.nameKey, utf8Path);
            log->logError(msg.createFailed);
        }
        return false;
    }
    return writeBlock(out.fd(), data, n, utf8Path, msg.nameKey, msg.firstShort, log) &&
           commitWritten(out, utf8Path, msg.nameKey, msg.firstShort, log);
}

bool writeTwoBlocks(const char* utf8Path, const void* data1, u32 n1, const void* data2, u32 n2,
                    const WriteMessages& msg, LogBase* log)
{
    if (isEmpty(utf8Path)) return false;
    StagedOutputFile out;
    if (!openStaged(out, utf8Path, log)) return false;
    return writeBlock(out.fd(), data1, n1, utf8Path, msg.nameKey, msg.firstShort, log) &&
           writeBlock(out.fd(), data2, n2, utf8Path, msg.nameKey, msg.secondShort, log) &&
           commitWritten(out, utf8Path, msg.nameKey, msg.secondShort, log);
}

u32 sizeOfFile(const char* utf8Path, LogBase* log, bool* ok)
{
    if (ok) *ok = false;
    if (isEmpty(utf8Path)) return 0;
    int h = FileSys::openFileForRead(utf8Path, log);
    if (h == kInvalidFileHandle) return 0;
    PosixFileStat st;
    bool statOk = posixStatHandle(h, &st);
    int err = getLastError();
    posixClose(h);
    if (!statOk || st.size > 0xFFFFFFFFull) {
        if (log) {
            if (statOk)
                log->logError("The file's size does not fit in 32 bits");
            else
                logSystemError(log, err);
            log->logData("filename", utf8Path);
            log->logError("Failed to get file size");
        }
        return 0;
    }
    if (ok) *ok = true;
    return u32(st.size);
}

bool fileExists(const char* utf8Path, LogBase* log)
{
    if (isEmpty(utf8Path)) return false;
    PosixFileStat st;
    if (posixStatPath(utf8Path, &st)) return !st.isDirectory;
    int err = getLastError();
    // A name that is simply not there is an answer; anything else is a failure to find out.
    if (log && err != ENOENT && err != ENOTDIR) {
        log->logData("filename", utf8Path);
        std::string text = lastErrorText(err);
        log->logData("osErrorInfo", text.c_str());
    }
    setLastError(err);
    return false;
}

bool deleteFile(const char* utf8Path, LogBase* log)
{
    if (isEmpty(utf8Path)) {
        if (log) log->logError("Cannot delete file, filename is null or empty");
        return false;
    }
    if (!fileExists(utf8Path, nullptr)) {
        if (log) {
            log->logData("delete_filename", utf8Path);
            log->logInfo("Cannot delete file, file does not exist");
        }
        return false;
    }
    if (posixDeleteFile(utf8Path)) return true;
    if (log) {
        std::string line = "DeleteFile: " + lastErrorText(getLastError());
        log->logInfo("Cannot delete file");
        log->logData("delete_filename", utf8Path);
        log->logInfo(line.c_str());
    }
    return false;
}

int openWith(const char* utf8Path, u32 access, u32 disposition, u32 flags, LogBase* log)
{
    if (isEmpty(utf8Path)) {
        setLastError(ENOENT);
        return kInvalidFileHandle;
    }
    return createFileUtf8(utf8Path, access, FILE_SHARE_MODE_READ, disposition, flags, log);
}

bool draw36(u32* value)
{
    // 252 = 7 x 36: bytes from 252 up are drawn again so each character is equally likely.
    for (;;) {
        u8 b = 0;
        if (!secureRandomBytes(&b, 1)) return false;
        if (b < 252) {
            *value = b % 36;
            return true;
        }
    }
}

// Creates a new temporary file exclusively and returns its descriptor; name receives the path.
// When it fails, name holds the last name tried (empty when every name drawn was taken).
int createTempFile(const char* base, const char* directory, std::string& name)
{
    std::string dir = isEmpty(directory) ? posixTempDir() : std::string(directory);
    char last = dir.back();
    if (last != '/' && last != '\\') dir += '/';
    // Only the base's own name counts, so that the file lies directly in the directory whatever
    // the base holds ("../x", "sub/x").
    std::string file = isEmpty(base) ? "" : base;
    size_t separator = file.find_last_of("/\\");
    if (separator != std::string::npos) file.erase(0, separator + 1);
    if (file.empty()) file = "x";
    if (file.find('.') == std::string::npos) file += ".tmp";
    size_t dot = file.rfind('.');
    std::string stem = file.substr(0, dot);
    std::string extension = file.substr(dot);

    for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        StringBuffer random;
        FileSys::appendRandomChars(random);
        name = dir + stem + "_" + random.getString() + extension;
        int h = posixCreateExclusive(name.c_str());
        if (h != kInvalidFileHandle) return h;
        if (getLastError() != EEXIST) return kInvalidFileHandle;
    }
    name.clear();
    setLastError(EEXIST);
    return kInvalidFileHandle;
}

} // namespace

FileSys::~FileSys() = default;

// ---- Opening

int FileSys::createFileForWrite(const XString& path, LogBase* log)
{
    return createFileForWrite(utf8Of(path).c_str(), log);
}

int FileSys::createFileForWrite(const char* utf8Path, LogBase* log)
{
    return openWith(utf8Path, FILE_ACCESS_WRITE, FILE_CREATE_ALWAYS, FILE_ATTR_NORMAL, log);
}

int FileSys::createHiddenFileForWrite(const XString& path, LogBase* log)
{
    return createFileForWrite(path, log);
}

int FileSys::openFileForRead(const XString& path, LogBase* log)
{
    return openFileForRead(utf8Of(path).c_str(), log);
}

int FileSys::openFileForRead(const char* utf8Path, LogBase* log)
{
    if (isEmpty(utf8Path)) {
        if (log) log->logError("Cannot open file, filename is empty.");
        setLastError(ENOENT);
        return kInvalidFileHandle;
    }
    return openWith(utf8Path, FILE_ACCESS_READ, FILE_OPEN_EXISTING, FILE_ATTR_NORMAL, log);
}

int FileSys::openDirForRead(const XString& path, LogBase* log)
{
    return openWith(utf8Of(path).c_str(), FILE_ACCESS_READ, FILE_OPEN_EXISTING,
                    FILE_FLAG_OPEN_DIRECTORY, log);
}

int FileSys::openExistingReadWrite(const XString& path, LogBase* log)
{
    return openWith(utf8Of(path).c_str(), FILE_ACCESS_READ | FILE_ACCESS_WRITE, FILE_OPEN_EXISTING,
                    FILE_FLAG_OPEN_DIRECTORY, log);
}

int FileSys::openAlwaysReadWrite(const XString& path, LogBase* log)
{
    return openAlwaysReadWrite(utf8Of(path).c_str(), log);
}

int FileSys::openAlwaysReadWrite(const char* utf8Path, LogBase* log)
{
    return openWith(utf8Path, FILE_ACCESS_READ | FILE_ACCESS_WRITE, FILE_OPEN_ALWAYS,
                    FILE_ATTR_NORMAL, log);
}

// ---- Path and directory utilities

void FileSys::getFullPathX(const XString& path, XString& out)
{
    std::string p = utf8Of(path);
    std::string full;
    if (posixFullPath(p.c_str(), full))
        out.setFromUtf8(full.c_str());
    else
        out.setFromUtf8(p.c_str());
}

void FileSys::getCurrentDirX(XString& out)
{
    std::string dir;
    posixCurrentDir(dir);
    out.setFromUtf8(dir.c_str());
}

bool FileSys::setCurrentDirX(const XString& /*path*/)
{
    setLastError(ENOTSUP);
    return false;
}

void FileSys::getTempDirX(XString& out)
{
    out.setFromUtf8(posixTempDir().c_str());
}

void FileSys::getExeFilenameX(XString& out)
{
    std::string exe;
    posixExecutablePath(exe);
    out.setFromUtf8(exe.c_str());
}

bool FileSys::moveFileX(const XString& from, const XString& to)
{
    return posixMoveNoReplace(utf8Of(from).c_str(), utf8Of(to).c_str());
}

bool FileSys::copyFileX(const XString& from, const XString& to, bool failIfExists)
{
    return posixCopyFile(utf8Of(from).c_str(), utf8Of(to).c_str(), failIfExists);
}

bool FileSys::deleteFileX(const XString& path)
{
    return posixDeleteFile(utf8Of(path).c_str());
}

bool FileSys::createDirectoryX(const XString& path, const void* /*security*/)
{
    return posixMakeDirectory(utf8Of(path).c_str());
}

bool FileSys::setFileAttributesX(const XString& path, u32 attributes)
{
    return posixSetReadOnly(utf8Of(path).c_str(), (attributes & FILE_ATTR_READONLY) != 0);
}

bool FileSys::setFileTimesUtf8(const char* utf8Path, const FILETIME* /*creation*/,
                               const FILETIME* lastAccess, const FILETIME* lastWrite, LogBase* log)
{
    if (posixSetTimesPath(utf8Path, lastAccess, lastWrite)) return true;
    if (log) {
        int err = getLastError();
        log->logError("Failed to set file times");
        log->logData("filename", utf8Path ? utf8Path : "");
        logSystemError(log, err);
    }
    return false;
}

bool FileSys::setFileTimesOfHandle(int handle, const FILETIME* /*creation*/,
                                   const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    return posixSetTimesHandle(handle, lastAccess, lastWrite);
}

// ---- File-name check

bool FileSys::checkFilenameChars(const char* name, LogBase* log)
{
    if (name == nullptr) return false;
    struct Rule {
        char c;
        const char* message;
    };
    static const Rule kRules[] = {
        {'<', "Filename cannot contain a '<'"},
        {'>', "Filename cannot contain a '>'"},
        {'"', "Filename cannot contain a double-quote character"},
        {'?', "Filename cannot contain a question-mark character"},
        {'*', "Filename cannot contain a * character"},
        {'|', "Filename cannot contain a | character"},
    };
    for (const Rule& rule : kRules) {
        if (strchr(name, rule.c) != nullptr) {
            if (log) log->logError(rule.message);
            return false;
        }
    }
    return true;
}

// ---- Names taken from outside

bool FileSys::resolveBeneath(const char* baseDir, const char* relativeName, StringBuffer& out,
                             LogBase& log)
{
    auto refuse = [&](const char* rule) {
        log.logError(rule);
        log.logData("name", relativeName ? relativeName : "");
        return false;
    };
    if (isEmpty(relativeName)) return refuse("Refused name: it is empty");
    std::string name = posixOsPath(relativeName);
    if (name[0] == '/') return refuse("Refused name: it is an absolute path");
    bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (letter && name.size() > 1 && name[1] == ':')
        return refuse("Refused name: it starts with a drive prefix");

    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        std::string part = name.substr(i, j - i);
        if (part == "..") return refuse("Refused name: it holds a \"..\" component");
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    if (parts.empty()) return refuse("Refused name: nothing is left of it");

    std::string result = posixOsPath(baseDir);
    if (!result.empty() && result.back() != '/') result += '/';
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) result += '/';
        result += parts[k];
    }
    out.setString(result.c_str());
    return true;
}

// ---- Sizes, existence, times

u32 FileSys::getFileSizeOfHandle(int handle, LogBase* log)
{
    PosixFileStat st;
    if (!posixStatHandle(handle, &st)) {
        if (log) {
            logSystemError(log, getLastError());
            log->logError("Failed to get file size");
        }
        return kFailedSize;
    }
    if (st.size > 0xFFFFFFFFull) {
        if (log) {
            log->logError("The file's size does not fit in 32 bits");
            log->logError("Failed to get file size");
        }
        return kFailedSize;
    }
    return u32(st.size);
}

u32 FileSys::fileSizeAnsi(const char* ansiPath, LogBase* log, bool* ok)
{
    if (ok) *ok = false;
    if (isEmpty(ansiPath)) return 0;
    return sizeOfFile(utf8FromAnsi(ansiPath).c_str(), log, ok);
}

u32 FileSys::fileSizeUnicode(const char16_t* path, LogBase* log, bool* ok)
{
    if (ok) *ok = false;
    if (path == nullptr || *path == 0) return 0;
    return sizeOfFile(utf8FromWide(path).c_str(), log, ok);
}

u32 FileSys::fileSizeUtf8(const char* utf8Path, LogBase* log, bool* ok)
{
    return sizeOfFile(utf8Path, log, ok);
}

bool FileSys::fileSize64Utf8(const char* utf8Path, u64* size, LogBase* log)
{
    PosixFileStat st;
    if (!isEmpty(utf8Path) && posixStatPath(utf8Path, &st) && !st.isDirectory) {
        if (size) *size = st.size;
        return true;
    }
    if (log) {
        int err = isEmpty(utf8Path) ? ENOENT : (st.isDirectory ? EISDIR : getLastError());
        logSystemError(log, err);
        log->logData("filename", utf8Path ? utf8Path : "");
        log->logError("Failed to get file size");
    }
    return false;
}

bool FileSys::fileExistsAnsi(const char* ansiPath, LogBase* log)
{
    if (isEmpty(ansiPath)) return false;
    return fileExists(utf8FromAnsi(ansiPath).c_str(), log);
}

bool FileSys::fileExistsUnicode(const char16_t* path, LogBase* log)
{
    if (path == nullptr || *path == 0) return false;
    return fileExists(utf8FromWide(path).c_str(), log);
}

bool FileSys::fileExistsUtf8(const char* utf8Path, LogBase* log)
{
    return fileExists(utf8Path, log);
}

bool FileSys::getLastModTimeX(const XString& path, FILETIME* out, LogBase* log)
{
    int h = openFileForRead(path, log);
    if (h == kInvalidFileHandle) return false;
    PosixFileStat st;
    bool ok = posixStatHandle(h, &st);
    if (!ok)
        logSystemError(log, getLastError());
    else if (out)
        *out = st.lastWriteTime;
    posixClose(h);
    return ok;
}

// ---- Deletion

bool FileSys::deleteFileAnsi(const char* ansiPath, LogBase* log)
{
    if (isEmpty(ansiPath)) return deleteFile(ansiPath, log);
    return deleteFile(utf8FromAnsi(ansiPath).c_str(), log);
}

bool FileSys::deleteFileUtf8(const char* utf8Path, LogBase* log)
{
    return deleteFile(utf8Path, log);
}

// ---- Whole-file writes

bool FileSys::writeEntireFileAnsi(const char* ansiPath, const void* data, u32 n, LogBase* log)
{
    if (isEmpty(ansiPath)) return false;
    return writeWholeFile(utf8FromAnsi(ansiPath).c_str(), data, n, kAnsiWrite, log);
}

bool FileSys::writeEntireFileUnicode(const char16_t* path, const void* data, u32 n, LogBase* log)
{
    if (path == nullptr || *path == 0) return false;
    return writeWholeFile(utf8FromWide(path).c_str(), data, n, kWideWrite, log);
}

bool FileSys::writeEntireFileUtf8(const char* utf8Path, const void* data, u32 n, LogBase* log)
{
    if (isEmpty(utf8Path)) return false;
    return writeWholeFile(utf8Path, data, n, isAnsiExactUtf8(utf8Path) ? kAnsiWrite : kWideWrite,
                          log);
}

bool FileSys::writeDataBufferUtf8(const char* utf8Path, const DataBuffer& data, LogBase* log)
{
    return writeEntireFileUtf8(utf8Path, data.getData2(), data.getSize(), log);
}

bool FileSys::writeFile2Ansi(const char* ansiPath, const void* data1, u32 n1, const void* data2,
                             u32 n2, LogBase* log)
{
    if (isEmpty(ansiPath)) return false;
    return writeTwoBlocks(utf8FromAnsi(ansiPath).c_str(), data1, n1, data2, n2, kAnsiWrite2, log);
}

bool FileSys::writeFile2Unicode(const char16_t* path, const void* data1, u32 n1, const void* data2,
                                u32 n2, LogBase* log)
{
    if (path == nullptr || *path == 0) return false;
    return writeTwoBlocks(utf8FromWide(path).c_str(), data1, n1, data2, n2, kWideWrite2, log);
}

bool FileSys::writeFile2Utf8(const char* utf8Path, const void* data1, u32 n1, const void* data2,
                             u32 n2, LogBase* log)
{
    if (isEmpty(utf8Path)) return false;
    return writeTwoBlocks(utf8Path, data1, n1, data2, n2,
                          isAnsiExactUtf8(utf8Path) ? kAnsiWrite2 : kWideWrite2, log);
}

// ---- Temporary names

void FileSys::appendRandomChars(StringBuffer& sb)
{
    for (int i = 0; i < 4; ++i) {
        u32 v = 0;
        if (!draw36(&v)) v = crtRand() % 36;
        sb.appendChar(v < 26 ? char('A' + v) : char('0' + (v - 26)));
    }
}

bool FileSys::getTempFilenameUtf8(const char* base, const char* directory, StringBuffer& out)
{
    std::string name;
    int h = createTempFile(base, directory, name);
    if (!name.empty()) out.append(name.c_str());
    if (h == kInvalidFileHandle) return false;
    posixClose(h);
    return true;
}

bool FileSys::getTempFilenameX(const XString& base, const XString& directory, XString& out)
{
    StringBuffer name;
    bool ok = getTempFilenameUtf8(utf8Of(base).c_str(), utf8Of(directory).c_str(), name);
    out.setFromUtf8(name.getString());
    return ok;
}

bool FileSys::getTempFilenameInDirX(const XString& directory, const XString& base, XString& out)
{
    return getTempFilenameX(base, directory, out);
}

bool FileSys::getTempFilenameInTempDirX(const XString& base, XString& out)
{
    return getTempFilenameX(base, XString(), out);
}

bool FileSys::getTempFilenameInTempDirUtf8(const char* base, StringBuffer& out)
{
    return getTempFilenameUtf8(base, nullptr, out);
}

int FileSys::createTempFileUtf8(const char* base, const char* directory, StringBuffer& path,
                                LogBase* log)
{
    std::string name;
    const int h = createTempFile(base, directory, name);
    if (h != kInvalidFileHandle) {
        path.append(name.c_str());
        return h;
    }
    if (log) {
        const int err = getLastError();
        log->logError("Failed to create temporary file");
        log->logData("directory", isEmpty(directory) ? posixTempDir().c_str() : directory);
        logSystemError(log, err);
    }
    return kInvalidFileHandle;
}

bool FileSys::writeTempFileX(const XString& directory, const XString& base, const void* data, u32 n,
                             XString& outPath, LogBase* log)
{
    std::string dir = utf8Of(directory);
    std::string name;
    int h = createTempFile(utf8Of(base).c_str(), dir.c_str(), name);
    outPath.setFromUtf8(name.c_str());
    if (h == kInvalidFileHandle) {
        if (log) {
            int err = getLastError();
            log->logError("Failed to create temporary file");
            log->logData("directory", dir.c_str());
            logSystemError(log, err);
        }
        return false;
    }
    bool ok = writeBlock(h, data, n, name.c_str(), "filename", kAnsiWrite.firstShort, log);
    if (!ok)
        posixClose(h);
    else
        ok = closeWritten(h, name.c_str(), "filename", kAnsiWrite.firstShort, log);
    // A partial temporary file is of no use to anyone.
    if (!ok) posixDeleteFile(name.c_str());
    return ok;
}

} // namespace varnock
