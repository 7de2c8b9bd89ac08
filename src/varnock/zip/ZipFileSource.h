#pragma once
// ZipFileSource: the data of an entry that stands for a file on disk, to be read when the archive
// is written.

#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class ZipFileSource {
public:
    ZipFileSource() = default;
    virtual ~ZipFileSource() = default;

    // The file's full path, UTF-8.
    StringBuffer path;
    // The time the application set for the entry (an OLE Automation date, taken as local time),
    // 0.0 when none was set: then the file's own last-write time is used.
    double fileDateTime = 0.0;
};

} // namespace varnock
