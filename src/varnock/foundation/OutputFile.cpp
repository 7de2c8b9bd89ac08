#include <varnock/foundation/OutputFile.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/platform/PosixFile.h>

#include <memory>

namespace varnock {

OutputFile::OutputFile(int handle, bool appending) : m_handle(handle)
{
    if (!appending || handle == kNoHandle) return;
    // A size beyond the u32 range reads as 0xFFFFFFFF, where every write is refused.
    m_size = FileSys::getFileSizeOfHandle(handle, nullptr);
    posixSeek(handle, 0, SeekOrigin::End, nullptr);
    m_position = m_size;
}

OutputFile::OutputFile(int handle) : m_handle(handle) {}

OutputFile::OutputFile(std::FILE* stream) : m_stream(stream) {}

OutputFile::~OutputFile()
{
    if (m_ownsHandle) closeHandleIfValid(m_handle);
}

OutputFile* OutputFile::createOutputFile(const char* utf8Path, LogBase* log)
{
    // The object comes first: once the file is open, nothing may fail before it holds the handle.
    auto out = std::make_unique<OutputFile>(kNoHandle);
    bool ok = false;
    const int handle = openForWrite(utf8Path, &ok, log);
    if (!ok) return nullptr;
    out->m_handle = handle;
    out->m_ownsHandle = true;
    return out.release();
}

int OutputFile::openForWrite(const char* utf8Path, bool* ok, LogBase* log)
{
    const int handle = FileSys::createFileForWrite(utf8Path, log);
    if (ok != nullptr) *ok = handle != kInvalidFileHandle;
    return handle;
}

int OutputFile::openForAppend(const char* utf8Path, bool* ok, LogBase* log)
{
    int handle = FileSys::openAlwaysReadWrite(utf8Path, log);
    if (handle != kInvalidFileHandle && !posixSeek(handle, 0, SeekOrigin::End, nullptr)) {
        closeHandleIfValid(handle);
        handle = kInvalidFileHandle;
    }
    if (ok != nullptr) *ok = handle != kInvalidFileHandle;
    return handle;
}

bool OutputFile::seekEnd()
{
    if (m_stream != nullptr) return std::fseek(m_stream, 0, SEEK_END) == 0;
    if (m_handle == kNoHandle) return false;
    // The file's own end, which may lie past what this object wrote (a file opened without
    // appending); the position follows it so that tell() and the next write agree with the file.
    u64 end = 0;
    if (!posixSeek(m_handle, 0, SeekOrigin::End, &end)) return false;
    if (end > 0xFFFFFFFFu) {
        // An end no u32 position can name: the file pointer goes back to where tell() says.
        posixSeek(m_handle, s64(m_position), SeekOrigin::Begin, nullptr);
        return false;
    }
    const u32 at = u32(end);
    if (at > m_size) m_size = at;
    m_position = at;
    return true;
}

bool OutputFile::seekTo(u32 pos)
{
    if (m_stream != nullptr) return std::fseek(m_stream, long(pos), SEEK_SET) == 0;
    if (m_handle == kNoHandle) return false;
    if (!posixSeek(m_handle, s64(pos), SeekOrigin::Begin, nullptr)) return false;
    m_position = pos;
    return true;
}

u32 OutputFile::tell()
{
    if (m_stream != nullptr) {
        const long at = std::ftell(m_stream);
        if (at < 0) return 0;
        return u64(at) > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(at);
    }
    return m_handle == kNoHandle ? 0 : m_position;
}

u32 OutputFile::write(const void* data, u32 itemSize, u32 count)
{
    if (data == nullptr || itemSize == 0 || count == 0) return 0;
    if (m_stream != nullptr) return u32(std::fwrite(data, itemSize, count, m_stream));
    if (m_handle == kNoHandle) return 0;
    const u64 n = u64(itemSize) * count;
    if (u64(m_position) + n > 0xFFFFFFFFu) return 0;
    size_t written = 0;
    posixWriteFully(m_handle, data, size_t(n), &written);
    if (written > n) written = size_t(n);
    m_position += u32(written);
    if (m_position > m_size) m_size = m_position;
    return u32(written);
}

} // namespace varnock
