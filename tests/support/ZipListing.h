#pragma once
// Walks an archive held in a string or a file with ZipWalk and decodes members the way a test
// checks them: the stored bytes read through the walk's own reader, traditional decryption and
// inflation done here, the result compared with the CRC the archive states.

#include "support/RecordingLog.h"

#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/zip/ZipWalk.h>

#include <memory>
#include <string>

namespace varnock_test {

struct ZipListing {
    bool ok = false;
    varnock::OwnedPtrArray<varnock::ZipWalkEntry> entries;
    varnock::StringBuffer comment;
    varnock::ZipEndRecord endRecord;
    RecordingLog log;
    // What the walk read from: the caller's string (kept alive here) or the file.
    std::string bytes;
    std::unique_ptr<varnock::MemoryData> data;

    int size() const { return entries.getSize(); }
    varnock::ZipWalkEntry& at(int i) const { return *entries.elementAt(i); }
    // The member named so, or null.
    varnock::ZipWalkEntry* find(const std::string& name) const;
};

// Walks the bytes in memory / the file through a window, names decoded with oemCodePage.
std::unique_ptr<ZipListing> listZipBytes(const std::string& bytes,
                                         int oemCodePage = varnock::codepage::kIbm437);
std::unique_ptr<ZipListing> listZipFile(const std::string& path,
                                        int oemCodePage = varnock::codepage::kIbm437);

struct DecodedMember {
    bool ok = false;
    std::string plain;
    std::string why;
};

// The member's plain content: stored or deflated data, after traditional decryption with the
// password when the member is encrypted; ok only when the CRC and the size match the archive's.
DecodedMember decodeMember(ZipListing& listing, const varnock::ZipWalkEntry& entry,
                           const char* password = nullptr);

} // namespace varnock_test
