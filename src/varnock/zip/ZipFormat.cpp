/*
 * Translates between the zip format's bytes and plain values: the fixed parts of the local header,
 * central record and end record, extra-field blocks, entry names and DOS times. Records are moved
 * field by field at named offsets in little-endian order, so neither struct padding nor the host's
 * byte order matters. The read and write methods take no length and check nothing, signature
 * included: the caller supplies a buffer that holds the whole fixed part and judges the values.
 * The name and date helpers do validate, and report or fall back when input does not fit.
 */
#include <varnock/zip/ZipFormat.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>

#include <cstring>

namespace varnock {
namespace zipformat {

// Gives a static string for any value, never null, so it can go straight into a message.
const char* methodName(u16 method)
{
    switch (method) {
    case kMethodStored:
        return "stored";
    case kMethodShrunk:
        return "shrink";
    case 2:
    case 3:
    case 4:
    case 5:
        return "reduce";
    case kMethodImploded:
        return "implode";
    case kMethodDeflated:
        return "deflate";
    case kMethodDeflate64:
        return "deflate64";
    case 10:
        return "PKWARE DCL implode";
    case kMethodBzip2:
        return "bzip2";
    case kMethodLzma:
        return "LZMA";
    case 18:
        return "IBM TERSE";
    case 19:
        return "IBM LZ77";
    case kMethodZstd:
        return "Zstandard";
    case 94:
        return "MP3";
    case kMethodXz:
        return "xz";
    case 96:
        return "JPEG";
    case 97:
        return "WavPack";
    case kMethodPpmd:
        return "PPMd";
    case kMethodAes:
        return "WinZip AES";
    default:
        return "unknown";
    }
}

// Narrower than methodName: kMethodBzip2 has a name but gives false here. kMethodAes gives false
// too, because it only marks encryption and the compression method proper sits in the AES field.
bool isDecodableMethod(u16 method)
{
    return method == kMethodStored || method == kMethodShrunk || method == kMethodImploded ||
           method == kMethodDeflated;
}

u8 aesStrengthForKeyBits(u32 keyBits)
{
    // Any length other than 192 or 256 falls back to strength 1, which is 128 bits.
    return keyBits == 192 ? 2 : keyBits == 256 ? 3 : 1;
}

u32 aesKeyBitsForStrength(u8 strength)
{
    // The inverse of the mapping above; a strength outside 1 to 3 reads as 128 bits.
    return strength == 2 ? 192 : strength == 3 ? 256 : 128;
}

// On success data points into extra, without a copy, so it is valid only as long as that buffer.
// The first block with the id wins; on false, data and size are left untouched.
bool findExtraBlock(const u8* extra, u32 length, u16 headerId, const u8** data, u16* size)
{
    if (extra == nullptr) return false;
    u32 pos = 0;
    // pos never exceeds length, so the subtraction cannot wrap; fewer bytes left than a block
    // header end the search.
    while (length - pos >= kExtraBlockHeaderSize) {
        const u16 id = readLe16(extra + pos);
        const u16 n = readLe16(extra + pos + 2);
        const u32 start = pos + kExtraBlockHeaderSize;
        // Compared against the bytes left rather than by adding, which could overflow. With length
        // 10 and a first block claiming 7 bytes, start is 4 and 6 remain, so the search ends in
        // failure.
        if (n > length - start) return false;
        if (id == headerId) {
            *data = extra + start;
            *size = n;
            return true;
        }
        // Even an empty block moves pos on by its header, so the loop ends.
        pos = start + n;
    }
    return false;
}

void writeAesField(u8 out[kAesFieldSize], u32 keyBits, u16 actualMethod)
{
    writeLe16(out, kExtraAes);
    writeLe16(out + 2, kAesDataSize);
    // The data offsets below count from after the block header, which kAesDataSize does not
    // include.
    u8* d = out + kExtraBlockHeaderSize;
    writeLe16(d + kAesVendorVersionPos, kAesVendorVersion2);
    d[kAesVendorIdPos] = 'A';
    d[kAesVendorIdPos + 1] = 'E';
    d[kAesStrengthPos] = aesStrengthForKeyBits(keyBits);
    // The record's own method field says kMethodAes, so this is where a reader learns how the
    // decrypted data was compressed.
    writeLe16(d + kAesActualMethodPos, actualMethod);
}

void writeOwnEncryptionRecord(u8 out[kOwnRecordSize], u32 kind, u32 keyBits)
{
    // Clears first so that bytes no field covers are zero and not leftovers of the caller's
    // buffer.
    std::memset(out, 0, kOwnRecordSize);
    writeLe32(out, kOwnRecordMagic);
    writeLe32(out + kOwnRecordKindPos, kind);
    writeLe32(out + kOwnRecordKeyBitsPos, keyBits);
}

bool isValidUtf8(const u8* p, u32 n)
{
    u32 i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        u32 codePoint = 0;
        const int k = EncodingUtf8::decode(p + i, n - i, &codePoint);
        // One bad sequence fails the whole run; stopping here also guarantees that i moves forward
        // on every pass.
        if (k <= 0) return false;
        i += u32(k);
    }
    return true;
}

// The name rules: flag bit 11 means UTF-8; without it, a name made on Unix that is valid UTF-8
// is UTF-8 (what the Unix tools write); otherwise the bytes are in the OEM code page, and a
// conversion that gives nothing is tried again from code page 437.
void decodeName(const u8* raw, u32 n, u16 flags, bool madeOnUnix, int oemCodePage,
                StringBuffer& out)
{
    out.clear();
    // Without this, an empty name would look like a failed conversion below and be tried again.
    if (n == 0) return;
    // The flag alone is not believed: a name marked UTF-8 that does not decode goes through the
    // code pages like any other.
    if (((flags & kFlagUtf8) != 0 || madeOnUnix) && isValidUtf8(raw, n)) {
        out.appendN(raw, int(n));
        return;
    }
    EncodingConvert converter;
    DataBuffer utf8;
    converter.convert(oemCodePage, codepage::kUtf8, raw, n, utf8);
    if (utf8.getSize() == 0) converter.convert(codepage::kIbm437, codepage::kUtf8, raw, n, utf8);
    out.appendN(utf8.getData2(), int(utf8.getSize()));
}

bool encodeName(const StringBuffer& utf8Name, int oemCodePage, DataBuffer& out, bool* utf8Flag)
{
    out.clear();
    const u8* name = reinterpret_cast<const u8*>(utf8Name.getString());
    const u32 n = utf8Name.getSize();
    *utf8Flag = false;
    // Header name lengths are 16-bit fields, so a longer name could not be described.
    if (n > kMaxFieldLength) return false;
    // Held exactly: the conversion loses nothing and reads back to the same text.
    EncodingConvert converter;
    DataBuffer back;
    // The way back is compared because a conversion may succeed by substituting a similar
    // character. In code page 437 an e with acute accent (C3 A9) becomes 82 and returns as C3 A9,
    // so it is kept without the flag; a Cyrillic letter with no place there falls through to
    // UTF-8.
    if (oemCodePage != codepage::kUtf8 &&
        converter.convert(codepage::kUtf8, oemCodePage, name, n, out) &&
        converter.convert(oemCodePage, codepage::kUtf8, out.getData2(), out.getSize(), back) &&
        back.getSize() == n && (n == 0 || std::memcmp(back.getData2(), name, n) == 0))
        return out.getSize() <= kMaxFieldLength;
    // Drops whatever the failed attempt left in out. A 7-bit name reads the same either way and
    // goes without the flag.
    out.clear();
    *utf8Flag = !utf8Name.is7bit();
    return out.append(name, n);
}

// Example: date 0x5A6F is year 45, month 3, day 15, and time 0x73CA is hour 14, minute 30, 10
// two-second units, giving 2025-03-15 14:30:20.
bool dosDateTimeToSystemTime(u16 dosDate, u16 dosTime, SYSTEMTIME* out)
{
    SYSTEMTIME st{};
    st.wYear = u16(1980 + (dosDate >> 9));
    st.wMonth = u16((dosDate >> 5) & 0x0F);
    st.wDay = u16(dosDate & 0x1F);
    st.wHour = u16(dosTime >> 11);
    st.wMinute = u16((dosTime >> 5) & 0x3F);
    st.wSecond = u16((dosTime & 0x1F) * 2);
    st.wMilliseconds = 0;
    // The bit fields can hold impossible values: a zero date has month and day 0, and second units
    // 30 and 31 give 60 and 62. The month is tested first, so daysInMonth sees only 1 to 12.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > daysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59)
        return false;
    const s64 days = daysFromCivil(st.wYear, st.wMonth, st.wDay);
    st.wDayOfWeek = u16(dayOfWeekFromDays(days));
    // out may be null when only validity is asked, and it is not written on failure.
    if (out) *out = st;
    return true;
}

} // namespace zipformat

using zipformat::kMax16;
using zipformat::kMax32;

void ZipLocalHeader::read(const u8* p)
{
    signature = readLe32(p);
    versionNeeded = readLe16(p + kVersionNeededPos);
    flags = readLe16(p + kFlagsPos);
    method = readLe16(p + kMethodPos);
    modTime = readLe16(p + kModTimePos);
    modDate = readLe16(p + kModDatePos);
    crc32 = readLe32(p + kCrc32Pos);
    compressedSize = readLe32(p + kCompressedSizePos);
    uncompressedSize = readLe32(p + kUncompressedSizePos);
    nameLength = readLe16(p + kNameLengthPos);
    extraLength = readLe16(p + kExtraLengthPos);
}

void ZipLocalHeader::write(u8* p) const
{
    writeLe32(p, signature);
    writeLe16(p + kVersionNeededPos, versionNeeded);
    writeLe16(p + kFlagsPos, flags);
    writeLe16(p + kMethodPos, method);
    writeLe16(p + kModTimePos, modTime);
    writeLe16(p + kModDatePos, modDate);
    writeLe32(p + kCrc32Pos, crc32);
    writeLe32(p + kCompressedSizePos, compressedSize);
    writeLe32(p + kUncompressedSizePos, uncompressedSize);
    writeLe16(p + kNameLengthPos, nameLength);
    writeLe16(p + kExtraLengthPos, extraLength);
}

void ZipCentralRecord::read(const u8* p)
{
    signature = readLe32(p);
    versionMadeBy = readLe16(p + kVersionMadeByPos);
    versionNeeded = readLe16(p + kVersionNeededPos);
    flags = readLe16(p + kFlagsPos);
    method = readLe16(p + kMethodPos);
    modTime = readLe16(p + kModTimePos);
    modDate = readLe16(p + kModDatePos);
    crc32 = readLe32(p + kCrc32Pos);
    compressedSize = readLe32(p + kCompressedSizePos);
    uncompressedSize = readLe32(p + kUncompressedSizePos);
    nameLength = readLe16(p + kNameLengthPos);
    extraLength = readLe16(p + kExtraLengthPos);
    commentLength = readLe16(p + kCommentLengthPos);
    diskNumberStart = readLe16(p + kDiskNumberStartPos);
    internalAttributes = readLe16(p + kInternalAttributesPos);
    externalAttributes = readLe32(p + kExternalAttributesPos);
    localHeaderOffset = readLe32(p + kLocalHeaderOffsetPos);
}

// Sets both fields together because the host in versionMadeBy decides how externalAttributes is
// read. The Unix host goes with UTF-8 names, matching decodeName, which tries UTF-8 for names made
// on Unix even without the flag.
void ZipCentralRecord::setMaker(bool utf8Name, bool directory, u32 dosAttributes)
{
    constexpr u16 kVersion = 20;
    if (!utf8Name) {
        versionMadeBy = 0;
        externalAttributes = dosAttributes;
        return;
    }
    constexpr u32 kDosReadOnly = 0x01;
    constexpr u32 kDosDirectory = 0x10;
    // Octal Unix modes, file type included: a directory is 0x41ED, a read-only file 0x8124, any
    // other file 0x81A4. The read-only bit does not change a directory's mode.
    const u32 mode = directory ? 0040755u : (dosAttributes & kDosReadOnly) ? 0100444u : 0100644u;
    versionMadeBy = u16((u16(zipformat::kHostUnix) << 8) | kVersion);
    // The mode takes the high half and the DOS attributes the low half; the mask keeps them apart.
    // A plain file with attributes 0x20 gives 0x81A40020.
    externalAttributes = (mode << 16) | (dosAttributes & 0xFFFFu) | (directory ? kDosDirectory : 0);
}

// Mirrors read() through the same offsets, so a field added to one must be added to the other.
void ZipCentralRecord::write(u8* p) const
{
    writeLe32(p, signature);
    writeLe16(p + kVersionMadeByPos, versionMadeBy);
    writeLe16(p + kVersionNeededPos, versionNeeded);
    writeLe16(p + kFlagsPos, flags);
    writeLe16(p + kMethodPos, method);
    writeLe16(p + kModTimePos, modTime);
    writeLe16(p + kModDatePos, modDate);
    writeLe32(p + kCrc32Pos, crc32);
    writeLe32(p + kCompressedSizePos, compressedSize);
    writeLe32(p + kUncompressedSizePos, uncompressedSize);
    writeLe16(p + kNameLengthPos, nameLength);
    writeLe16(p + kExtraLengthPos, extraLength);
    writeLe16(p + kCommentLengthPos, commentLength);
    writeLe16(p + kDiskNumberStartPos, diskNumberStart);
    writeLe16(p + kInternalAttributesPos, internalAttributes);
    writeLe32(p + kExternalAttributesPos, externalAttributes);
    writeLe32(p + kLocalHeaderOffsetPos, localHeaderOffset);
}

void ZipEndRecord::read(const u8* p)
{
    signature = readLe32(p);
    thisDisk = readLe16(p + kThisDiskPos);
    directoryDisk = readLe16(p + kDirectoryDiskPos);
    entriesOnDisk = readLe16(p + kEntriesOnDiskPos);
    totalEntries = readLe16(p + kTotalEntriesPos);
    directorySize = readLe32(p + kDirectorySizePos);
    directoryOffset = readLe32(p + kDirectoryOffsetPos);
    commentLength = readLe16(p + kCommentLengthPos);
}

void ZipEndRecord::write(u8* p) const
{
    writeLe32(p, signature);
    writeLe16(p + kThisDiskPos, thisDisk);
    writeLe16(p + kDirectoryDiskPos, directoryDisk);
    writeLe16(p + kEntriesOnDiskPos, entriesOnDisk);
    writeLe16(p + kTotalEntriesPos, totalEntries);
    writeLe32(p + kDirectorySizePos, directorySize);
    writeLe32(p + kDirectoryOffsetPos, directoryOffset);
    writeLe16(p + kCommentLengthPos, commentLength);
}

// A field at its maximum is the format's sign that the real value is in the Zip64 records, and one
// such field is enough. commentLength is not tested, as it has no Zip64 counterpart.
bool ZipEndRecord::needsZip64() const
{
    return thisDisk == kMax16 || directoryDisk == kMax16 || entriesOnDisk == kMax16 ||
           totalEntries == kMax16 || directorySize == kMax32 || directoryOffset == kMax32;
}

} // namespace varnock
