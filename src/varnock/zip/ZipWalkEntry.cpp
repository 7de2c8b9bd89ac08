/*
 * Answers questions about one archive member from its stored records and guards access to its
 * bytes. The accessors for flags, method and time prefer the local header and fall back to the
 * central record. A member stays usable until setProblem gives it a text; initDataSource and
 * readRawData both ask refuseUnusable before they touch the archive. Neither of them calls
 * checkDecodable, so a caller that means to decode the bytes has to ask that separately.
 */
#include <varnock/zip/ZipWalkEntry.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/MemDataObjSource.h>
#include <varnock/foundation/MemoryData.h>

namespace varnock {

using namespace zipformat;

namespace {

constexpr u16 kUnknownMethod = 0xFFFF;
// The upper half of the external attributes holds the Unix mode: 0x81A40000 >> 16 is 0x81A4, octal
// 100644, a regular file with rw-r--r--.
constexpr u32 kUnixTypeShift = 16;

} // namespace

ZipWalkEntry::ZipWalkEntry() = default;
ZipWalkEntry::~ZipWalkEntry() = default;

bool ZipWalkEntry::isTraditionallyEncrypted() const
{
    // Either sign of AES is enough: a member with method 99 but no AES extra field must not be
    // taken for a traditionally encrypted one.
    if (localHeader.method == kMethodAes || m_encryptionKind == kEncryptionWinZipAes) return false;
    return (getFlags() & kFlagEncrypted) != 0;
}

bool ZipWalkEntry::hasDataDescriptor() const
{
    return (getFlags() & kFlagDataDescriptor) != 0;
}

u16 ZipWalkEntry::getFlags() const
{
    return hasLocalHeader() ? localHeader.flags : centralRecord.flags;
}

u16 ZipWalkEntry::getMethod() const
{
    // This test comes first because the header's method field of an AES member holds only the
    // marker 99.
    if (m_encryptionKind == kEncryptionWinZipAes) return m_aesActualMethod;
    return hasLocalHeader() ? localHeader.method : centralRecord.method;
}

bool ZipWalkEntry::isDirectory() const
{
    if (name.getSize() > 0 && name.lastChar() == '/') return true;
    return hasCentralRecord() && (centralRecord.externalAttributes & kAttributeDirectory) != 0;
}

bool ZipWalkEntry::hasUnixMode() const
{
    return hasCentralRecord() && centralRecord.host() == kHostUnix &&
           (centralRecord.externalAttributes >> kUnixTypeShift) != 0;
}

u32 ZipWalkEntry::getUnixMode() const
{
    return hasUnixMode() ? centralRecord.externalAttributes >> kUnixTypeShift : 0;
}

bool ZipWalkEntry::getLocalTime(SYSTEMTIME* out) const
{
    // Date and time hang on the same test, so they never mix two records.
    const u16 date = hasLocalHeader() ? localHeader.modDate : centralRecord.modDate;
    const u16 time = hasLocalHeader() ? localHeader.modTime : centralRecord.modTime;
    return dosDateTimeToSystemTime(date, time, out);
}

const u8* ZipWalkEntry::getEncryptionHeader() const
{
    return m_hasEncryptionHeader ? m_encryptionHeader : nullptr;
}

bool ZipWalkEntry::checkPassword(const char* password) const
{
    // A true result makes the password likely, not certain: one byte is compared, so about 1 in
    // 256 wrong passwords passes too.
    if (!m_hasEncryptionHeader) return false;
    PwdProtect cipher;
    cipher.setPassword(password);
    cipher.initKeys();
    return cipher.checkHeader(m_encryptionHeader, localHeader.modTime, m_crc32,
                              hasDataDescriptor());
}

void ZipWalkEntry::setProblem(const char* text)
{
    // An empty text is ignored as well, so an unusable member has a reason to log.
    if (m_problem != nullptr || text == nullptr || text[0] == '\0') return;
    m_problem = std::make_unique<StringBuffer>(text);
}

bool ZipWalkEntry::checkDecodable(LogBase& log) const
{
    StringBuffer why;
    const u16 method = getMethod();
    if (!isDataUsable()) {
        why.setString(getDataProblem());
    } else if ((getFlags() & kFlagStrongEncryption) != 0) {
        why.setString("The member uses PKWARE strong encryption, which cannot be decrypted");
    } else if (localHeader.method == kMethodAes && m_encryptionKind != kEncryptionWinZipAes) {
        why.setString("The member is marked WinZip AES (method 99) but has no AES extra field");
    } else if (m_encryptionKind == kEncryptionWinZipAes && method == kUnknownMethod) {
        // Must be caught before the general method test, which would report the placeholder as
        // compression method 65535.
        why.setString("The member's WinZip AES extra field is too short to name its method");
    } else if (!isDecodableMethod(method)) {
        why.append("Compression method ");
        why.appendInt(method);
        why.append(" (");
        why.append(methodName(method));
        why.append(") is not supported");
    } else {
        return true;
    }
    log.logError(why.getString());
    log.logData("filename", name.getString());
    return false;
}

bool ZipWalkEntry::refuseUnusable(LogBase& log) const
{
    if (isDataUsable()) return false;
    log.logError(getDataProblem());
    log.logData("filename", name.getString());
    return true;
}

bool ZipWalkEntry::initDataSource(MemoryData& archive, MemDataObjSource& source, LogBase& log) const
{
    if (refuseUnusable(log)) return false;
    source.initSource(&archive, m_dataOffset, m_compressedSize);
    return true;
}

bool ZipWalkEntry::readRawData(MemoryData& archive, DataBuffer& out, LogBase& log) const
{
    // Cleared before the first check, so a refused read leaves no bytes of an earlier member
    // behind.
    out.clear();
    if (refuseUnusable(log)) return false;
    // An empty member succeeds without asking the archive for a range of zero bytes.
    if (m_compressedSize == 0) return true;
    const u8* p = archive.getMemData(m_dataOffset, m_compressedSize);
    if (p == nullptr || !out.append(p, m_compressedSize)) {
        log.logError("Failed to read the member's data from the archive");
        log.logData("filename", name.getString());
        log.logDataLong("filePosition", s32(m_dataOffset));
        out.clear();
        return false;
    }
    return true;
}

} // namespace varnock
