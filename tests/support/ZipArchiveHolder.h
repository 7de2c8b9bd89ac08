#pragma once
// An archive object as the Zip facade holds it: a registry with one ClsZip2, released at the end.

#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipSystem.h>

#include <string>

namespace varnock_test {

class ZipArchiveHolder {
public:
    ZipArchiveHolder();
    ~ZipArchiveHolder();
    ZipArchiveHolder(const ZipArchiveHolder&) = delete;
    ZipArchiveHolder& operator=(const ZipArchiveHolder&) = delete;

    varnock::ClsZip2& zip() { return *m_zip; }
    varnock::ClsZip2* operator->() { return m_zip; }
    varnock::ZipSystem& system() { return *m_system; }
    // The archive object's log as text.
    std::string log();
    // The listed entries' names ('/' separators), in order, each followed by "\n".
    std::string names();
    // Adds a data entry holding the bytes.
    varnock::ClsZipEntry2* addData(const std::string& name, const std::string& bytes);
    // Adds a file entry for the file at path.
    varnock::ClsZipEntry2* addFile(const std::string& name, const std::string& path);

private:
    varnock::ZipSystem* m_system;
    varnock::ClsZip2* m_zip;
};

} // namespace varnock_test
