#pragma once
// ZipWalkEntry: one member of an archive as ZipWalk read it. It keeps the local header and the
// matching central record exactly as read, the member's name in UTF-8, its extra fields, the
// encryption it carries, where its stored data lies, and the sizes and CRC that hold for it (the
// central record's, else the data descriptor's, else the local header's).
//
// A member whose stored data the archive cannot hold (its range leaves the archive, overlaps the
// central directory or another member, or needs Zip64) is still listed, with a problem text; every
// attempt to read its data fails with that text in the log.
//
// Names: flag bit 11 means UTF-8; an archive made on Unix (host 3) without it writes the bytes of
// the local file names, read as UTF-8 when they are valid UTF-8; anything else is in the
// archive's OEM code page. Names keep the '/' separators of the format.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/PwdProtect.h>
#include <varnock/zip/ZipFormat.h>

#include <memory>

namespace varnock {

class LogBase;
class MemDataObjSource;
class MemoryData;

class ZipWalkEntry : public VarnockObject {
public:
    ZipWalkEntry();
    ~ZipWalkEntry() override;
    ZipWalkEntry(const ZipWalkEntry&) = delete;
    ZipWalkEntry& operator=(const ZipWalkEntry&) = delete;

    // ---- Sizes and CRC that hold for the member
    u32 getUncompressedSize() const { return m_uncompressedSize; }
    u32 getCompressedSize() const { return m_compressedSize; }
    u32 getCrc32() const { return m_crc32; }

    // ---- Flags and method
    // Local flag bit 0 on a member that is not WinZip AES.
    bool isTraditionallyEncrypted() const;
    // Local flag bit 3.
    bool hasDataDescriptor() const;
    // The method the stored data is compressed with: for WinZip AES the actual method of its
    // extra field (0xFFFF when the field is too short to say), else the local header's.
    u16 getMethod() const;
    // The flags that describe the data (the local header's; the central record's when the local
    // header could not be read).
    u16 getFlags() const;
    // Name ends in '/', or the MS-DOS directory attribute is set. An empty file that a streaming
    // writer stored (bit 3, size 0) is a file.
    bool isDirectory() const;
    // The Unix mode bits (type and permissions) of a member made on Unix; 0 otherwise.
    bool hasUnixMode() const;
    u32 getUnixMode() const;
    // The local header's MS-DOS date and time as calendar fields (local time); false when they
    // name no real date.
    bool getLocalTime(SYSTEMTIME* out) const;

    // ---- Encryption
    // 0 none, 1-3 the library's own ciphers, 4 WinZip AES; traditional encryption leaves it 0.
    u32 getEncryptionKind() const { return m_encryptionKind; }
    // Key bits for kinds 1 to 4.
    u32 getKeyLength() const { return m_keyLength; }
    // WinZip AES vendor version: 1 (AE-1, the CRC is stored and checked) or 2 (AE-2, CRC 0).
    u16 getAesVendorVersion() const { return m_aesVendorVersion; }
    // The first 12 bytes of a traditionally encrypted member's data, or null.
    const u8* getEncryptionHeader() const;
    // The traditional header check with the password: the last header byte against the high byte
    // of the local DOS time when the member has a data descriptor, else against the high byte of
    // its CRC. False without an encryption header.
    bool checkPassword(const char* password) const;

    // ---- Stored data
    // Offset of the first byte after the local extra field (encryption header included).
    u32 getDataOffset() const { return m_dataOffset; }
    // Whether the stored data can be read; if not, getDataProblem says why.
    bool isDataUsable() const { return m_problem == nullptr; }
    const char* getDataProblem() const { return m_problem ? m_problem->getString() : ""; }
    // Whether the data can be decoded by this library: false with a log text naming the reason
    // (the data's problem, a compression method it has no decoder for, an encryption it cannot
    // remove).
    bool checkDecodable(LogBase& log) const;
    // Replaces out with the member's stored bytes (compressed, and encrypted when the member is);
    // false with a log text when the data is not usable or cannot be read.
    bool readRawData(MemoryData& archive, DataBuffer& out, LogBase& log) const;
    // Sets source to stream the member's stored bytes out of the archive (for members too large
    // to hold); false with a log text when the data is not usable.
    bool initDataSource(MemoryData& archive, MemDataObjSource& source, LogBase& log) const;

    // ---- The records as read
    u32 localHeaderOffset = 0;
    ZipLocalHeader localHeader;
    // 0 and a zeroed record until a central record names this member.
    u32 centralRecordOffset = 0;
    ZipCentralRecord centralRecord;
    // The name, UTF-8. Made without a block of its own; the walk fits it to the name (an archive
    // of a million members keeps a million of them).
    StringBuffer name{static_cast<const char*>(nullptr)};
    // Extra fields as read (null when empty).
    std::unique_ptr<DataBuffer> localExtra;
    std::unique_ptr<DataBuffer> centralExtra;
    // The data descriptor when flag bit 3 was set and one was found.
    std::unique_ptr<ZipDataDescriptor> dataDescriptor;
    // The central record's comment, raw bytes (null when none).
    std::unique_ptr<StringBuffer> comment;

    bool hasCentralRecord() const { return centralRecord.signature != 0; }
    bool hasLocalHeader() const { return localHeader.signature != 0; }

private:
    friend class ZipWalk;

    // Logs the problem and returns true when the data is not usable.
    bool refuseUnusable(LogBase& log) const;
    // Records why the stored data cannot be read (the first reason is kept).
    void setProblem(const char* text);

    u32 m_encryptionKind = 0;
    u32 m_keyLength = 0;
    u16 m_aesVendorVersion = 0;
    u16 m_aesActualMethod = 0;
    u32 m_dataOffset = 0;
    u32 m_crc32 = 0;
    u32 m_compressedSize = 0;
    u32 m_uncompressedSize = 0;
    bool m_hasEncryptionHeader = false;
    u8 m_encryptionHeader[PwdProtect::kHeaderSize] = {};
    // Made only for a member that has a problem.
    std::unique_ptr<StringBuffer> m_problem;
};

} // namespace varnock
