#pragma once
// ZippedFileInfo: what the archive writer tells its per-entry events about an entry it writes:
// the entry's name, its sizes, and a flag through which the handler answers (the "to be zipped"
// handler excludes the entry with it, the "file zipped" handler aborts the write).

#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ZippedFileInfo {
public:
    // An empty name, sizes 0, flag 0.
    ZippedFileInfo();
    virtual ~ZippedFileInfo();

    StringBuffer name;
    u32 uncompressedSize = 0;
    u32 compressedSize = 0;
    // Only the low byte is used.
    u32 flag = 0;
};

} // namespace varnock
