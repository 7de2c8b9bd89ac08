#pragma once
// ZipWalk: reads the structure of a Zip archive, from a file or from memory, into one ZipWalkEntry
// per member, the archive comment and a copy of the end record. It decompresses and decrypts
// nothing; it records where each member's data lies and what is needed to decode it later.
//
// Two roads, tried in this order:
//  1. The central directory. The end record is looked for backwards from the end of the data
//     (behind it at most a 65,535-byte comment). Its offsets are used when they are consistent:
//     the central directory must end where the end record (or a Zip64 end record in front of it)
//     begins; when it does not start at the stated offset, the difference is a prefix in front of
//     the archive (a self-extractor, an archive appended to another file) and every offset is
//     moved by it. Each member's local header is then read where its central record places it,
//     and its data is ended by the central record's compressed size, never by a signature found
//     inside it. A member whose range leaves the archive, runs into the central directory or
//     overlaps another member is listed with a problem text and cannot be read.
//  2. The local headers, when no consistent central directory is found: the first local header
//     is looked for from offset 0 (any prefix), and the walk hops from one local entry to the
//     next by the compressed sizes. A member with flag bit 3 (sizes in a data descriptor after
//     the data) is ended by the end of its deflate stream, or else by a data descriptor whose
//     compressed size equals the bytes in front of it, with or without its signature. The
//     central records that follow the last local entry are matched to the local entries by name.
//
// Nothing is allocated beyond what the data holds: every length read from the archive is checked
// against the data's size before it is used, and in file mode only a window of the file is held.
// A Zip64 end record is read for the fields it carries when they fit 32 bits (an archive of more
// than 65,535 members has one); archives of 4 GiB or more, Zip64 sizes and offsets that do not
// fit 32 bits, and archives spanning disks are refused with a log text; a member whose sizes need
// Zip64 values beyond 32 bits is listed and cannot be read.

#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipWalkEntry.h>

namespace varnock {

class LogBase;
class MemoryData;

class ZipWalk {
public:
    ZipWalk();
    virtual ~ZipWalk();

    // Opens the file (read through a window on demand, never loaded whole) and walks it. False
    // when the file cannot be opened or the walk fails.
    bool walkFile(const char* utf8Path, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
                  StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage);
    // Walks the caller's bytes (not copied, not owned).
    bool walkMemory(const u8* data, u32 size, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
                    StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage);
    // The walk. Each member is appended to entries (the caller owns them; on failure what was
    // appended stays for the caller); the archive comment is appended to comment; endRecord gets
    // the end record as read (zeroed when there was none). oemCodePage decodes 8-bit names.
    bool walk(MemoryData& data, LogBase& log, OwnedPtrArray<ZipWalkEntry>& entries,
              StringBuffer& comment, ZipEndRecord& endRecord, int oemCodePage);

private:
    class Walker;
};

} // namespace varnock
