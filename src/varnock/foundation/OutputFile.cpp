#include <varnock/foundation/OutputFile.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/platform/PosixFile.h>

#include <limits>
#include <memory>

namespace varnock {

static_assert(sizeof(long) >= 8, "stream positions past 4 GiB need a 64-bit long");

OutputFile::OutputFile(int handle, bool appending) : m_handle(handle)
{
    if (!appending || handle == kNoHandle) return;
    u64 end = 0;
    if (!posixSeek(handle, 0, SeekOrigin::End, &end)) return;
    m_size = end;
    m_position = end;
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
    if (end > m_size) m_size = end;
    m_position = end;
    return true;
}

bool OutputFile::seekTo(u64 pos)
{
    // File offsets are signed; a stream's are long (64-bit on the targets).
    if (pos > u64(std::numeric_limits<long>::max())) return false;
    if (m_stream != nullptr) return std::fseek(m_stream, long(pos), SEEK_SET) == 0;
    if (m_handle == kNoHandle) return false;
    if (!posixSeek(m_handle, s64(pos), SeekOrigin::Begin, nullptr)) return false;
    m_position = pos;
    return true;
}

u64 OutputFile::tell()
{
    if (m_stream != nullptr) {
        const long at = std::ftell(m_stream);
        return at < 0 ? 0 : u64(at);
    }
    return m_handle == kNoHandle ? 0 : m_position;
}

u32 OutputFile::write(const void* data, u32 itemSize, u32 count)
{
    if (data == nullptr || itemSize == 0 || count == 0) return 0;
    if (m_stream != nullptr) return u32(std::fwrite(data, itemSize, count, m_stream));
    if (m_handle == kNoHandle) return 0;
    const u64 n = u64(itemSize) * count;
    if (n > 0xFFFFFFFFu || m_position > u64(std::numeric_limits<s64>::max()) - n) return 0;
    size_t written = 0;
    posixWriteFully(m_handle, data, size_t(n), &written);
    if (written > n) written = size_t(n);
    m_position += written;
    if (m_position > m_size) m_size = m_position;
    return u32(written);
}

} // namespace varnock
