/*
 * Serves byte ranges and 4-byte signature searches either from a memory block, with pointers
 * straight into it, or from an open file, through m_window, which keeps the result of the last
 * read. setMemory and setFile choose the mode and drop the old content through releaseContent. In
 * file mode a request that starts at the window's offset and fits its length needs no read;
 * another one refills the window, which ends the life of pointers handed out earlier.
 */
#include <varnock/foundation/MemoryData.h>

#include <varnock/foundation/LittleEndian.h>

namespace varnock {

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
    // reset keeps the deleter, so the ownership flag set earlier also governs the new block.
    m_data.reset(const_cast<u8*>(block));
    m_size = block != nullptr ? size : 0;
}

bool MemoryData::setFile(const char* utf8Path, LogBase* log)
{
    // Only an open file replaces data held in memory; a file held before is let go first.
    if (m_fileMode) releaseContent();
    if (!m_file.openForRead(utf8Path, log)) return false;
    // m_fileMode is still false here, so this frees the memory block without closing the file just
    // opened.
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
    // Cleared last, because the deleter must still see the flag while the block is released.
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
        // Subtracting from m_size avoids a wrapping offset + length: with size 10, offset 8 and
        // length 3, 3 > 2 gives null.
        if (m_data == nullptr || offset >= m_size || length > m_size - offset) return nullptr;
        return m_data.get() + offset;
    }
    if (m_windowLength > 0 && m_windowOffset == offset && m_windowLength >= length)
        return m_window.getData2();
    // A zero length marks the window as empty, so a failed read leaves nothing for a later request
    // to reuse.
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
    // Near the end of the file this is less than maxLength, so the window never claims bytes it
    // does not hold.
    m_windowLength = m_window.getSize();
    *got = m_windowLength;
    return m_window.getData2();
}

const u8* MemoryData::findInMemory(u32* position, u32 signature1, u32 signature2)
{
    if (m_data == nullptr || m_size < 4) return nullptr;
    // The check for 4 bytes above keeps this from wrapping; for size 10 the last start is 6.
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

} // namespace varnock
