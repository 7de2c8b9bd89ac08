#pragma once
// FileSys: the whole-file operations used across the system and the open operations on paths.
//
// Every operation comes for ANSI paths (converted from the ANSI code page), UTF-16 paths and UTF-8
// (or XString) paths; the system sees UTF-8. Both '/' and '\' separate directories. There are no
// sharing violations on this system, so nothing waits and retries.
//
// The process's current directory is never changed by this library: getCurrentDirX reads it and
// setCurrentDirX refuses. Code that would step into a directory works with explicit paths built by
// resolveBeneath (for names taken from outside) or by joining.
//
// Temporary files are created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) under a name
// with a random part from the secure generator; a name that is taken is retried with a new part.
// An empty directory means the system temporary directory ($TMPDIR or /tmp/).

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;

class FileSys {
public:
    virtual ~FileSys();

    // ---- Opening (kInvalidFileHandle on failure; the open logs why when a log is given)
    // Create or truncate for writing.
    static int createFileForWrite(const XString& path, LogBase* log);
    static int createFileForWrite(const char* utf8Path, LogBase* log);
    // The same; a file is hidden here by a name that starts with '.', not by an attribute.
    static int createHiddenFileForWrite(const XString& path, LogBase* log);
    // Open an existing file (not a directory) for reading. An empty path logs "Cannot open file,
    // filename is empty.".
    static int openFileForRead(const XString& path, LogBase* log);
    static int openFileForRead(const char* utf8Path, LogBase* log);
    // Open an existing file or directory for reading.
    static int openDirForRead(const XString& path, LogBase* log);
    // Open an existing file for reading and writing (a directory: for reading).
    static int openExistingReadWrite(const XString& path, LogBase* log);
    // Open for reading and writing, creating the file when missing.
    static int openAlwaysReadWrite(const XString& path, LogBase* log);
    static int openAlwaysReadWrite(const char* utf8Path, LogBase* log);

    // ---- Path and directory utilities (no logging; failures are results)
    // The absolute form of a path (see posixFullPath); on failure out = the path.
    static void getFullPathX(const XString& path, XString& out);
    // The process's current directory; empty when it cannot be read.
    static void getCurrentDirX(XString& out);
    // Always false: this library never changes the process's current directory.
    static bool setCurrentDirX(const XString& path);
    // The system's temporary directory, ending in '/'.
    static void getTempDirX(XString& out);
    // The running program's file; empty when the system cannot tell.
    static void getExeFilenameX(XString& out);
    // Renames or moves a file or directory; false when the target exists.
    static bool moveFileX(const XString& from, const XString& to);
    // Copies a file; with failIfExists an existing target makes it fail, otherwise it is replaced.
    // Staged as the whole-file writes are: a copy that fails leaves the target as it was.
    static bool copyFileX(const XString& from, const XString& to, bool failIfExists);
    // Deletes a file (not a directory).
    static bool deleteFileX(const XString& path);
    // Creates one directory (its parent must exist); the security argument is ignored.
    static bool createDirectoryX(const XString& path, const void* security);
    // Applies FILE_ATTR_READONLY (on: no write permission for anyone; off: the owner may write).
    // The other attributes cannot be given to a file here and are ignored.
    static bool setFileAttributesX(const XString& path, u32 attributes);
    // Sets a file's times (UTC); a null time is left as it is and there is no creation time to
    // set on this system. False (logged) when the file cannot be reached.
    static bool setFileTimesUtf8(const char* utf8Path, const FILETIME* creation,
                                 const FILETIME* lastAccess, const FILETIME* lastWrite,
                                 LogBase* log);
    static bool setFileTimesOfHandle(int handle, const FILETIME* creation,
                                     const FILETIME* lastAccess, const FILETIME* lastWrite);

    // ---- File-name check
    // False for a null name, and for a name holding '<', '>', '"', '?', '*' or '|' (tested in
    // that order, the first found logged as its own error).
    static bool checkFilenameChars(const char* name, LogBase* log);

    // ---- Names taken from outside
    // out = baseDir joined with relativeName when the name stays beneath baseDir: true. Refused
    // (false, out untouched, the rule logged with ("name", relativeName)): a null or empty name,
    // an absolute name (leading '/' or '\'), a drive prefix ("C:"), any ".." component, and a name
    // with nothing left after dropping empty and "." components. Both separators are accepted;
    // out uses '/'. An empty baseDir gives the cleaned relative name.
    static bool resolveBeneath(const char* baseDir, const char* relativeName, StringBuffer& out,
                               LogBase& log);

    // ---- Sizes, existence, times
    // The low 32 bits of the size of an open file. 0xFFFFFFFF when it cannot be read ("Failed to
    // get file size" logged after the system's text) or does not fit in 32 bits.
    static u32 getFileSizeOfHandle(int handle, LogBase* log);
    // A file's size; *ok = false and 0 for a null or empty path, a file that cannot be opened or
    // measured, or a size of 4 GiB or more (that is logged too).
    static u32 fileSizeAnsi(const char* ansiPath, LogBase* log, bool* ok);
    static u32 fileSizeUnicode(const char16_t* path, LogBase* log, bool* ok);
    static u32 fileSizeUtf8(const char* utf8Path, LogBase* log, bool* ok);
    // The full 64-bit size; false (logged) when it cannot be read.
    static bool fileSize64Utf8(const char* utf8Path, u64* size, LogBase* log);
    // True when a file (anything but a directory) of that name exists, whether or not it may be
    // read; false for a null or empty path. Nothing is logged for a missing file.
    static bool fileExistsAnsi(const char* ansiPath, LogBase* log);
    static bool fileExistsUnicode(const char16_t* path, LogBase* log);
    static bool fileExistsUtf8(const char* utf8Path, LogBase* log);
    // The last-write time (UTC) of a file; false when it cannot be opened (the open logs) or
    // queried.
    static bool getLastModTimeX(const XString& path, FILETIME* out, LogBase* log);

    // ---- Deletion
    // A null or empty path logs "Cannot delete file, filename is null or empty"; a missing file
    // logs ("delete_filename", path) and "Cannot delete file, file does not exist"; a failed
    // deletion logs "Cannot delete file", ("delete_filename", path) and "DeleteFile: " with the
    // system's text. True when the file was deleted.
    static bool deleteFileAnsi(const char* ansiPath, LogBase* log);
    static bool deleteFileUtf8(const char* utf8Path, LogBase* log);

    // ---- Whole-file writes (staged: platform/StagedOutputFile.h)
    // The bytes go into a new file beside the name, which takes the name only when every byte is
    // written, so a failed write leaves the file that was there whole and no temporary file
    // behind. The new file is a new inode: a replaced file's permission bits are kept without
    // set-id bits, other hard links keep the old content, ACLs and extended attributes are not
    // carried over, and the directory must let the caller create a file. A device or FIFO is
    // written in place; a name another user planted in a sticky, world-writable directory is
    // refused (its reason logged).
    // No data or n = 0 leaves an empty file. A file that cannot be created logs ("filename",
    // path) and "Failed to write complete file (7)"; a short write logs ("filename", path), the
    // system's text and "Failed to write complete file (1)". False for a null or empty path.
    static bool writeEntireFileAnsi(const char* ansiPath, const void* data, u32 n, LogBase* log);
    // The same with ("utf8Filename", name) and "(6)" for the create failure and "(3)" for a short
    // write.
    static bool writeEntireFileUnicode(const char16_t* path, const void* data, u32 n, LogBase* log);
    // ANSI messages when the name converts exactly to ANSI, else the UTF-16 ones.
    static bool writeEntireFileUtf8(const char* utf8Path, const void* data, u32 n, LogBase* log);
    static bool writeDataBufferUtf8(const char* utf8Path, const DataBuffer& data, LogBase* log);
    // One file holding the first block followed by the second (a null or empty block is
    // skipped). False without a message for a null or empty path or a file that cannot be created
    // (the open logs). Short writes log ("filename", path), the system's text and "Failed to
    // write complete file (4)" or "(5)" (UTF-16: "(20)" or "(21)").
    static bool writeFile2Ansi(const char* ansiPath, const void* data1, u32 n1, const void* data2,
                               u32 n2, LogBase* log);
    static bool writeFile2Unicode(const char16_t* path, const void* data1, u32 n1,
                                  const void* data2, u32 n2, LogBase* log);
    static bool writeFile2Utf8(const char* utf8Path, const void* data1, u32 n1, const void* data2,
                               u32 n2, LogBase* log);

    // ---- Temporary names
    // Appends 4 characters from 'A'-'Z' and '0'-'9', drawn from the secure generator.
    static void appendRandomChars(StringBuffer& sb);
    // A new file in directory (empty: the system temporary directory), named after base (only
    // its part after the last '/' or '\'; empty: "x"): the part of base before its last '.', "_",
    // four random characters, and the part from its last '.' (".tmp" when base has no '.'). The
    // file is created empty, exclusively, mode 0600, so the name is the caller's; the caller then
    // writes it (createFileForWrite keeps the mode). False when no file could be created there: out
    // then still receives the name tried when the failure was anything but a taken name (so the
    // caller's own create reports it), and nothing when every one of many names was taken.
    static bool getTempFilenameX(const XString& base, const XString& directory, XString& out);
    // The same with UTF-8 text; the name is appended to out.
    static bool getTempFilenameUtf8(const char* base, const char* directory, StringBuffer& out);
    // getTempFilenameUtf8 with the result stored in out.
    static bool getTempFilenameInDirX(const XString& directory, const XString& base, XString& out);
    // In the system temporary directory.
    static bool getTempFilenameInTempDirX(const XString& base, XString& out);
    static bool getTempFilenameInTempDirUtf8(const char* base, StringBuffer& out);
    // A new temporary file named as getTempFilenameUtf8 does, left open: the handle (write-only)
    // is returned and the name appended to path. kInvalidFileHandle when no file could be created
    // ("Failed to create temporary file", the directory and the system's text logged).
    static int createTempFileUtf8(const char* base, const char* directory, StringBuffer& path,
                                  LogBase* log);
    // Writes the data to a new temporary file (named as getTempFilenameUtf8 does) and returns its
    // path in outPath.
    static bool writeTempFileX(const XString& directory, const XString& base, const void* data,
                               u32 n, XString& outPath, LogBase* log);
};

} // namespace varnock
