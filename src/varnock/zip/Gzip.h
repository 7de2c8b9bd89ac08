#pragma once
// Gzip: the gzip file format (RFC 1952) around raw deflate data, for the Gzip object and for the
// other subsystems (the HTTP client decodes gzip bodies with uncompressMemory).
//
//     offset  size  field
//     0       1     ID1 0x1F
//     1       1     ID2 0x8B
//     2       1     CM 8 (deflate)
//     3       1     FLG: FTEXT 0x01 (ignored), FHCRC 0x02, FEXTRA 0x04, FNAME 0x08,
//                   FCOMMENT 0x10; 0xE0 reserved, refused on reading
//     4       4     MTIME, seconds since 1970 (UTC), 0 when unknown
//     8       1     XFL (written 0, ignored)
//     9       1     OS (written 11, ignored)
//     10      -     FEXTRA: XLEN (2) and XLEN bytes; FNAME: bytes and a 0 byte; FCOMMENT: bytes
//                   and a 0 byte; FHCRC: the low 16 bits of the CRC-32 of the header bytes
//                   before it (checked, never written)
//     -       -     raw deflate data
//     end-8   4     CRC-32 of the uncompressed data
//     end-4   4     ISIZE, the uncompressed size modulo 2^32
//
// Integers are little-endian. Reading checks every member's CRC-32 and ISIZE against what it
// decoded, and decodes every member of a file made of several (as `gzip -d` does); zero bytes
// after the last member are padding and are ignored (with a line in the log), anything else after
// a member that is not another member fails. A header with a reserved flag bit set, or whose
// FHCRC does not match, is refused (RFC 1952 asks a reader to refuse the first; ignoring both would
// read a header with an unknown field wrongly). No size read from the
// data decides an allocation: ISIZE is a hint, capped by what the compressed bytes can produce.
//
// Reading decodes member after member with one input block over the source: a member costs a
// decoder, whatever data surrounds it. Writing deflates the source into the output directly
// (level 6) and counts in 64 bits, so a member of 4 GiB or more is written whole, its ISIZE the
// size modulo 2^32.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class PushbackSource;

// The header fields of one member.
struct GzipHeader {
    u8 flags = 0;
    u32 mtime = 0;
    DataBuffer extra;
    // The name and the comment as stored (ANSI code page).
    StringBuffer name;
    StringBuffer comment;
};

class Gzip {
public:
    static constexpr u8 kId1 = 0x1F;
    static constexpr u8 kId2 = 0x8B;
    static constexpr u8 kMethodDeflate = 8;
    static constexpr u8 kFlagHeaderCrc = 0x02;
    static constexpr u8 kFlagExtra = 0x04;
    static constexpr u8 kFlagName = 0x08;
    static constexpr u8 kFlagComment = 0x10;
    static constexpr u8 kFlagsReserved = 0xE0;
    static constexpr u8 kOsWritten = 11;
    static constexpr u32 kHeaderSize = 10;
    static constexpr u32 kTrailerSize = 8;
    static constexpr u32 kMaxExtraLength = 0xFFFF;
    // Deflate cannot expand data by more than this factor, which caps every size hint.
    static constexpr u32 kMaxInflateRatio = 1032;

    Gzip();
    virtual ~Gzip();

    // Decodes the gzip data held in in (every member) into out, which is emptied first.
    static bool uncompressMemory(const DataBuffer& in, DataBuffer& out, LogBase* log);
    // The raw deflate stream of in at level 6 (no gzip header or trailer) into out.
    static bool compressMemory(const DataBuffer& in, DataBuffer& out);

    // Appends the header for the fields (FNAME, FCOMMENT, FEXTRA set when the field is not
    // empty; at most 65,535 bytes of extra data are kept).
    static void buildHeader(const GzipHeader& header, DataBuffer& out);
    // Writes one member of everything src hands out: header, deflate data at level 6, trailer.
    static bool writeMember(const GzipHeader& header, DataSource* src, Output* out,
                            ProgressMonitor* monitor, LogBase& log);
    // Reads a member's header. fromMemory picks the texts of the in-memory decoder for a
    // failure.
    static bool readHeader(PushbackSource& src, GzipHeader& header, bool fromMemory, LogBase& log);
    // After a header: decodes the member's data into out and checks its trailer, then every
    // member that follows until the data ends.
    static bool readBody(PushbackSource& src, Output* out, ProgressMonitor* monitor, LogBase& log);
};

} // namespace varnock
