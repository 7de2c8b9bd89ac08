#include <varnock/foundation/FileDataSource.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/SignatureScan.h>
#include <varnock/platform/PosixFile.h>

#include <cstring>
#include <memory>
#include <vector>

namespace varnock {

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
    // The object comes first: once the file is open, nothing may fail before it holds the handle.
    auto source = std::make_unique<FileDataSource>();
    const int handle = FileSys::openFileForRead(utf8Path, log);
    if (handle == kInvalidFileHandle) return nullptr;
    source->takeHandle(handle);
    return source.release();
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
    auto read = [this](u8* buffer, size_t max, size_t* got) {
        return posixReadFully(m_handle, buffer, max, got);
    };
    // Bytes passed before the signature, and bytes read from the file past its position at the
    // start of the scan.
    u64 passed = 0, bytesRead = 0;
    u32 found = 0;
    if (!scanForSignature(scratch.data(), kScanChunk, read, signature, signature, &passed, &found,
                          &bytesRead))
        return false;
    if (passed > 0xFFFFFFFFu) return false;
    const u64 signatureEnd = passed + 4;
    if (!posixSeek(m_handle, s64(signatureEnd) - s64(bytesRead), SeekOrigin::Current, nullptr))
        return false;
    *skipped = u32(passed);
    return true;
}

} // namespace varnock
