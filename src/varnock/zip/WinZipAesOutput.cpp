/*
 * Encrypts a stream into the WinZip AES layout: begin sends salt and verifier, write encrypts
 * block by block into a work buffer, finish sends the authentication code. Everything leaves
 * through pass, which counts the bytes and latches the first failure. Calls must run begin, write,
 * finish, since write and finish refuse while m_begun is false.
 */
#include <varnock/zip/WinZipAesOutput.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockRand.h>

#include <cstring>
#include <string.h>

namespace varnock {

using namespace winzipaes;

WinZipAesOutput::WinZipAesOutput(Output* next) : m_next(next)
{
    m_ctx = WinZipAesContext();
}

WinZipAesOutput::~WinZipAesOutput()
{
    explicit_bzero(&m_ctx, sizeof m_ctx);
    if (m_work) explicit_bzero(m_work.get(), kWorkSize);
}

bool WinZipAesOutput::pass(const u8* data, u32 n)
{
    // A missing next output counts as a failed write. Nothing resets m_failed, so a later begin
    // fails as well.
    if (m_failed || m_next == nullptr) {
        m_failed = true;
        return false;
    }
    if (n == 0) return true;
    if (m_next->write(data, 1, n) != n) {
        m_failed = true;
        return false;
    }
    m_bytesOut += n;
    return true;
}

bool WinZipAesOutput::begin(const StringBuffer& password, int strength, LogBase* log)
{
    m_begun = false;
    if (password.getSize() == 0) {
        if (log) log->logError("A password is needed for WinZip AES encryption");
        return false;
    }
    m_work.reset(new u8[kWorkSize]);
    u8 salt[kMaxSaltSize];
    const u32 saltBytes = saltSize(strength);
    if (!VarnockRand::secureBytes(salt, saltBytes)) {
        if (log) log->logError("Failed to get random bytes for the WinZip AES salt");
        return false;
    }
    if (!pass(salt, saltBytes)) return false;
    u8 verifier[kVerifierSize];
    const int rc = fileEncInit(strength, reinterpret_cast<const u8*>(password.getString()),
                               password.getSize(), salt, verifier, m_ctx);
    if (rc != kInitOk) {
        if (log) log->logError("WinZip AES encrypt initialization failed");
        return false;
    }
    if (!pass(verifier, kVerifierSize)) return false;
    m_begun = true;
    return true;
}

u32 WinZipAesOutput::write(const void* data, u32 itemSize, u32 count)
{
    // Multiplied in 64 bits: 65,536 x 65,536 is refused here instead of wrapping to 0.
    const u64 total = u64(itemSize) * count;
    if (!m_begun || m_failed || total > 0xFFFFFFFFu || (data == nullptr && total > 0)) return 0;
    const u8* p = static_cast<const u8*>(data);
    u64 left = total;
    while (left > 0) {
        // 150,000 bytes go out as 65,536, 65,536 and 18,928.
        const u32 n = left < kWorkSize ? u32(left) : kWorkSize;
        // Encrypting into m_work leaves the caller's data unchanged.
        fileEncEncryptTo(p, m_work.get(), n, m_ctx);
        if (!pass(m_work.get(), n)) return 0;
        m_bytesIn += n;
        p += n;
        left -= n;
    }
    return u32(total);
}

bool WinZipAesOutput::finish()
{
    if (!m_begun || m_failed) return false;
    u8 mac[kMacSize];
    fileEncEnd(mac, m_ctx);
    // fileEncEnd wiped the keys, so write must refuse until begin derives new ones.
    m_begun = false;
    return pass(mac, kMacSize);
}

} // namespace varnock
