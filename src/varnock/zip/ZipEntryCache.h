#pragma once
// ZipEntryCache: what an entry's last local-record write put into the local header, kept for its
// central directory record, which the archive writer asks for in a second pass.

#include <varnock/platform/Types.h>
#include <varnock/zip/ZipFormat.h>

namespace varnock {

class ZipEntryCache {
public:
    ZipEntryCache() = default;
    virtual ~ZipEntryCache() = default;

    u16 dosTime = 0;
    u16 dosDate = 0;
    u32 compressedSize = 0;
    u32 uncompressedSize = 0;
    u32 externalAttributes = 0;
    u32 localHeaderOffset = 0;
    u32 crc32 = 0;
    // The version needed, method and general-purpose flags the local header carries, and the
    // WinZip AES field that went with it, so that the central record repeats them exactly.
    u16 versionNeeded = 0;
    u16 method = 0;
    u16 flags = 0;
    bool hasAesField = false;
    u8 aesField[zipformat::kAesFieldSize] = {};
};

} // namespace varnock
