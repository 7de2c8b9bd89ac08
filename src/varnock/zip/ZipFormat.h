#pragma once
// The Zip archive format as this library reads and writes it: the record signatures, the layouts
// of the local file header, the central directory file header and the end of central directory
// record, the general-purpose flag bits, the compression method numbers, and the extra fields the
// library writes and understands. All integers are little-endian.
//
// Layout of an archive: an optional prefix of any content (a self-extractor, another file), one
// local entry per member (local header, name, extra field, data, and a data descriptor when flag
// bit 3 is set), the central directory (one central record per member, each followed by its
// name, extra field and comment), the end record and the archive comment. One disk only and
// 32-bit sizes and offsets: Zip64 records are read only for values that fit 32 bits (and for
// member counts above 65,535), never written.
//
// Extra fields are blocks of a 2-byte header ID, a 2-byte data size and the data. The library
// writes two kinds: the 11-byte WinZip AES field (ID 0x9901) and its own 20-byte encryption
// record, five 32-bit words that begin 0xAB39F277 and are not a well-formed block (readers know
// it by its length and first word).

#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class DataBuffer;
class StringBuffer;

namespace zipformat {

// ---- Signatures
constexpr u32 kLocalHeaderSignature = 0x04034b50u;
constexpr u32 kCentralHeaderSignature = 0x02014b50u;
constexpr u32 kEndRecordSignature = 0x06054b50u;
constexpr u32 kDataDescriptorSignature = 0x08074b50u;
constexpr u32 kZip64EndRecordSignature = 0x06064b50u;
constexpr u32 kZip64LocatorSignature = 0x07064b50u;

// ---- General-purpose flag bits
constexpr u16 kFlagEncrypted = 0x0001;
// Imploded data: 8 KB dictionary instead of 4 KB.
constexpr u16 kFlagImplode8kDictionary = 0x0002;
// Imploded data: three Shannon-Fano trees, the literal tree present.
constexpr u16 kFlagImplodeLiteralTree = 0x0004;
// CRC and sizes follow the data in a data descriptor.
constexpr u16 kFlagDataDescriptor = 0x0008;
// PKWARE's certificate-based "strong" encryption, which this library cannot decrypt.
constexpr u16 kFlagStrongEncryption = 0x0040;
// Name and comment are UTF-8.
constexpr u16 kFlagUtf8 = 0x0800;

// ---- Compression methods
constexpr u16 kMethodStored = 0;
constexpr u16 kMethodShrunk = 1;
constexpr u16 kMethodImploded = 6;
constexpr u16 kMethodDeflated = 8;
constexpr u16 kMethodDeflate64 = 9;
constexpr u16 kMethodBzip2 = 12;
constexpr u16 kMethodLzma = 14;
constexpr u16 kMethodZstd = 93;
constexpr u16 kMethodXz = 95;
constexpr u16 kMethodPpmd = 98;
// WinZip AES: the actual method is in the AES extra field.
constexpr u16 kMethodAes = 99;

// The name of a method for log texts ("deflate", "bzip2", ...; "unknown" for numbers without one).
const char* methodName(u16 method);
// Whether this library decodes the method (stored, shrunk, imploded, deflated).
bool isDecodableMethod(u16 method);

// ---- "Version needed to extract" (tens and units of the format version). WinZip AES members
// are written with 20 as well, in both records: every reader here (zipinfo, Info-ZIP's unzip,
// 7-Zip, Python's zipfile) takes them so, and unzip, which cannot decrypt them, then says that it
// lacks the method instead of asking for a newer version.
constexpr u16 kVersionDirectory = 10;
constexpr u16 kVersionDeflated = 20;

// ---- "Version made by": the high byte names the host system.
constexpr u8 kHostMsDos = 0;
constexpr u8 kHostUnix = 3;

// ---- MS-DOS external attribute bits
constexpr u32 kAttributeReadOnly = 0x01;
constexpr u32 kAttributeHidden = 0x02;
constexpr u32 kAttributeDirectory = 0x10;
constexpr u32 kAttributeArchive = 0x20;

// ---- Limits of the format without Zip64
constexpr u32 kMax32 = 0xFFFFFFFFu;
constexpr u16 kMax16 = 0xFFFF;
// Largest archive comment, name, extra field or entry comment.
constexpr u32 kMaxFieldLength = 0xFFFF;

// ---- Extra fields
constexpr u32 kExtraBlockHeaderSize = 4;
constexpr u16 kExtraZip64 = 0x0001;
constexpr u16 kExtraAes = 0x9901;

// WinZip AES field (ID 0x9901, data size 7): vendor version, vendor ID "AE", strength, actual
// method. Offsets within the block's data.
constexpr u32 kAesFieldSize = 11;
constexpr u32 kAesDataSize = 7;
constexpr u32 kAesVendorVersionPos = 0;
constexpr u32 kAesVendorIdPos = 2;
constexpr u32 kAesStrengthPos = 4;
constexpr u32 kAesActualMethodPos = 5;
constexpr u16 kAesVendorVersion1 = 1;
constexpr u16 kAesVendorVersion2 = 2;

// The library's own encryption record: five words 0xAB39F277, 0, kind, key bits, 0.
constexpr u32 kOwnRecordSize = 20;
constexpr u32 kOwnRecordMagic = 0xAB39F277u;
constexpr u32 kOwnRecordKindPos = 8;
constexpr u32 kOwnRecordKeyBitsPos = 12;

// Encryption kinds (the same codes in the whole Zip subsystem): 0 none (or traditional, which
// the flags tell), 1 AES, 2 Twofish, 3 Blowfish through the password-based ciphers, 4 WinZip AES.
constexpr u32 kEncryptionNone = 0;
constexpr u32 kEncryptionWinZipAes = 4;

// AES strength 1, 2, 3 for 128, 192, 256 bits; any other key length writes 1, any other strength
// reads as 128.
u8 aesStrengthForKeyBits(u32 keyBits);
u32 aesKeyBitsForStrength(u8 strength);

// Finds the first block with headerId in the extra field; data and size then describe its data.
// The walk stops at a block whose size runs past the end of the field.
bool findExtraBlock(const u8* extra, u32 length, u16 headerId, const u8** data, u16* size);

// Writes the 11-byte AES field: vendor version 2, "AE", the strength, the actual method.
void writeAesField(u8 out[kAesFieldSize], u32 keyBits, u16 actualMethod);
// Writes the 20-byte own encryption record.
void writeOwnEncryptionRecord(u8 out[kOwnRecordSize], u32 kind, u32 keyBits);

// ---- Names
// Decodes a member name to UTF-8 (out replaced): flag bit 11 means UTF-8; without it, a name made
// on Unix that is valid UTF-8 is UTF-8 (Unix tools write the bytes of the file name); otherwise
// the bytes are in oemCodePage, and a conversion that gives nothing is tried again from code
// page 437.
void decodeName(const u8* raw, u32 n, u16 flags, bool madeOnUnix, int oemCodePage,
                StringBuffer& out);
// Encodes a UTF-8 member name for writing (out replaced): in oemCodePage when that page holds
// every character exactly (*utf8Flag false), else as UTF-8 with flag bit 11 to set (*utf8Flag
// true). False when the result would not fit the format's 16-bit length field.
bool encodeName(const StringBuffer& utf8Name, int oemCodePage, DataBuffer& out, bool* utf8Flag);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const u8* p, u32 n);

// ---- MS-DOS date and time (two-second resolution, local time, years 1980-2107)
// The calendar fields of a DOS date and time; false (out untouched) when they name no real date
// or time (month 0, day 31 of a short month, hour 24, ...).
bool dosDateTimeToSystemTime(u16 dosDate, u16 dosTime, SYSTEMTIME* out);

} // namespace zipformat

// Local file header: 30 bytes, then name and extra field.
struct ZipLocalHeader {
    static constexpr u32 kSize = 30;
    static constexpr u32 kVersionNeededPos = 4;
    static constexpr u32 kFlagsPos = 6;
    static constexpr u32 kMethodPos = 8;
    static constexpr u32 kModTimePos = 10;
    static constexpr u32 kModDatePos = 12;
    static constexpr u32 kCrc32Pos = 14;
    static constexpr u32 kCompressedSizePos = 18;
    static constexpr u32 kUncompressedSizePos = 22;
    static constexpr u32 kNameLengthPos = 26;
    static constexpr u32 kExtraLengthPos = 28;

    u32 signature = 0;
    u16 versionNeeded = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 modTime = 0;
    u16 modDate = 0;
    u32 crc32 = 0;
    u32 compressedSize = 0;
    u32 uncompressedSize = 0;
    u16 nameLength = 0;
    u16 extraLength = 0;

    // From / to kSize bytes.
    void read(const u8* p);
    void write(u8* p) const;
};

// Central directory file header: 46 bytes, then name, extra field and comment.
struct ZipCentralRecord {
    static constexpr u32 kSize = 46;
    static constexpr u32 kVersionMadeByPos = 4;
    static constexpr u32 kVersionNeededPos = 6;
    static constexpr u32 kFlagsPos = 8;
    static constexpr u32 kMethodPos = 10;
    static constexpr u32 kModTimePos = 12;
    static constexpr u32 kModDatePos = 14;
    static constexpr u32 kCrc32Pos = 16;
    static constexpr u32 kCompressedSizePos = 20;
    static constexpr u32 kUncompressedSizePos = 24;
    static constexpr u32 kNameLengthPos = 28;
    static constexpr u32 kExtraLengthPos = 30;
    static constexpr u32 kCommentLengthPos = 32;
    static constexpr u32 kDiskNumberStartPos = 34;
    static constexpr u32 kInternalAttributesPos = 36;
    static constexpr u32 kExternalAttributesPos = 38;
    static constexpr u32 kLocalHeaderOffsetPos = 42;

    u32 signature = 0;
    u16 versionMadeBy = 0;
    u16 versionNeeded = 0;
    u16 flags = 0;
    u16 method = 0;
    u16 modTime = 0;
    u16 modDate = 0;
    u32 crc32 = 0;
    u32 compressedSize = 0;
    u32 uncompressedSize = 0;
    u16 nameLength = 0;
    u16 extraLength = 0;
    u16 commentLength = 0;
    u16 diskNumberStart = 0;
    u16 internalAttributes = 0;
    u32 externalAttributes = 0;
    u32 localHeaderOffset = 0;

    void read(const u8* p);
    void write(u8* p) const;
    // The host system named by versionMadeBy.
    u8 host() const { return u8(versionMadeBy >> 8); }
    // Bytes of the record with its name, extra field and comment.
    u32 totalSize() const { return kSize + nameLength + extraLength + commentLength; }
    // Sets versionMadeBy and externalAttributes for a record we write. A member whose name is
    // written as UTF-8 is recorded as made on Unix, with Unix permission bits (0644, 0444 when
    // read-only, 0755 for a directory) above the MS-DOS attributes: readers on Unix take the names
    // of members made on MS-DOS through the MS-DOS code page, flag bit 11 or not, and garble them.
    // Every other member stays an MS-DOS member with its MS-DOS attributes, as before.
    void setMaker(bool utf8Name, bool directory, u32 dosAttributes);
};

// End of central directory record: 22 bytes, then the archive comment.
struct ZipEndRecord {
    static constexpr u32 kSize = 22;
    static constexpr u32 kThisDiskPos = 4;
    static constexpr u32 kDirectoryDiskPos = 6;
    static constexpr u32 kEntriesOnDiskPos = 8;
    static constexpr u32 kTotalEntriesPos = 10;
    static constexpr u32 kDirectorySizePos = 12;
    static constexpr u32 kDirectoryOffsetPos = 16;
    static constexpr u32 kCommentLengthPos = 20;

    u32 signature = 0;
    u16 thisDisk = 0;
    u16 directoryDisk = 0;
    u16 entriesOnDisk = 0;
    u16 totalEntries = 0;
    u32 directorySize = 0;
    u32 directoryOffset = 0;
    u16 commentLength = 0;

    void read(const u8* p);
    void write(u8* p) const;
    // Whether a field holds the value that sends a reader to the Zip64 records.
    bool needsZip64() const;
};

// Data descriptor after an entry's data when flag bit 3 is set: an optional signature, the CRC-32
// and the two sizes (4 bytes each, 8 each when the local header carries a Zip64 field).
struct ZipDataDescriptor {
    u32 crc32 = 0;
    u32 compressedSize = 0;
    u32 uncompressedSize = 0;
    // Bytes the descriptor took in the archive (12, 16, 20 or 24).
    u32 length = 0;
};

} // namespace varnock
