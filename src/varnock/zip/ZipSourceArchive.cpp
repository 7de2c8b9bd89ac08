/*
 * Ties later reads of an archive file to the state it had when it was captured. capture stores the
 * path with the file's stat values; open takes them again and asks the pool for the data only when
 * they all match. A successful capture must come first, since open has nothing else to compare
 * with.
 */
#include <varnock/zip/ZipSourceArchive.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/platform/PosixFile.h>

namespace varnock {

bool ZipSourceArchive::capture(const char* utf8FullPath, LogBase& log)
{
    PosixFileStat st;
    if (!posixStatPath(utf8FullPath, &st) || !st.isRegular) {
        log.logError("The archive to read from is not a readable file");
        log.logData("path", utf8FullPath);
        return false;
    }
    // Stored only after the checks, so a failed capture leaves the earlier path and identity in
    // place.
    m_path.setString(utf8FullPath);
    m_device = st.device;
    m_inode = st.inode;
    m_size = st.size;
    m_lastWrite = st.lastWriteTime;
    return true;
}

bool ZipSourceArchive::unchanged(LogBase& log) const
{
    PosixFileStat st;
    if (!posixStatPath(m_path.getString(), &st)) {
        log.logError("The archive the entry was appended from is gone");
        log.logData("path", m_path.getString());
        return false;
    }
    // Device and inode reveal another file put at the same path, even one of equal size and time;
    // size and time reveal changes made in place.
    if (st.device != m_device || st.inode != m_inode || st.size != m_size ||
        st.lastWriteTime.dwLowDateTime != m_lastWrite.dwLowDateTime ||
        st.lastWriteTime.dwHighDateTime != m_lastWrite.dwHighDateTime) {
        log.logError("The archive the entry was appended from has changed since it was read");
        log.logData("path", m_path.getString());
        return false;
    }
    return true;
}

MemoryData* ZipSourceArchive::open(MemoryDataPool* pool, LogBase& log) const
{
    if (pool == nullptr) {
        log.logError("Internal error: missing memory data pool");
        return nullptr;
    }
    if (!unchanged(log)) return nullptr;
    return pool->getFileData(m_path.getString(), &log);
}

} // namespace varnock
