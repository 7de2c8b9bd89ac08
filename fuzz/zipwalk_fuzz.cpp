// The Zip reader over whole archives: walk, list every member, read each member's stored data,
// and run the decodability and password checks. The walk must end on any input with a result
// and never read outside the data.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/zip/ZipWalk.h>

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
    return 0;
}
