#include <varnock/foundation/FileHandle.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/LastError.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varnock {

namespace {

bool toOptions(u32 access, u32 disposition, u32 flags, PosixOpenOptions* out)
{
    switch (disposition) {
    case FILE_CREATE_NEW:
        out->disposition = OpenDisposition::CreateNew;
        break;
    case FILE_CREATE_ALWAYS:
        out->disposition = OpenDisposition::CreateAlways;
        break;
    case FILE_OPEN_EXISTING:
        out->disposition = OpenDisposition::OpenExisting;
        break;
    case FILE_OPEN_ALWAYS:
        out->disposition = OpenDisposition::OpenAlways;
        break;
    case FILE_TRUNCATE_EXISTING:
        out->disposition = OpenDisposition::TruncateExisting;
        break;
    default:
        return false;
    }
    out->read = (access & FILE_ACCESS_READ) != 0;
    out->write = (access & FILE_ACCESS_WRITE) != 0;
    out->allowDirectory = (flags & FILE_FLAG_OPEN_DIRECTORY) != 0;
    out->readOnly = (flags & FILE_ATTR_READONLY) != 0;
    return true;
}

int openUtf8(const char* utf8Path, u32 access, u32 disposition, u32 flags)
{
    PosixOpenOptions options;
    if (!toOptions(access, disposition, flags, &options)) {
        setLastError(EINVAL);
        return kInvalidFileHandle;
    }
    return posixOpenFile(utf8Path, options);
}

void logOpenFailure(LogBase* log, const char* message, const char* nameKey, const char* name)
{
    if (log == nullptr) return;
    std::string reason = lastErrorText(getLastError());
    log->logError(message);
    log->logData(nameKey, name ? name : "");
    log->logData("osErrorInfo", reason.c_str());
}

} // namespace

int createFileAnsi(const char* ansiPath, u32 access, u32 /*share*/, const void* /*security*/,
                   u32 disposition, u32 flagsAndAttributes, int /*templateHandle*/, LogBase* log)
{
    XString name;
    name.setFromAnsi(ansiPath ? ansiPath : "");
    int h = openUtf8(name.getUtf8(), access, disposition, flagsAndAttributes);
    if (h == kInvalidFileHandle)
        logOpenFailure(log, "Failed to open file (2)", "filename", name.getUtf8());
    return h;
}

int createFileWide(const char16_t* path, u32 access, u32 /*share*/, const void* /*security*/,
                   u32 disposition, u32 flagsAndAttributes, int /*templateHandle*/, LogBase* log)
{
    XString name;
    if (path) name.setFromUnicode(path);
    int h = openUtf8(name.getUtf8(), access, disposition, flagsAndAttributes);
    if (h == kInvalidFileHandle && log) {
        int err = getLastError();
        bool exact = name.isAnsiExact();
        setLastError(err);
        logOpenFailure(log, "Failed to open file (3)", exact ? "filename" : "utf8Filename",
                       name.getUtf8());
    }
    return h;
}

int createFileUtf8(const char* utf8Path, u32 access, u32 /*share*/, u32 disposition,
                   u32 flagsAndAttributes, LogBase* log)
{
    int h = openUtf8(utf8Path, access, disposition, flagsAndAttributes);
    if (h == kInvalidFileHandle && log) {
        int err = getLastError();
        XString name;
        name.setFromUtf8(utf8Path ? utf8Path : "");
        bool exact = name.isAnsiExact();
        setLastError(err);
        if (exact)
            logOpenFailure(log, "Failed to open file (2)", "filename", name.getUtf8());
        else
            logOpenFailure(log, "Failed to open file (3)", "utf8Filename", name.getUtf8());
    }
    return h;
}

void closeHandleIfValid(int handle)
{
    if (handle != kInvalidFileHandle) posixClose(handle);
}

void logLastSystemError(LogBase* log)
{
    if (!log) return;
    StringBuffer text;
    text.appendLastErrorText();
    log->logError(text.getSize() ? text.getString() : "Unknown system error");
}

bool appendRestOfFile(int handle, DataBuffer& out, u32 slack, bool* readFailed)
{
    constexpr u32 kBlock = 65536;
    if (readFailed) *readFailed = false;
    // A first small read, so that an empty file allocates nothing.
    u8 probe[4096];
    size_t first = 0;
    if (!posixReadFully(handle, probe, sizeof probe, &first)) {
        if (readFailed) *readFailed = true;
        return false;
    }
    if (first == 0) return true;
    if (out.getSize() > 0xFFFFFFFFu - slack - sizeof probe || !out.append(probe, u32(first)))
        return false;
    for (bool more = first == sizeof probe; more;) {
        const u32 size = out.getSize();
        if (size > 0xFFFFFFFFu - slack - kBlock) return false;
        const u32 wanted = size + kBlock + slack;
        if (out.getCapacity() < wanted) {
            // Grown by half again each time, so that a long stream is copied a bounded number of
            // times.
            u64 grown = u64(out.getCapacity()) * 3 / 2;
            if (grown < wanted) grown = wanted;
            if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
            if (!out.ensureCapacity(u32(grown))) return false;
        }
        size_t got = 0;
        const bool ok = posixReadFully(handle, out.getData2() + size, kBlock, &got);
        out.setSize(size + u32(got));
        if (!ok) {
            if (readFailed) *readFailed = true;
            return false;
        }
        more = got == kBlock;
    }
    if (slack == 0) return true;
    if (out.getCapacity() - out.getSize() < slack && !out.ensureCapacity(out.getSize() + slack))
        return false;
    std::memset(out.getData2() + out.getSize(), 0, slack);
    return true;
}

FILE* openStdioFile(const char* utf8Path, const char* mode, LogBase* log)
{
    if (utf8Path == nullptr || *utf8Path == '\0' || mode == nullptr || *mode == '\0')
        return nullptr;
    std::string path = posixOsPath(utf8Path);
    // 'e': the descriptor underneath is close-on-exec like every other file of the library.
    std::string fullMode = std::string(mode) + "e";
    FILE* f = fopen(path.c_str(), fullMode.c_str());
    if (f == nullptr) {
        setLastErrorFromErrno();
        if (log) {
            log->logError("Failed to open file. (1)");
            log->logData("filename", utf8Path);
        }
    }
    return f;
}

void closeStdioFile(FILE* f)
{
    if (f != nullptr) fclose(f);
}

int createFileAnsi(int /*callSiteId*/, const char* ansiPath, u32 access, u32 share,
                   const void* security, u32 disposition, u32 flagsAndAttributes,
                   int templateHandle, LogBase* log)
{
    return createFileAnsi(ansiPath, access, share, security, disposition, flagsAndAttributes,
                          templateHandle, log);
}

FILE* openStdioFile(int /*callSiteId*/, const char* utf8Path, const char* mode, LogBase* log)
{
    return openStdioFile(utf8Path, mode, log);
}

void closeStdioFile(FILE* f, int /*flag*/)
{
    closeStdioFile(f);
}

} // namespace varnock
