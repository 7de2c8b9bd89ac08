#pragma once
// Opening files with the classic create-file arguments (access, sharing, disposition, flags) and
// closing what was opened. A handle is a file descriptor; kInvalidFileHandle (-1) means none.
//
// How the arguments map onto this system:
//  - access: read, write or both; a handle without either may still be used for queries.
//  - sharing: there are no sharing violations here, so the share mode is accepted and ignored and
//    nothing is retried.
//  - disposition: create new, create always, open existing, open always, truncate existing.
//  - flags: FILE_FLAG_OPEN_DIRECTORY lets a directory be opened (read-only); without it opening
//    a directory fails. FILE_ATTR_READONLY on a new file gives it no write permission.
//    FILE_ATTR_HIDDEN cannot be given to a file: a name that starts with '.' is what hides one.
//  - security and template handles have no meaning and are ignored.
// File names at the system boundary are UTF-8; an ANSI name is converted from the ANSI code page.

#include <varnock/platform/PosixFile.h>
#include <varnock/platform/Types.h>

#include <cstdio>

namespace varnock {

class DataBuffer;
class LogBase;

// Access rights.
constexpr u32 FILE_ACCESS_READ = 0x80000000u;
constexpr u32 FILE_ACCESS_WRITE = 0x40000000u;
// Share modes (accepted, without effect).
constexpr u32 FILE_SHARE_MODE_READ = 0x1u;
constexpr u32 FILE_SHARE_MODE_WRITE = 0x2u;
constexpr u32 FILE_SHARE_MODE_DELETE = 0x4u;
// Creation dispositions.
constexpr u32 FILE_CREATE_NEW = 1;
constexpr u32 FILE_CREATE_ALWAYS = 2;
constexpr u32 FILE_OPEN_EXISTING = 3;
constexpr u32 FILE_OPEN_ALWAYS = 4;
constexpr u32 FILE_TRUNCATE_EXISTING = 5;
// File attributes, with the values archives and listings store.
constexpr u32 FILE_ATTR_READONLY = 0x01u;
constexpr u32 FILE_ATTR_HIDDEN = 0x02u;
constexpr u32 FILE_ATTR_SYSTEM = 0x04u;
constexpr u32 FILE_ATTR_DIRECTORY = 0x10u;
constexpr u32 FILE_ATTR_ARCHIVE = 0x20u;
constexpr u32 FILE_ATTR_NORMAL = 0x80u;
// Open flag that admits directories.
constexpr u32 FILE_FLAG_OPEN_DIRECTORY = 0x02000000u;

// Opens a file named by an ANSI path (converted to UTF-8 for the system). The handle, or
// kInvalidFileHandle; then, when a log is given, logs "Failed to open file (2)", ("filename",
// path) and ("osErrorInfo", the system's text).
int createFileAnsi(const char* ansiPath, u32 access, u32 share, const void* security,
                   u32 disposition, u32 flagsAndAttributes, int templateHandle, LogBase* log);
// The same for a UTF-16 path. A failure logs "Failed to open file (3)", then ("filename", the
// name) when it converts exactly to ANSI, else ("utf8Filename", its UTF-8 form), then
// ("osErrorInfo", the system's text).
int createFileWide(const char16_t* path, u32 access, u32 share, const void* security,
                   u32 disposition, u32 flagsAndAttributes, int templateHandle, LogBase* log);
// The same for a UTF-8 path; the log names the path as createFileAnsi does when the name converts
// exactly to ANSI, else as createFileWide does.
int createFileUtf8(const char* utf8Path, u32 access, u32 share, u32 disposition,
                   u32 flagsAndAttributes, LogBase* log);

// Closes the handle unless it is kInvalidFileHandle.
void closeHandleIfValid(int handle);

// A handle that is closed when it goes out of scope.
class ScopedFileHandle {
public:
    explicit ScopedFileHandle(int handle) : m_handle(handle) {}
    ~ScopedFileHandle() { closeHandleIfValid(m_handle); }
    ScopedFileHandle(const ScopedFileHandle&) = delete;
    ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
    bool isOpen() const { return m_handle != kInvalidFileHandle; }
    int fd() const { return m_handle; }

private:
    int m_handle;
};

// Logs the system's text for the thread's last error as an error line ("Unknown system error"
// when the system has none). Nothing without a log.
void logLastSystemError(LogBase* log);

// Appends everything from the handle's position to the end of the file, for files whose size the
// system cannot tell beforehand (pipes, devices, kernel text files that report 0). The buffer
// grows with what arrives and keeps slack zero bytes after the data (not counted in its size).
// False when a read fails (*readFailed true, the last error set) or when the data would not fit
// a buffer (*readFailed false); what was read stays appended. Nothing is logged.
bool appendRestOfFile(int handle, DataBuffer& out, u32 slack, bool* readFailed);

// Opens a C stream on a UTF-8 path with an fopen mode. Null without a message for a null or empty
// path or mode; a failed open logs "Failed to open file. (1)" and ("filename", path).
FILE* openStdioFile(const char* utf8Path, const char* mode, LogBase* log);
// Closes a non-null stream.
void closeStdioFile(FILE* f);

// ---- Forms of the operations above as some callers write them
// The call-site number and the trailing flag only told call sites apart; they change nothing.
int createFileAnsi(int callSiteId, const char* ansiPath, u32 access, u32 share,
                   const void* security, u32 disposition, u32 flagsAndAttributes,
                   int templateHandle, LogBase* log);
FILE* openStdioFile(int callSiteId, const char* utf8Path, const char* mode, LogBase* log);
void closeStdioFile(FILE* f, int flag);

} // namespace varnock
