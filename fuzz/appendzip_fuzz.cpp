// The members of an arbitrary archive file appended to an archive object: AppendZip either takes
// every member or none, each member it took decodes to its stated size or fails, and the members
// written again through the entry writers (reading from the appended file) walk back complete.
// The input also goes, as text, to the Base64 and hex forms, which add an entry only when the
// decoded bytes inflate.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace varnock;

namespace {

std::string s_dir;

XString xs(const std::string& utf8)
{
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x;
}

// Writes the listed entries as an archive into out; the number of central records written.
u32 writeAll(ClsZip2& zip, DataBuffer& out)
{
    LogNull log;
    OutputDataBuffer output(out);
    MemoryDataPool pool;
    u32 offset = 0;
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        ClsZipEntry2* entry = zip.getEntryAt(i);
        u32 compressed = 0, crc = 0;
        if (!entry->writeLocalEntry(&output, offset, nullptr, log, compressed, crc, &pool, 437))
            entry->setWritten(false);
        if (offset != out.getSize()) __builtin_trap();
    }
    const u32 directory = offset;
    u32 written = 0;
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        ClsZipEntry2* entry = zip.getEntryAt(i);
        if (!entry->isWritten()) continue;
        if (!entry->writeCentralRecord(&output, offset, log, &pool, 437)) __builtin_trap();
        ++written;
    }
    ZipEndRecord end;
    end.signature = zipformat::kEndRecordSignature;
    end.entriesOnDisk = end.totalEntries = u16(written);
    end.directoryOffset = directory;
    end.directorySize = offset - directory;
    u8 endBytes[ZipEndRecord::kSize];
    end.write(endBytes);
    output.write(endBytes, 1, sizeof endBytes);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/appendzip_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    s_dir = dir;
    std::atexit([] { std::filesystem::remove_all(s_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    const std::string path = s_dir + "/input.zip";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);

    ZipSystem* system = new ZipSystem();
    system->addRef();
    {
        auto zipObject = std::make_unique<ClsZip2>(system);
        ClsZip2& zip = *zipObject;
        system->registerZip(std::move(zipObject));
        XString p = xs(path);
        if (!zip.AppendZip(p)) {
            if (zip.get_NumEntries() != 0) __builtin_trap();
        } else {
            LogNull log;
            for (int i = 0; i < zip.get_NumEntries(); ++i) {
                ClsZipEntry2* entry = zip.getEntryAt(i);
                DataBuffer content;
                if (entry->inflateToBuffer(content, &log) &&
                    content.getSize() != entry->getUncompressedLength())
                    __builtin_trap();
            }
            DataBuffer rewritten;
            const u32 written = writeAll(zip, rewritten);
            MemoryData again;
            again.setOwnsMemory(false);
            again.setMemory(rewritten.getData2(), rewritten.getSize());
            OwnedPtrArray<ZipWalkEntry> back;
            StringBuffer comment;
            ZipEndRecord end;
            if (written > 0 && written < 0xFFFF &&
                (!ZipWalk().walk(again, log, back, comment, end, 437) ||
                 back.getSize() != int(written)))
                __builtin_trap();
        }

        const std::string text(reinterpret_cast<const char*>(data), size);
        XString name = xs("entry.bin"), encoded;
        encoded.setFromAnsi(text.c_str());
        const int before = zip.get_NumEntries();
        ClsZipEntry2* fromBase64 = zip.AppendBase64(name, encoded);
        ClsZipEntry2* fromHex = zip.AppendHex(name, encoded);
        const int added = (fromBase64 ? 1 : 0) + (fromHex ? 1 : 0);
        if (zip.get_NumEntries() != before + added) __builtin_trap();
    }
    system->release();
    return 0;
}
