#pragma once
// WindowsFile: one entry of a FileList (names, attributes as FindFile gives them, times and
// size), linked to the next entry, which it owns.

#include <varnock/foundation/XString.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class WindowsFile {
public:
    WindowsFile();
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;
    // Deletes the entries after it too, one at a time (a long list never recurses).
    virtual ~WindowsFile();

    XString fullPath;
    XString fileName;
    // Relative to the base directory; the bare name at the top level.
    XString relativePath;
    u32 attributes = 0;
    FILETIME creationTime{0, 0};
    FILETIME lastWriteTime{0, 0};
    // Low 32 bits of the size.
    u32 sizeLow = 0;
    // The next entry, owned by this one: the list is a chain of owners.
    std::unique_ptr<WindowsFile> next;
};

} // namespace varnock
