#include <varnock/zip/ClsZip2.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>

#include <atomic>

namespace varnock {

namespace {

std::atomic<u32> g_nextZipId{1};

} // namespace

ClsZip2::ClsZip2(ZipSystem* system)
    : m_zipId(g_nextZipId.fetch_add(1)), m_system(system), m_oemCodePage(oemCodePage()),
      m_tempDir(".")
{
    m_output.encryptKeyLength = kDefaultKeyLength;
}

ClsZip2::~ClsZip2() = default;

void ClsZip2::put_Encryption(int encryption)
{
    if (encryption == 0 && m_output.encryption != 0) m_comment.clear();
    m_output.encryption = u32(encryption);
}

void ClsZip2::SetPassword(XString& password)
{
    runNoThrowVoid([&] { m_output.setPassword(password.getUtf8()); });
}

void ClsZip2::get_PathPrefix(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_pathPrefix.getString()); });
}

void ClsZip2::put_PathPrefix(XString& prefix)
{
    runNoThrowVoid([&] { m_pathPrefix.setString(prefix.getUtf8()); });
}

void ClsZip2::get_TempDir(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_tempDir.getString()); });
}

void ClsZip2::put_TempDir(XString& dir)
{
    runNoThrowVoid([&] { m_tempDir.setString(dir.getUtf8()); });
}

void ClsZip2::get_Comment(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(m_comment.getString()); });
}

void ClsZip2::put_Comment(XString& comment)
{
    runNoThrowVoid([&] { m_comment.setString(comment.getUtf8()); });
}

const StringBuffer& ClsZip2::getSourcePassword() const
{
    const StringBuffer& atOpen = m_decryptParams.password;
    return atOpen.getSize() > 0 ? atOpen : m_output.password;
}

MemoryData* ClsZip2::getArchiveData(MemoryDataPool* pool, LogBase& log) const
{
    if (m_memoryData) return m_memoryData.get();
    if (m_openedPath.getSize() == 0) {
        log.logError("The archive was not opened from a file or from memory");
        return nullptr;
    }
    if (pool == nullptr) {
        log.logError("Internal error: missing memory data pool");
        return nullptr;
    }
    return pool->getFileData(m_openedPath.getString(), &log);
}

} // namespace varnock
