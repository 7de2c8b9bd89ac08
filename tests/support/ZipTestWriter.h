#pragma once
// A small hand writer of Zip archives for tests that need layouts real tools do not make: a
// prefix, garbage between entries, data descriptors with or without their signature, members
// whose data holds record signatures, lying sizes and offsets, overlapping members. Each field
// that a test may want to falsify can be set apart in the local and the central record.

#include <cstdint>
#include <string>
#include <vector>

namespace varnock_test {

struct ZipTestMember {
    enum class Descriptor { None, WithSignature, WithoutSignature };

    std::string name;
    // The bytes stored as the member's data (compressed and encrypted as the member says).
    std::string stored;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t uncompressedSize = 0;
    uint16_t versionMadeBy = 0x031E; // Unix, 3.0
    uint32_t externalAttributes = 0;
    uint16_t modTime = 0x6000; // 12:00:00
    uint16_t modDate = 0x5A21; // 2025-01-01
    std::string localExtra;
    std::string centralExtra;
    std::string comment;
    // Set flag bit 3, write zeros in the local CRC and sizes, and put a descriptor after the data.
    Descriptor descriptor = Descriptor::None;
    // Bytes written after this member's local entry (garbage between entries).
    std::string after;
    // When set, used instead of the true values in the central record.
    int64_t centralCompressedSize = -1;
    int64_t centralLocalOffset = -1;
    // Leave the member out of the central directory.
    bool omitCentral = false;
};

struct ZipTestArchive {
    std::vector<ZipTestMember> members;
    std::string prefix;
    std::string comment;
    // Offsets counted as if the prefix were not there (an archive appended to another file).
    bool offsetsIgnorePrefix = false;
};

// The archive's bytes.
std::string buildZip(const ZipTestArchive& archive);

// Members with their CRC and sizes filled: stored as they are, or raw-deflated at level 6.
ZipTestMember storedMember(const std::string& name, const std::string& data);
ZipTestMember deflatedMember(const std::string& name, const std::string& data);

// CRC-32 of bytes.
uint32_t crcOf(const std::string& data);

} // namespace varnock_test
