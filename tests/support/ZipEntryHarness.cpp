/*
 * Builds archives by hand around one registered archive object and maps existing ones back into
 * the same entry list. The add methods and both opens pass new entries through keep(), which hands
 * them to the registry and puts a borrowed pointer in m_entries. The write methods end in
 * writeEntries(), which walks that list twice, for the local and then the central records, and
 * closes with the end record. List order is therefore archive order, and an open swaps the list
 * only after its walk has succeeded.
 */
#include "support/ZipEntryHarness.h"

#include <varnock/foundation/LittleEndian.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipWalk.h>

#include <cstdlib>
#include <cstring>

namespace varnock_test {

using namespace varnock;

// The harness takes its own reference on the registry and gives it back in the destructor. The
// archive object is moved into the registry, so m_zip is a borrowed pointer, fetched before the
// move empties the unique_ptr.
ZipEntryHarness::ZipEntryHarness() : m_system(new ZipSystem())
{
    m_system->addRef();
    auto zip = std::make_unique<ClsZip2>(m_system);
    m_zip = zip.get();
    m_system->registerZip(std::move(zip));
}

ZipEntryHarness::~ZipEntryHarness()
{
    m_system->release();
}

ClsZipEntry2* ZipEntryHarness::find(const std::string& name)
{
    for (ClsZipEntry2* e : m_entries) {
        StringBuffer n;
        e->getFileNameUtf8(n);
        if (name == n.getString()) return e;
    }
    return nullptr;
}

// Takes the raw pointer and a reference before ownership moves to the registry, since the
// unique_ptr is empty afterwards. A null entry or a refused registration aborts the test at once,
// so the callers can return a reference without a check.
ClsZipEntry2& ZipEntryHarness::keep(std::unique_ptr<ClsZipEntry2> entry)
{
    if (!entry) std::abort();
    ClsZipEntry2* raw = entry.get();
    raw->addRef();
    m_entries.push_back(raw);
    if (m_system->registerEntry(std::move(entry)) < 0) std::abort();
    return *raw;
}

ClsZipEntry2& ZipEntryHarness::addFile(const std::string& name, const std::string& path)
{
    return keep(ClsZipEntry2::newFileEntry(m_zip, name.c_str(), path.c_str()));
}

ClsZipEntry2& ZipEntryHarness::addData(const std::string& name, const std::string& bytes)
{
    return keep(ClsZipEntry2::newDataEntry(
        m_zip, name.c_str(), reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size())));
}

ClsZipEntry2& ZipEntryHarness::addCompressedData(const std::string& name,
                                                 const std::string& deflated)
{
    return keep(ClsZipEntry2::newCompressedDataEntry(m_zip, name.c_str(),
                                                     reinterpret_cast<const u8*>(deflated.data()),
                                                     u32(deflated.size()), *m_zip->getLog()));
}

bool ZipEntryHarness::adopt(OwnedPtrArray<ZipWalkEntry>& walked)
{
    // Gives back the reference keep() took on each old entry. An entry whose count reaches zero is
    // cleared but not deleted here, because the registry owns the object.
    for (ClsZipEntry2* e : m_entries) {
        e->release();
        if (e->getRefCount() == 0) e->clear();
    }
    m_entries.clear();
    // Taking element 0 until none is left moves each walked record into its mapped entry in
    // archive order, and leaves the caller's array empty.
    while (walked.getSize() > 0)
        keep(ClsZipEntry2::newMappedEntry(m_zip, walked.removeAt(0)));
    return true;
}

void ZipEntryHarness::useArchiveList()
{
    m_entries.clear();
    for (int i = 0; i < m_zip->get_NumEntries(); ++i)
        m_entries.push_back(m_zip->getEntryAt(i));
}

bool ZipEntryHarness::openFile(const std::string& path)
{
    // The decrypt settings are captured before the walk, so a password set on the archive object
    // must be in place before the open; one set later belongs to the next write.
    m_zip->snapshotDecryptParams();
    m_zip->setMemoryData(nullptr);
    OwnedPtrArray<ZipWalkEntry> walked;
    StringBuffer comment;
    ZipEndRecord end;
    ZipWalk walk;
    if (!walk.walkFile(path.c_str(), *m_zip->getLog(), walked, comment, end,
                       m_zip->get_OemCodePage()))
        return false;
    // The entries read from this path later, so it is stored absolute where possible. realpath
    // returns null when it can't resolve the path; the path as given is used then, and free(null)
    // does nothing.
    char* full = realpath(path.c_str(), nullptr);
    m_zip->setOpenedPath(full ? full : path.c_str());
    std::free(full);
    return adopt(walked);
}

bool ZipEntryHarness::openBytes(const std::string& bytes)
{
    m_zip->snapshotDecryptParams();
    auto data = std::make_unique<MemoryData>();
    // One byte more than needed, so that an empty string still asks malloc for 1 byte; malloc(0)
    // may return null. Only bytes.size() bytes are copied and declared to the MemoryData.
    u8* copy = static_cast<u8*>(std::malloc(bytes.size() + 1));
    std::memcpy(copy, bytes.data(), bytes.size());
    data->setMemory(copy, u32(bytes.size()));
    OwnedPtrArray<ZipWalkEntry> walked;
    StringBuffer comment;
    ZipEndRecord end;
    ZipWalk walk;
    if (!walk.walk(*data, *m_zip->getLog(), walked, comment, end, m_zip->get_OemCodePage()))
        return false;
    // The source changes only once the walk has succeeded. The empty path marks that there is no
    // file behind these entries, and the moved buffer keeps their bytes alive.
    m_zip->setOpenedPath("");
    m_zip->setMemoryData(std::move(data));
    return adopt(walked);
}

bool ZipEntryHarness::writeEntries(Output& out, std::vector<std::string>* failed)
{
    LogBase& log = *m_zip->getLog();
    log.clearLog();
    MemoryDataPool pool;
    // Starts from the output's current position, so the recorded offsets are right even when
    // something was written before the archive. Both loops rely on the entry writers to advance
    // offset.
    u32 offset = out.tell();
    bool all = true;
    for (ClsZipEntry2* e : m_entries) {
        u32 compressed = 0, crc = 0;
        if (!e->writeLocalEntry(&out, offset, nullptr, log, compressed, crc, &pool,
                                m_zip->get_OemCodePage())) {
            StringBuffer name;
            e->getFileNameUtf8(name);
            log.logData("FailedFile", name.getString());
            if (failed) failed->push_back(name.getString());
            // The flag keeps the failed entry out of the central loop below. The remaining entries
            // are still written, and all makes the call return false at the end.
            e->setWritten(false);
            all = false;
        }
    }
    const u32 start = offset;
    u16 count = 0;
    for (ClsZipEntry2* e : m_entries) {
        // Only entries with a local record in this output may be listed. With three entries of
        // which the second failed, two central records follow and count is 2.
        if (!e->isWritten() || e->isExcluded() || e->isCleared()) continue;
        if (!e->writeCentralRecord(&out, offset, log, &pool, m_zip->get_OemCodePage()))
            return false;
        ++count;
    }
    ZipEndRecord end;
    end.signature = zipformat::kEndRecordSignature;
    end.entriesOnDisk = count;
    end.totalEntries = count;
    // By now offset stands just behind the last central record: with start at 500 and offset at
    // 620 the directory is 120 bytes long.
    end.directorySize = offset - start;
    end.directoryOffset = start;
    const StringBuffer& comment = m_zip->getComment();
    end.commentLength = u16(comment.getSize());
    u8 bytes[ZipEndRecord::kSize];
    end.write(bytes);
    // The end record goes out first, then the comment, and all is tested last, so a failed entry
    // still leaves an archive with its end record while the result is false.
    return out.write(bytes, 1, sizeof bytes) == sizeof bytes &&
           out.write(comment.getString(), 1, comment.getSize()) == comment.getSize() && all;
}

bool ZipEntryHarness::writeTo(const std::string& path, std::vector<std::string>* failed)
{
    std::unique_ptr<OutputFile> out(OutputFile::createOutputFile(path.c_str(), m_zip->getLog()));
    return out && writeEntries(*out, failed);
}

bool ZipEntryHarness::writeToBytes(std::string& bytes, std::vector<std::string>* failed)
{
    DataBuffer buffer;
    OutputDataBuffer out(buffer);
    const bool ok = writeEntries(out, failed);
    // The bytes are handed over on failure too, so a test can inspect the archive that was written
    // without the failed entries.
    bytes.assign(reinterpret_cast<const char*>(buffer.getData2()), buffer.getSize());
    return ok;
}

std::string ZipEntryHarness::logText()
{
    StringBuffer text;
    m_zip->getTextLog(text);
    return text.getString();
}

} // namespace varnock_test
