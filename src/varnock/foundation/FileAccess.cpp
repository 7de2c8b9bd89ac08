#include <varnock/foundation/FileAccess.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/SignatureScan.h>
#include <varnock/platform/PosixFile.h>

#include <vector>

namespace varnock {

FileAccess::FileAccess() = default;

FileAccess::~FileAccess()
{
    close();
}

bool FileAccess::openForRead(const char* utf8Path, LogBase* log)
{
    if (utf8Path == nullptr || *utf8Path == '\0') return false;
    close();
    m_handle = FileSys::openFileForRead(utf8Path, log);
    return m_handle != kInvalidFileHandle;
}

void FileAccess::close()
{
    closeHandleIfValid(m_handle);
    m_handle = kNoHandle;
    m_position = 0;
}

bool FileAccess::readInto(u32 offset, u32 maxLength, DataBuffer& window, u32* got, bool exact)
{
    *got = 0;
    window.clear();
    if (m_handle == kNoHandle) return false;
    // The window is sized by what the file holds, never by the length asked for alone: a length
    // taken from damaged data must not decide an allocation.
    PosixFileStat st;
    if (!posixStatHandle(m_handle, &st)) return false;
    // As in memory, a range that starts at or past the end holds nothing to point at.
    if (exact && st.size <= offset) return false;
    const u64 available = st.size > offset ? st.size - offset : 0;
    const u32 want = available < maxLength ? u32(available) : maxLength;
    if (want == 0) return true;
    if (!window.ensureCapacity(want)) return false;
    size_t n = 0;
    if (!posixReadAt(m_handle, offset, window.getData2(), want, &n)) return false;
    if (n > want) n = want;
    window.setSize(u32(n));
    *got = u32(n);
    return true;
}

bool FileAccess::getFileSize(u64* size) const
{
    PosixFileStat st;
    if (size == nullptr || m_handle == kNoHandle || !posixStatHandle(m_handle, &st)) return false;
    *size = st.size;
    return true;
}

bool FileAccess::readRange(u32 offset, u32 length, DataBuffer& window)
{
    if (m_handle == kNoHandle || u64(offset) + length > 0xFFFFFFFFu) return false;
    u32 got = 0;
    if (!readInto(offset, length, window, &got, true)) return false;
    m_position = offset + length;
    return got == length;
}

bool FileAccess::readUpTo(u32 offset, u32 maxLength, DataBuffer& window)
{
    if (m_handle == kNoHandle) return false;
    u32 got = 0;
    if (!readInto(offset, maxLength, window, &got, false)) return false;
    m_position = offset + got;
    return true;
}

bool FileAccess::findSignature(u32* position, u32 signature, DataBuffer& window)
{
    return scan(position, signature, signature, window);
}

bool FileAccess::findSignature2(u32* position, u32 signature1, u32 signature2, DataBuffer& window)
{
    return scan(position, signature1, signature2, window);
}

bool FileAccess::scan(u32* position, u32 signature1, u32 signature2, DataBuffer& window)
{
    if (position == nullptr || m_handle == kNoHandle) return false;
    const u32 start = *position;
    m_position = start;
    window.clear();

    std::vector<u8> scratch(kScanChunk);
    // Reads follow each other from start; the position follows every read after the first.
    u64 next = start;
    bool first = true;
    auto read = [&](u8* buffer, size_t max, size_t* got) {
        if (!posixReadAt(m_handle, next, buffer, max, got)) return false;
        next += *got;
        if (!first && *got > 0) m_position = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(next);
        first = false;
        return true;
    };
    u64 passed = 0, bytesRead = 0;
    u32 value = 0;
    if (!scanForSignature(scratch.data(), kScanChunk, read, signature1, signature2, &passed, &value,
                          &bytesRead))
        return false;
    const u64 found = u64(start) + passed;
    if (found > 0xFFFFFFFFu - 4) return false;
    m_position = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(next);
    *position = u32(found);
    const u8 bytes[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    return window.append(bytes, 4);
}

} // namespace varnock
