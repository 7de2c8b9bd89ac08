// The central-directory parser: the input is the archive in front of an end record that this
// target appends, so every walk reaches the directory road. The first two bytes choose where in
// the input the directory is said to start; the next two, how much prefix the offsets ignore.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipWalk.h>

#include <vector>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 1u << 20) return 0;
    const u32 body = u32(size - 4);
    const u32 start = readLe16(data) % (body + 1);
    const u32 ignored = readLe16(data + 2) % (start + 1);
    std::vector<u8> archive(data + 4, data + size);
    ZipEndRecord end;
    end.signature = zipformat::kEndRecordSignature;
    end.entriesOnDisk = end.totalEntries = u16(data[0]);
    end.directorySize = body - start;
    end.directoryOffset = start - ignored;
    const size_t at = archive.size();
    archive.resize(at + ZipEndRecord::kSize);
    end.write(archive.data() + at);

    LogNull log;
    OwnedPtrArray<ZipWalkEntry> entries;
    StringBuffer comment;
    ZipEndRecord read;
    ZipWalk().walkMemory(archive.data(), u32(archive.size()), log, entries, comment, read, 850);
    for (int i = 0; i < entries.getSize(); ++i) {
        const ZipWalkEntry* e = entries.elementAt(i);
        if (e->isDataUsable() && u64(e->getDataOffset()) + e->getCompressedSize() > archive.size())
            __builtin_trap();
        e->checkDecodable(log);
    }
    return 0;
}
