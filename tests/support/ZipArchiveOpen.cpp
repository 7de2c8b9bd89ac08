#include "support/ZipArchiveOpen.h"

#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipWalk.h>

#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace varnock_test {

namespace {

bool adopt(ClsZip2& zip, OwnedPtrArray<ZipWalkEntry>& walked)
{
    while (walked.getSize() > 0)
        if (!zip.addEntry(ClsZipEntry2::newMappedEntry(&zip, walked.removeAt(0)), *zip.getLog()))
            return false;
    return true;
}

} // namespace

bool openArchiveFile(ClsZip2& zip, const std::string& path)
{
    zip.snapshotDecryptParams();
    zip.setMemoryData(nullptr);
    OwnedPtrArray<ZipWalkEntry> walked;
    ZipEndRecord end;
    ZipWalk walk;
    if (!walk.walkFile(path.c_str(), *zip.getLog(), walked, zip.getComment(), end,
                       zip.get_OemCodePage()))
        return false;
    char* full = realpath(path.c_str(), nullptr);
    zip.setOpenedPath(full ? full : path.c_str());
    std::free(full);
    return adopt(zip, walked);
}

bool openArchiveBytes(ClsZip2& zip, const std::string& bytes)
{
    zip.snapshotDecryptParams();
    auto data = std::make_unique<MemoryData>();
    u8* copy = static_cast<u8*>(std::malloc(bytes.size() + 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    data->setMemory(copy, u32(bytes.size()));
    OwnedPtrArray<ZipWalkEntry> walked;
    ZipEndRecord end;
    ZipWalk walk;
    if (!walk.walk(*data, *zip.getLog(), walked, zip.getComment(), end, zip.get_OemCodePage()))
        return false;
    zip.setOpenedPath("");
    zip.setMemoryData(std::move(data));
    return adopt(zip, walked);
}

} // namespace varnock_test
