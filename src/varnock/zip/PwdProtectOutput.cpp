/*
 * Encrypts through a private work block and hands the result to the next output, with one cipher
 * object running from the header through all the data. begin() must succeed before write() takes
 * anything, and a short write below sets a failure flag that stops all later writes.
 */
#include <varnock/zip/PwdProtectOutput.h>

#include <cstring>
#include <string.h>

namespace varnock {

PwdProtectOutput::PwdProtectOutput(Output* next) : m_next(next) {}

PwdProtectOutput::~PwdProtectOutput()
{
    if (m_work) explicit_bzero(m_work.get(), kWorkSize);
}

bool PwdProtectOutput::begin(const char* password, u32 check)
{
    // Cleared first, so that a begin() that fails leaves write() refusing data.
    m_begun = false;
    if (m_next == nullptr) return false;
    m_cipher.setPassword(password);
    u8 header[PwdProtect::kHeaderSize];
    if (!m_cipher.makeHeader(check, header)) return false;
    if (m_next->write(header, 1, sizeof header) != sizeof header) {
        m_failed = true;
        return false;
    }
    m_bytesOut += sizeof header;
    m_work.reset(new u8[kWorkSize]);
    m_begun = true;
    return true;
}

u32 PwdProtectOutput::write(const void* data, u32 itemSize, u32 count)
{
    // Widened before multiplying: 65536 items of 65536 bytes would wrap to 0 in 32 bits.
    const u64 total = u64(itemSize) * count;
    if (!m_begun || m_failed || total > 0xFFFFFFFFu || (data == nullptr && total > 0)) return 0;
    const u8* p = static_cast<const u8*>(data);
    for (u64 left = total; left > 0;) {
        const u32 n = left < kWorkSize ? u32(left) : kWorkSize;
        // The cipher works in place and the caller's data is const, hence the copy.
        std::memcpy(m_work.get(), p, n);
        m_cipher.encryptBuffer(m_work.get(), n);
        if (m_next->write(m_work.get(), 1, n) != n) {
            m_failed = true;
            return 0;
        }
        m_bytesOut += n;
        p += n;
        left -= n;
    }
    return u32(total);
}

} // namespace varnock
