/*
 * Keeps one ClsZip2 registered in a ZipSystem and adds entries to it for the tests. The holder has
 * a counted reference to the system, while the archive is handed over to the system, so m_zip is a
 * plain pointer that the holder must not delete.
 */
#include "support/ZipArchiveHolder.h"

#include "support/LogText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <memory>
#include <stdexcept>

using namespace varnock;

namespace varnock_test {

ZipArchiveHolder::ZipArchiveHolder() : m_system(new ZipSystem)
{
    // Matched by the release() in the destructor.
    m_system->addRef();
    auto zip = std::make_unique<ClsZip2>(m_system);
    // Taken before the move below, which leaves zip null.
    m_zip = zip.get();
    if (m_system->registerZip(std::move(zip)) < 0) throw std::runtime_error("registerZip failed");
}

ZipArchiveHolder::~ZipArchiveHolder()
{
    m_system->release();
}

std::string ZipArchiveHolder::log()
{
    return textLogOf(*m_zip->getLog());
}

std::string ZipArchiveHolder::names()
{
    std::string out;
    StringBuffer name;
    for (int i = 0; i < m_zip->get_NumEntries(); ++i) {
        m_zip->getEntryAt(i)->getFileNameUtf8(name);
        out += name.getString();
        out += "\n";
    }
    return out;
}

ClsZipEntry2* ZipArchiveHolder::addData(const std::string& name, const std::string& bytes)
{
    // The size is passed as 32 bits, so bytes must stay below 4 GiB.
    return m_zip->addEntry(ClsZipEntry2::newDataEntry(m_zip, name.c_str(),
                                                      reinterpret_cast<const u8*>(bytes.data()),
                                                      u32(bytes.size())),
                           *m_zip->getLog());
}

ClsZipEntry2* ZipArchiveHolder::addFile(const std::string& name, const std::string& path)
{
    return m_zip->addEntry(ClsZipEntry2::newFileEntry(m_zip, name.c_str(), path.c_str()),
                           *m_zip->getLog());
}

} // namespace varnock_test
