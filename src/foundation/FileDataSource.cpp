#include "foundation/DataSource.h"

#include "foundation/FileHandle.h"
#include "foundation/FileSys.h"
#include "platform/PosixFile.h"

#include <cstring>
#include <vector>

namespace varnock {

namespace {

u32 readLe32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

} // namespace

// ---- FileDataSource

FileDataSource::FileDataSource() = default;

FileDataSource::~FileDataSource()
{
    dropHandle();
}

void FileDataSource::dropHandle()
{
    if (m_ownsHandle) closeHandleIfValid(m_handle);
    m_handle = kNoHandle;
    m_ownsHandle = false;
}

void FileDataSource::setHandle(int handle)
{
    setHandle(handle, false);
}

void FileDataSource::takeHandle(int handle)
{
    setHandle(handle, true);
}

void FileDataSource::setHandle(int handle, bool owned)
{
    if (m_ownsHandle && m_handle != handle) closeHandleIfValid(m_handle);
    m_handle = handle;
    m_ownsHandle = owned && handle != kNoHandle;
}

FileDataSource* FileDataSource::createFromFile(const char* utf8Path, LogBase* log)
{
    const int handle = FileSys::openFileForRead(utf8Path, log);
    if (handle == kInvalidFileHandle) return nullptr;
    auto* source = new FileDataSource();
    source->takeHandle(handle);
    return source;
}

bool FileDataSource::readBytes(u8* buffer, u32 max, u32* got)
{
    if (got == nullptr) return false;
    *got = 0;
    if (buffer == nullptr || max == 0) return false;
    if (m_handle == kNoHandle) return true;
    size_t n = 0;
    // A read that fails (a bad descriptor, a directory, an I/O error) says nothing about the end
    // of the file: it is reported as a failure and the handle stays, so that the caller sees the
    // data as unreadable rather than as shorter than it is.
    if (!posixReadFully(m_handle, buffer, max, &n) || n > max) return false;
    if (n == 0) {
        dropHandle();
        return true;
    }
    if (!countBytes(u32(n))) return false;
    *got = u32(n);
    return true;
}

bool FileDataSource::endOfStream() const
{
    return m_handle == kNoHandle;
}

bool FileDataSource::skipToSignature(u32 signature, u32* skipped)
{
    if (skipped == nullptr) return false;
    *skipped = 0;
    if (m_handle == kNoHandle) return false;

    std::vector<u8> scratch(kScanChunk);
    size_t held = 0;
    if (!posixReadFully(m_handle, scratch.data(), kScanChunk, &held) || held < 4) return false;
    // Bytes read from the file past its position at the start of the scan, and bytes passed.
    u64 bytesRead = held;
    u64 passed = 0;
    for (;;) {
        size_t offset = 0;
        for (; offset + 4 <= held; ++offset) {
            if (readLe32(scratch.data() + offset) == signature) {
                const u64 signatureEnd = passed + 4;
                if (passed > 0xFFFFFFFFu) return false;
                if (!posixSeek(m_handle, s64(signatureEnd) - s64(bytesRead), SeekOrigin::Current,
                               nullptr))
                    return false;
                *skipped = u32(passed);
                return true;
            }
            ++passed;
        }
        // Fewer than 4 bytes are left: keep them in front and read more behind them.
        const size_t keep = held - offset;
        std::memmove(scratch.data(), scratch.data() + offset, keep);
        size_t more = 0;
        if (!posixReadFully(m_handle, scratch.data() + keep, kScanChunk - keep, &more) || more == 0)
            return false;
        held = keep + more;
        bytesRead += more;
    }
}

} // namespace varnock
