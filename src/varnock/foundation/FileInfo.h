#pragma once
// FileInfo: the attributes, size and times of one file or directory.
//
// Attributes as this system has them: FILE_ATTR_DIRECTORY for a directory; FILE_ATTR_READONLY
// when the owner may not write it; FILE_ATTR_HIDDEN when its name starts with '.'; archive on
// every regular file; system never; FILE_ATTR_NORMAL for anything else that has no attribute.
// Times are UTC; the creation time is the birth time where the file system records one, else the
// last-write time.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;

class FileInfo : public VarnockObject {
public:
    FileInfo();
    ~FileInfo() override;

    // Loads the facts of a UTF-8 path (symbolic links followed). False for a null path.
    bool loadFileInfoUtf8(const char* utf8Path, LogBase* log);
    // The same for a path in the ANSI code page. A null path logs "loadFileInfoAnsi failed: no
    // filename"; a missing name logs "loadFileInfoAnsi failed: cannot get attributes", "File does
    // not exist." and ("filename", path). A file of 4 GiB or more, whose size does not fit the
    // 32-bit field, logs "loadFileInfoAnsi failed: file too large" and ("filename", path).
    bool loadFileInfoAnsi(const char* ansiPath, LogBase* log);
    // The same for a UTF-16 path, with no messages of its own.
    bool loadFileInfoUnicode(const char16_t* path, LogBase* log);

    // A directory's creation time, or a file's last-write time, in local time as MS-DOS date and
    // time (the stamps of Zip entries). Times before 1980 give 1 January 1980 00:00:00, times
    // after 2107 the last second that can be written.
    void getDosDateTime(u16* date, u16* time) const;

    // Every field back to its constructed state.
    void reset();

    StringBuffer path;
    bool isDirectory = false;
    // The low 32 bits of the size (a load of a larger file fails).
    u32 size = 0;
    FILETIME lastWriteTime{0, 0};
    FILETIME creationTime{0, 0};
    FILETIME lastAccessTime{0, 0};
    u32 attributes = 0;

private:
    bool load(const char* utf8Path, LogBase* log, bool logAsAnsi);
};

// Calendar fields (taken as they are, as local time) as MS-DOS date and time, the stamps of Zip
// entries: two-second resolution; times before 1980 give 1 January 1980 00:00:00, times after
// 2107 the last second that can be written, and fields that name no real time the first.
void systemTimeToDosDateTime(const SYSTEMTIME& local, u16* date, u16* time);

// The attributes (as above) of what utf8Path leads to, from its facts.
u32 fileAttributesOf(const char* utf8Path, const PosixFileStat& st);

} // namespace varnock
