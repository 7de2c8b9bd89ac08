// The Zip reader over whole archives: walk, list every member, read each member's stored data,
// and run the decodability and password checks; then decode every member through the entry
// model and write them all again through the entry writers (copied as they are, or recompressed),
// which the reader must walk back with every member written. The walk must end on any input with
// a result and never read outside the data.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <vector>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) return 0;
    MemoryData memory;
    memory.setOwnsMemory(false);
    memory.setMemory(data, u32(size));
    LogNull log;
    OwnedPtrArray<ZipWalkEntry> entries;
    StringBuffer comment;
    ZipEndRecord end;
    ZipWalk().walk(memory, log, entries, comment, end, 437);
    for (int i = 0; i < entries.getSize(); ++i) {
        const ZipWalkEntry* e = entries.elementAt(i);
        DataBuffer raw;
        if (e->readRawData(memory, raw, log) && raw.getSize() != e->getCompressedSize())
            __builtin_trap();
        e->checkDecodable(log);
        e->checkPassword("password");
        e->isDirectory();
        e->getUnixMode();
        SYSTEMTIME st;
        e->getLocalTime(&st);
    }

    // Every member through the entry model, owned by a registry as the archive object's are.
    ZipSystem* system = new ZipSystem();
    system->addRef();
    {
        auto zipObject = std::make_unique<ClsZip2>(system);
        ClsZip2* zip = zipObject.get();
        system->registerZip(std::move(zipObject));
        XString password;
        password.setFromUtf8("password");
        zip->SetPassword(password);
        zip->snapshotDecryptParams();
        auto archive = std::make_unique<MemoryData>();
        archive->setOwnsMemory(false);
        archive->setMemory(data, u32(size));
        zip->setMemoryData(std::move(archive));
        std::vector<ClsZipEntry2*> mapped;
        while (entries.getSize() > 0) {
            auto entry = ClsZipEntry2::newMappedEntry(zip, entries.removeAt(0));
            mapped.push_back(entry.get());
            system->registerEntry(std::move(entry));
        }
        const bool recompress = size % 2 == 1;
        for (ClsZipEntry2* entry : mapped) {
            DataBuffer content;
            if (entry->inflateToBuffer(content, &log) &&
                content.getSize() != entry->getUncompressedLength())
                __builtin_trap();
            if (recompress) entry->setCompressionMethod(entry->getEntryId() % 2 ? 0 : 8);
        }
        DataBuffer rewritten;
        OutputDataBuffer out(rewritten);
        MemoryDataPool pool;
        u32 offset = 0;
        u32 written = 0;
        for (ClsZipEntry2* entry : mapped) {
            u32 compressed = 0, crc = 0;
            if (!entry->writeLocalEntry(&out, offset, nullptr, log, compressed, crc, &pool, 437))
                entry->setWritten(false);
            if (offset != rewritten.getSize()) __builtin_trap();
        }
        const u32 directory = offset;
        for (ClsZipEntry2* entry : mapped) {
            if (!entry->isWritten()) continue;
            if (!entry->writeCentralRecord(&out, offset, log, &pool, 437)) __builtin_trap();
            ++written;
        }
        ZipEndRecord rewrittenEnd;
        rewrittenEnd.signature = zipformat::kEndRecordSignature;
        rewrittenEnd.entriesOnDisk = rewrittenEnd.totalEntries = u16(written);
        rewrittenEnd.directoryOffset = directory;
        rewrittenEnd.directorySize = offset - directory;
        u8 endBytes[ZipEndRecord::kSize];
        rewrittenEnd.write(endBytes);
        out.write(endBytes, 1, sizeof endBytes);
        MemoryData again;
        again.setOwnsMemory(false);
        again.setMemory(rewritten.getData2(), rewritten.getSize());
        OwnedPtrArray<ZipWalkEntry> back;
        StringBuffer backComment;
        if (written > 0 && written < 0xFFFF &&
            (!ZipWalk().walk(again, log, back, backComment, end, 437) ||
             back.getSize() != int(written)))
            __builtin_trap();
    }
    system->release();
    return 0;
}
