#pragma once
// ZipMemberDecoder: turns the stored bytes of a member of an opened archive into its content, for
// every road that decodes one (inflating an entry, converting it to a data entry, rewriting it
// under another method or encryption).
//
// What the library cannot decode (a method without a decoder, strong encryption, an AES member
// without its field) is refused with a log text naming it. The member's own encryption is
// removed: its WinZip AES field or the library's own record, or traditional encryption when its
// flags say so, with the password given. Stored and deflated data run through the entry data
// pipeline; shrunk and imploded data through their own decoders, which stop at the member's
// size. The content is checked against the member's size and CRC-32 (its headers carry no usable
// CRC for AE-2 members, whose authentication code protects them instead, and for the library's
// own ciphers, whose CRC is that of the cipher layer); a mismatch fails with a log text.
//
// Compressed data above ClsZipEntry2::kStreamThreshold bytes is streamed out of the archive
// (unless the member is WinZip AES, which the pipeline decrypts in memory); smaller data is read
// whole.

#include <varnock/platform/Types.h>

namespace varnock {

class LogBase;
class MemoryData;
class Output;
class ProgressMonitor;
class StringBuffer;
class ZipPipeline;
class ZipWalkEntry;

class ZipMemberDecoder {
public:
    // Writes the member's content to out. tempDir is where the pipeline may put its temporary
    // files (null or empty: the system's). The decoded bytes are reported to pm when given.
    static bool decode(const ZipWalkEntry& member, MemoryData& archive,
                       const StringBuffer& password, const char* tempDir, Output& out,
                       ProgressMonitor* pm, LogBase& log);

    // Sets the pipeline to remove the member's own encryption from its stored bytes (its WinZip
    // AES or own-cipher kind, or traditional encryption when its flags say so) with password.
    static void setSourceDecryption(ZipPipeline& pipeline, const ZipWalkEntry& member,
                                    const StringBuffer& password);

    // The CRC-32 of the member's content as its headers state it; false when they state none
    // that can be checked (AE-2, the library's own ciphers).
    static bool statedCrc(const ZipWalkEntry& member, u32* crc);

    // Whether the member's stored bytes are its content (stored and not encrypted), so that a
    // copy of them can be checked like a decode.
    static bool storesContent(const ZipWalkEntry& member);
    // Checks such stored bytes, whose CRC-32 and count are given, against the member's CRC-32
    // and size; false with a log text on a mismatch.
    static bool checkStoredContent(const ZipWalkEntry& member, u32 crc, u64 size, LogBase& log);
};

} // namespace varnock
