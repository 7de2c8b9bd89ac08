#pragma once
// A minimal archive writer and opener around the entry objects, for tests of the entry model and
// its writers before the archive object has its own: a registry with one archive object, entries
// made from files, bytes and deflate data or mapped from an archive read with ZipWalk, and a
// write that runs every entry's local writer, then its central writer, then puts the end record
// after them (as the archive writer does: a failed entry gets no central record, the rest go on).

#include "support/RecordingLog.h"

#include <varnock/foundation/Logger.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>

#include <string>
#include <vector>

namespace varnock_test {

class ZipEntryHarness {
public:
    ZipEntryHarness();
    ~ZipEntryHarness();
    ZipEntryHarness(const ZipEntryHarness&) = delete;
    ZipEntryHarness& operator=(const ZipEntryHarness&) = delete;

    varnock::ClsZip2& zip() { return *m_zip; }
    varnock::ZipSystem& system() { return *m_system; }
    // The entries in archive order (owned by the registry).
    std::vector<varnock::ClsZipEntry2*>& entries() { return m_entries; }
    varnock::ClsZipEntry2& entry(size_t i) { return *m_entries.at(i); }
    // The first entry of that name ('/' separators), or null.
    varnock::ClsZipEntry2* find(const std::string& name);

    // New entries, appended to the list.
    varnock::ClsZipEntry2& addFile(const std::string& name, const std::string& path);
    varnock::ClsZipEntry2& addData(const std::string& name, const std::string& bytes);
    varnock::ClsZipEntry2& addCompressedData(const std::string& name, const std::string& deflated);

    // Takes the archive object's own entry list (entries the object added itself) as the list
    // that the writes below write.
    void useArchiveList();

    // Replaces the list with the members of the archive, as mapped entries reading from the file
    // (or from a copy of the bytes). The settings of the archive object at this moment become
    // those of the source, as an open takes them. False when the walk fails.
    bool openFile(const std::string& path);
    bool openBytes(const std::string& bytes);

    // Writes the archive into a file / into bytes; *failed receives the names of entries whose
    // local record failed. True when every entry was written. The log of the write is the
    // archive object's (zip().getLog()); each call clears it first.
    bool writeTo(const std::string& path, std::vector<std::string>* failed = nullptr);
    bool writeToBytes(std::string& out, std::vector<std::string>* failed = nullptr);

    // The archive object's log as text.
    std::string logText();

private:
    bool adopt(varnock::OwnedPtrArray<varnock::ZipWalkEntry>& walked);
    bool writeEntries(varnock::Output& out, std::vector<std::string>* failed);
    varnock::ClsZipEntry2& keep(std::unique_ptr<varnock::ClsZipEntry2> entry);

    varnock::ZipSystem* m_system;
    varnock::ClsZip2* m_zip;
    std::vector<varnock::ClsZipEntry2*> m_entries;
};

} // namespace varnock_test
