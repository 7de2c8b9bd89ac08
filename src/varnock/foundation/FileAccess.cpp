#include <varnock/foundation/MemoryData.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/SignatureScan.h>
#include <varnock/platform/PosixFile.h>

#include <cstring>
#include <vector>

namespace varnock {

// ---- FileAccess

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

// ---- MemoryData

MemoryData::MemoryData() = default;

MemoryData::~MemoryData()
{
    releaseContent();
}

void MemoryData::setMemory(const u8* block, u32 size)
{
    // Handing the same block again must not free it.
    if (block == m_data.get()) m_data.release();
    releaseContent();
    m_data.reset(const_cast<u8*>(block));
    m_size = block != nullptr ? size : 0;
}

bool MemoryData::setFile(const char* utf8Path, LogBase* log)
{
    // Only an open file replaces data held in memory; a file held before is let go first.
    if (m_fileMode) releaseContent();
    if (!m_file.openForRead(utf8Path, log)) return false;
    releaseContent();
    m_fileMode = true;
    m_filename.setString(utf8Path);
    return true;
}

void MemoryData::releaseContent()
{
    if (m_fileMode) m_file.close();
    m_data.reset();
    m_fileMode = false;
    m_size = 0;
    m_filename.clear();
    m_window.clearAndFree();
    m_windowOffset = 0;
    m_windowLength = 0;
}

void MemoryData::clear()
{
    releaseContent();
    setOwnsMemory(false);
}

bool MemoryData::getDataSize(u64* size)
{
    if (size == nullptr) return false;
    if (m_fileMode) return m_file.getFileSize(size);
    *size = m_data != nullptr ? m_size : 0;
    return true;
}

const u8* MemoryData::getMemData(u32 offset, u32 length)
{
    if (!m_fileMode) {
        if (m_data == nullptr || offset >= m_size || length > m_size - offset) return nullptr;
        return m_data.get() + offset;
    }
    if (m_windowLength > 0 && m_windowOffset == offset && m_windowLength >= length)
        return m_window.getData2();
    m_windowOffset = 0;
    m_windowLength = 0;
    if (!m_file.readRange(offset, length, m_window)) return nullptr;
    m_windowOffset = offset;
    m_windowLength = length;
    return m_window.getData2();
}

const u8* MemoryData::getMemDataUpTo(u32 offset, u32 maxLength, u32* got)
{
    if (got == nullptr) return nullptr;
    *got = 0;
    if (!m_fileMode) {
        if (m_data == nullptr || offset >= m_size) return nullptr;
        const u32 left = m_size - offset;
        *got = maxLength < left ? maxLength : left;
        return m_data.get() + offset;
    }
    if (m_windowLength > 0 && m_windowOffset == offset && m_windowLength >= maxLength) {
        *got = maxLength;
        return m_window.getData2();
    }
    m_windowOffset = 0;
    m_windowLength = 0;
    if (!m_file.readUpTo(offset, maxLength, m_window) || m_window.getSize() == 0) return nullptr;
    m_windowOffset = offset;
    m_windowLength = m_window.getSize();
    *got = m_windowLength;
    return m_window.getData2();
}

const u8* MemoryData::findInMemory(u32* position, u32 signature1, u32 signature2)
{
    if (m_data == nullptr || m_size < 4) return nullptr;
    const u32 lastStart = m_size - 4;
    u32 pos = *position;
    for (; pos <= lastStart; ++pos) {
        const u32 value = readLe32(m_data.get() + pos);
        if (value == signature1 || value == signature2) {
            *position = pos;
            return m_data.get() + pos;
        }
    }
    *position = pos;
    return nullptr;
}

const u8* MemoryData::findSignature(u32* position, u32 signature)
{
    return findSignature2(position, signature, signature);
}

const u8* MemoryData::findSignature2(u32* position, u32 signature1, u32 signature2)
{
    if (position == nullptr) return nullptr;
    if (!m_fileMode) return findInMemory(position, signature1, signature2);
    m_windowOffset = 0;
    m_windowLength = 0;
    if (!m_file.findSignature2(position, signature1, signature2, m_window)) return nullptr;
    m_windowOffset = *position;
    m_windowLength = 4;
    return m_window.getData2();
}

// ---- MemoryDataPool

MemoryDataPool::MemoryDataPool() = default;

MemoryDataPool::~MemoryDataPool() = default;

MemoryData* MemoryDataPool::getFileData(const char* utf8Path, LogBase* log)
{
    if (utf8Path == nullptr) return nullptr;
    for (int i = 0; i < m_items.getSize(); ++i) {
        MemoryData* item = m_items.elementAt(i);
        if (item != nullptr && std::strcmp(item->getFilename(), utf8Path) == 0) return item;
    }
    auto item = std::make_unique<MemoryData>();
    if (!item->setFile(utf8Path, log)) return nullptr;
    MemoryData* added = item.get();
    return m_items.append(std::move(item)) ? added : nullptr;
}

// ---- MemDataObjSource

MemDataObjSource::MemDataObjSource() = default;
MemDataObjSource::~MemDataObjSource() = default;

void MemDataObjSource::initSource(MemoryData* data, u32 offset, u32 length)
{
    m_data = data;
    m_start = offset;
    m_remaining = length;
    m_offset = offset;
}

bool MemDataObjSource::readBytes(u8* buffer, u32 max, u32* got)
{
    if (got == nullptr) return false;
    *got = 0;
    if (buffer == nullptr || m_data == nullptr) return false;
    u32 want = m_remaining < max ? m_remaining : max;
    // Offsets are u32: the range ends where the next offset could no longer be told, rather than
    // wrap to the start of a larger file and hand out its first bytes as the ones that follow.
    if (want > 0xFFFFFFFFu - m_offset) want = 0xFFFFFFFFu - m_offset;
    if (want == 0) return false;
    u32 n = 0;
    const u8* p = m_data->getMemDataUpTo(m_offset, want, &n);
    if (p == nullptr || n == 0) return false;
    if (n > want) n = want;
    std::memcpy(buffer, p, n);
    *got = n;
    m_offset += n;
    m_remaining -= n;
    return true;
}

} // namespace varnock
