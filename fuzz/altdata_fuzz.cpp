// The records of in-memory data entries: any bytes under any name, method, level and encryption
// are written as a one-entry archive by AltData, which the reader must walk back to the same
// name and sizes, and whose content the entry model must decode back to the same bytes.
//
// Input: byte 0 the method (bit 0) and level (bits 1-4), byte 1 the encryption (0 none,
// 1 traditional, 2-4 WinZip AES 128/192/256, 5-7 the own ciphers), byte 2 the name's length,
// then the name, then the content.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/zip/AltData.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <cstring>
#include <string>

using namespace varnock;

namespace {

void check(bool condition)
{
    if (!condition) __builtin_trap();
}

ZipCryptParams paramsFor(u8 selector)
{
    ZipCryptParams p;
    const u8 kind = selector % 8;
    const u32 keys[3] = {128, 192, 256};
    if (kind == 1) p.passwordProtect = 1;
    if (kind >= 2 && kind <= 4) {
        p.encryption = 4;
        p.encryptKeyLength = keys[kind - 2];
    }
    if (kind >= 5) {
        p.encryption = kind - 4;
        p.encryptKeyLength = keys[kind - 5];
    }
    if (kind != 0) p.setPassword("fuzz password");
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 1000000) return 0;
    const u16 method = (data[0] & 1) ? 8 : 0;
    const int level = (data[0] >> 1) % 10;
    const ZipCryptParams params = paramsFor(data[1]);
    const size_t nameLength = data[2];
    if (size < 3 + nameLength) return 0;
    std::string name(reinterpret_cast<const char*>(data + 3), nameLength);
    const u8* content = data + 3 + nameLength;
    const u32 contentSize = u32(size - 3 - nameLength);

    AltData alt;
    check(alt.setData(content, contentSize));
    DataBuffer archive;
    OutputDataBuffer out(archive);
    LogNull log;
    u32 position = 0;
    if (!alt.writeLocalEntry(&out, &position, name.c_str(), method, level, nullptr, &log, &params,
                             437))
        return 0;
    const u32 directory = position;
    check(alt.writeCentralEntry(&out, &position, name.c_str(), "a comment", &params, &log, 437));
    ZipEndRecord end;
    end.signature = zipformat::kEndRecordSignature;
    end.entriesOnDisk = end.totalEntries = 1;
    end.directoryOffset = directory;
    end.directorySize = position - directory;
    u8 endBytes[ZipEndRecord::kSize];
    end.write(endBytes);
    check(out.write(endBytes, 1, sizeof endBytes) == sizeof endBytes);
    check(archive.getSize() == position + ZipEndRecord::kSize);

    // The reader walks it back.
    auto memory = std::make_unique<MemoryData>();
    memory->setOwnsMemory(false);
    memory->setMemory(archive.getData2(), archive.getSize());
    OwnedPtrArray<ZipWalkEntry> entries;
    StringBuffer comment;
    ZipEndRecord endRead;
    check(ZipWalk().walk(*memory, log, entries, comment, endRead, 437));
    check(entries.getSize() == 1);
    const ZipWalkEntry& e = *entries.elementAt(0);
    check(e.getUncompressedSize() == contentSize);
    check(e.getCompressedSize() == alt.getCompressedSize());
    check(e.hasCentralRecord());
    const size_t nul = name.find('\0');
    if (nul == std::string::npos && zipformat::isValidUtf8(data + 3, u32(nameLength)))
        check(name == std::string(e.name.getString(), e.name.getSize()));

    // The entry model decodes it back.
    ZipSystem* system = new ZipSystem();
    system->addRef();
    {
        auto zipObject = std::make_unique<ClsZip2>(system);
        ClsZip2* zip = zipObject.get();
        system->registerZip(std::move(zipObject));
        XString password;
        password.setFromUtf8(params.password.getString());
        zip->SetPassword(password);
        zip->snapshotDecryptParams();
        zip->setMemoryData(std::move(memory));
        auto mapped = ClsZipEntry2::newMappedEntry(zip, entries.removeAt(0));
        DataBuffer decoded;
        check(mapped->inflateToBuffer(decoded, &log));
        check(decoded.getSize() == contentSize &&
              (contentSize == 0 || std::memcmp(decoded.getData2(), content, contentSize) == 0));
        system->registerEntry(std::move(mapped));
    }
    system->release();
    return 0;
}
