/*
 * Lays out a Zip archive byte by byte from plain structs: prefix, local entries, central
 * directory, end record. storedMember() and deflatedMember() fill a consistent member, which a
 * test may then falsify before buildZip() writes it. buildZip() doesn't check fields against each
 * other, so contradictions reach the output as they were set.
 */
#include "support/ZipTestWriter.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/zip/codecs/ZeeStream.h>

namespace varnock_test {

namespace {

// Low byte first, as Zip fields are stored: 0x031E becomes 1E 03. Bits above the sixteenth are
// dropped.
void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, the bytes "PK" 3 4.
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

uint32_t crcOf(const std::string& data)
{
    return varnock::ZipCRC::getCRC(reinterpret_cast<const uint8_t*>(data.data()),
                                   uint32_t(data.size()), nullptr);
}

ZipTestMember storedMember(const std::string& name, const std::string& data)
{
    ZipTestMember m;
    m.name = name;
    m.stored = data;
    m.crc = crcOf(data);
    m.uncompressedSize = uint32_t(data.size());
    return m;
}

ZipTestMember deflatedMember(const std::string& name, const std::string& data)
{
    // Starts from the stored form so that the CRC and the uncompressed size are those of the plain
    // data; only the stored bytes and the method are replaced afterwards.
    ZipTestMember m = storedMember(name, data);
    varnock::DataBuffer in;
    in.append(data.data(), uint32_t(data.size()));
    varnock::DataBuffer out;
    varnock::ZeeStream::compressMemory(in, out, 6);
    m.stored.assign(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    m.method = 8;
    return m;
}

std::string buildZip(const ZipTestArchive& archive)
{
    std::string out = archive.prefix;
    // Subtracted from each offset the writer works out itself. With a prefix of 100 bytes, the
    // first member lies at 100 and is recorded as 0.
    const uint32_t shift = archive.offsetsIgnorePrefix ? uint32_t(archive.prefix.size()) : 0;
    std::vector<uint32_t> offsets;
    for (const ZipTestMember& m : archive.members) {
        // Noted for each member, even one that omitCentral leaves out, so that offsets[i] in the
        // second loop still belongs to members[i].
        offsets.push_back(uint32_t(out.size()) - shift);
        const bool streamed = m.descriptor != ZipTestMember::Descriptor::None;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, m.flags | (streamed ? 0x0008 : 0));
        put16(out, m.method);
        put16(out, m.modTime);
        put16(out, m.modDate);
        put32(out, streamed ? 0 : m.crc);
        put32(out, streamed ? 0 : uint32_t(m.stored.size()));
        put32(out, streamed ? 0 : m.uncompressedSize);
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.localExtra.size()));
        out += m.name + m.localExtra + m.stored;
        // The signature before a descriptor is optional in the format, so both forms can be
        // produced; the three values after it are the same.
        if (m.descriptor == ZipTestMember::Descriptor::WithSignature) put32(out, 0x08074b50);
        if (streamed) {
            put32(out, m.crc);
            put32(out, uint32_t(m.stored.size()));
            put32(out, m.uncompressedSize);
        }
        // Written before the next member's offset is taken, so the offsets stay true despite the
        // extra bytes. After the last member they lie just before the directory.
        out += m.after;
    }
    const uint32_t directory = uint32_t(out.size());
    uint16_t count = 0;
    for (size_t i = 0; i < archive.members.size(); ++i) {
        const ZipTestMember& m = archive.members[i];
        if (m.omitCentral) continue;
        ++count;
        const bool streamed = m.descriptor != ZipTestMember::Descriptor::None;
        put32(out, 0x02014b50);
        put16(out, m.versionMadeBy);
        put16(out, 20);
        put16(out, m.flags | (streamed ? 0x0008 : 0));
        put16(out, m.method);
        put16(out, m.modTime);
        put16(out, m.modDate);
        put32(out, m.crc);
        // A negative value means the true size; 0 is a value a test can state. The 64-bit field
        // leaves room for the whole 32-bit range, such as 0xFFFFFFFF, beside that marker. The
        // local offset below works the same way.
        put32(out, m.centralCompressedSize >= 0 ? uint32_t(m.centralCompressedSize)
                                                : uint32_t(m.stored.size()));
        put32(out, m.uncompressedSize);
        put16(out, uint32_t(m.name.size()));
        put16(out, uint32_t(m.centralExtra.size()));
        put16(out, uint32_t(m.comment.size()));
        put16(out, 0);
        put16(out, 0);
        put32(out, m.externalAttributes);
        put32(out, m.centralLocalOffset >= 0 ? uint32_t(m.centralLocalOffset) : offsets[i]);
        out += m.name + m.centralExtra + m.comment;
    }
    // Measured before the end record is added, so it covers the central records alone.
    const uint32_t directorySize = uint32_t(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directorySize);
    // Shifted like the member offsets: with a prefix of 100, a directory at byte 350 is recorded
    // at 250. Without members, prefix or comment the whole result is the 22-byte end record.
    put32(out, directory - shift);
    put16(out, uint32_t(archive.comment.size()));
    out += archive.comment;
    return out;
}

} // namespace varnock_test
