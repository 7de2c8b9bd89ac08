#include <varnock/zip/SingleEntryZip.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>

#include <memory>

namespace varnock {

namespace {

// One registry with one archive object, as a Zip object holds them, let go on every way out
// (also when making the archive object throws): releasing the registry deletes the archive
// object and every entry added to it.
class OneArchive {
public:
    OneArchive() : m_ref(new ZipSystem())
    {
        auto zip = std::make_unique<ClsZip2>(m_ref.system);
        ClsZip2* raw = zip.get();
        if (m_ref.system->registerZip(std::move(zip)) >= 0) m_zip = raw;
    }
    OneArchive(const OneArchive&) = delete;
    OneArchive& operator=(const OneArchive&) = delete;

    // Null when the registry could not take the archive object.
    ClsZip2* zip() const { return m_zip; }

private:
    struct SystemRef {
        explicit SystemRef(ZipSystem* s) : system(s) { system->addRef(); }
        ~SystemRef() { system->release(); }
        ZipSystem* system;
    };

    SystemRef m_ref;
    ClsZip2* m_zip = nullptr;
};

} // namespace

SingleEntryZip::Status SingleEntryZip::compress(const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    OneArchive archive;
    ClsZip2* zip = archive.zip();
    ClsZipEntry2* entry =
        zip ? zip->addEntry(
                  ClsZipEntry2::newDataEntry(zip, kEntryName, in.getData2(), in.getSize()), log)
            : nullptr;
    if (entry == nullptr) {
        log.logError("The data could not be added to the in-memory Zip object.");
        return Status::NoEntry;
    }
    if (entry->copyCompressed(out, log)) return Status::Ok;
    out.clear();
    return Status::Failed;
}

SingleEntryZip::Status SingleEntryZip::restore(const DataBuffer& deflated, DataBuffer& out,
                                               LogBase& log)
{
    out.clear();
    OneArchive archive;
    ClsZip2* zip = archive.zip();
    ClsZipEntry2* entry =
        zip ? zip->addEntry(ClsZipEntry2::newDataEntry(zip, kEntryName, nullptr, 0), log) : nullptr;
    if (entry == nullptr || entry->getAltData() == nullptr) {
        log.logError("The compressed data could not be added to the in-memory Zip object.");
        return Status::NoEntry;
    }
    // The entry's own inflation reports its failure, which an entry made in one step from
    // compressed bytes would only show as an empty entry.
    if (entry->getAltData()->inflateFrom(deflated.getData2(), deflated.getSize(), &log) &&
        entry->inflateToBuffer(out, &log))
        return Status::Ok;
    log.logError("Invalid compressed data to inflate");
    out.clear();
    return Status::Failed;
}

} // namespace varnock
