#include <varnock/zip/AltData.h>

#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipPipeline.h>
#include <varnock/zip/ZipRecordOutput.h>

#include <memory>
#include <string>

namespace varnock {

using namespace zipformat;

AltData::AltData() = default;

AltData::~AltData() = default;

bool AltData::setData(const u8* data, u32 len)
{
    if (data == nullptr || len == 0) {
        m_data.clearAndFree();
    } else {
        DataBuffer copy;
        if (!copy.append(data, len)) return false;
        m_data.takeBuffer(copy);
    }
    m_modified = 1;
    return true;
}

bool AltData::appendData(const u8* data, u32 len)
{
    if (data == nullptr || len == 0) return true;
    if (len > kMax32 - m_data.getSize()) return false;
    if (!m_data.append(data, len)) return false;
    m_modified = 1;
    return true;
}

bool AltData::appendTo(DataBuffer& out) const
{
    return m_data.getSize() == 0 || out.append(m_data.getData2(), m_data.getSize());
}

bool AltData::inflateFrom(const u8* compressed, u32 len, LogBase* log)
{
    if (compressed == nullptr || len == 0) return true;
    // Room up front: the held size when there is one, else a guess from the input that a lying
    // stream cannot turn into a large allocation.
    constexpr u64 kGuessLimit = 100000000;
    const u64 guess = m_data.getSize() ? u64(m_data.getSize()) + 1000 : u64(len) * 3;
    DataBuffer out;
    out.ensureCapacity(u32(guess < kGuessLimit ? guess : kGuessLimit));
    OutputDataBuffer output(out);
    ZipPipeline p;
    p.setLevel(int(m_level));
    p.setSourceMemory(compressed, len);
    p.setInflate(true);
    p.setOutput(&output);
    u32 crc = 0;
    if (!p.run(&crc, log)) {
        if (log) log->logError("Failed to inflate data");
        return false;
    }
    m_data.takeBuffer(out);
    m_compressedSize = len;
    return true;
}

void AltData::setMethodAndLevel(u32 method, u32 level)
{
    if (method == m_method && level == m_level) return;
    m_method = method;
    m_level = level;
    m_modified = 1;
}

void AltData::getDosDateTime(u16* dosDate, u16* dosTime)
{
    if (!m_hasDosTime) setNowAsFileTime(nullptr);
    if (dosDate) *dosDate = m_dosDate;
    if (dosTime) *dosTime = m_dosTime;
}

void AltData::setNowAsFileTime(FILETIME* out)
{
    SYSTEMTIME now{};
    getLocalTime(&now);
    if (out != nullptr && !systemTimeToFileTime(&now, out)) *out = FILETIME{};
    if (m_hasDosTime) return;
    systemTimeToDosDateTime(now, &m_dosDate, &m_dosTime);
    m_hasDosTime = true;
}

void AltData::getFileTime(FILETIME* utc)
{
    u16 date = 0, time = 0;
    getDosDateTime(&date, &time);
    SYSTEMTIME local{};
    SYSTEMTIME st{};
    if (!dosDateTimeToSystemTime(date, time, &local) || !localTimeToSystemTime(&local, &st) ||
        !systemTimeToFileTime(&st, utc))
        getSystemTimeAsFileTime(utc);
}

bool AltData::writeLocalEntry(Output* out, u32* position, const char* utf8Name, u16 method,
                              int level, ProgressMonitor* pm, LogBase* logOrNull,
                              const ZipCryptParams* params, int codePage)
{
    LogNull discard;
    LogBase& log = logOrNull ? *logOrNull : discard;
    m_written = false;
    if (out == nullptr || position == nullptr) return false;
    const ZipCryptParams none;
    const ZipCryptParams& crypt = params ? *params : none;
    const u32 size = m_data.getSize();
    const bool aes = crypt.encryption == kEncryptionWinZipAes;
    const bool own = crypt.encryption != kEncryptionNone && !aes;
    // Under any encryption the entry is deflated at level 6; otherwise stored or deflated.
    if (crypt.encryption != kEncryptionNone) {
        method = kMethodDeflated;
        level = 6;
    } else if (method != kMethodStored) {
        method = kMethodDeflated;
    }
    if (utf8Name == nullptr || *utf8Name == '\0') {
        log.logError("The entry has no name to write");
        if (pm) {
            bool abort = false;
            pm->consumeProgress(size, &abort);
        }
        return false;
    }
    const bool traditional = crypt.passwordProtect != 0 && crypt.encryption == 0 && size != 0;
    if ((aes || own || traditional) && crypt.password.getSize() == 0) {
        log.logError("A password must be set to encrypt the entry");
        return false;
    }
    DataBuffer name;
    bool utf8 = false;
    if (!encodeName(StringBuffer(utf8Name), codePage, name, &utf8)) {
        log.logError("The entry name is longer than 65,535 bytes");
        return false;
    }

    ZipLocalHeader h;
    h.signature = kLocalHeaderSignature;
    h.versionNeeded = kVersionDeflated;
    h.flags = u16(((aes || traditional) ? kFlagEncrypted : 0) | (utf8 ? kFlagUtf8 : 0));
    h.method = aes ? kMethodAes : size == 0 ? kMethodStored : method;
    getDosDateTime(&h.modDate, &h.modTime);
    h.compressedSize = size;
    h.uncompressedSize = size;
    h.nameLength = u16(name.getSize());
    const bool ownRecord = own && size != 0;
    h.extraLength = aes ? u16(kAesFieldSize) : ownRecord ? u16(kOwnRecordSize) : 0;
    m_crc = 0;
    m_internalAttributes = 0;
    m_localHeaderOffset = *position;

    ZipRecordOutput record(*out, *position, &log);
    const u32 headerPosition = record.position();
    if (!record.writeLocalHeader(h) || !record.write(name.getData2(), name.getSize())) return false;
    u32 ownRecordPosition = 0;
    if (aes) {
        u8 field[kAesFieldSize];
        writeAesField(field, crypt.encryptKeyLength, size != 0 ? kMethodDeflated : kMethodStored);
        if (!record.write(field, sizeof field)) return false;
    } else if (ownRecord && !record.reserveOwnRecord(&ownRecordPosition)) {
        return false;
    }
    setMethodAndLevel(method, u32(level));

    u32 crc = 0;
    u32 compressed = 0;
    if (size != 0 || aes) {
        const u32 dataStart = record.position();
        ZipPipeline p;
        p.copyFrom(crypt);
        if (!traditional) p.passwordProtect = 0;
        p.setLevel(level);
        p.setProgressMonitor(pm);
        p.setOutput(out);
        p.setSourceMemory(m_data.getData2(), size);
        p.setDeflate(method != kMethodStored);
        const bool ran = p.run(&crc, &log);
        const u32 written = record.position() - dataStart;
        // What reached the output counts for the offsets that follow, even when the run failed.
        if (!record.account(written)) return false;
        if (!ran) {
            log.logError("Failed to compress or encrypt the entry's data");
            return false;
        }
        if (written != p.getCompressedSize() || (!own && p.getUncompressedSize() != size)) {
            log.logError("The entry's data was not written whole");
            return false;
        }
        compressed = written;
        if (aes) crc = 0;
        h.crc32 = crc;
        h.compressedSize = compressed;
        // Under the own ciphers the local header describes the cipher layer, as other tools
        // read it; the central record keeps the content's size.
        if (own) h.uncompressedSize = p.getUncompressedSize();
        if (!record.rewriteLocalHeader(headerPosition, h) ||
            (ownRecord &&
             !record.rewriteOwnRecord(ownRecordPosition, crypt.encryption, crypt.encryptKeyLength)))
            return false;
    } else {
        h.compressedSize = 0;
    }
    m_crc = crc;
    m_compressedSize = h.compressedSize;
    m_writtenFlags = h.flags;
    m_writtenMethod = h.method;
    m_modified = 0;
    m_written = true;
    return true;
}

bool AltData::writeCentralEntry(Output* out, u32* position, const char* utf8Name,
                                const char* comment, const ZipCryptParams* params, LogBase* log,
                                int codePage)
{
    if (out == nullptr) {
        if (log) log->logError("Failed to write AltData dir entry (1)");
        return false;
    }
    if (utf8Name == nullptr) {
        if (log) log->logError("Failed to write AltData dir entry (2)");
        return false;
    }
    if (position == nullptr) {
        if (log) log->logError("Failed to write AltData dir entry (3)");
        return false;
    }
    if (!m_written) {
        if (log) log->logError("The entry's local record was not written");
        return false;
    }
    const u32 commentLength = comment ? u32(std::char_traits<char>::length(comment)) : 0;
    if (commentLength > kMaxFieldLength) {
        if (log) log->logError("The entry comment is longer than 65,535 bytes");
        return false;
    }
    DataBuffer name;
    bool utf8 = false;
    if (!encodeName(StringBuffer(utf8Name), codePage, name, &utf8)) {
        if (log) log->logError("The entry name is longer than 65,535 bytes");
        return false;
    }
    const bool aes = params != nullptr && params->encryption == kEncryptionWinZipAes;

    ZipCentralRecord c;
    c.signature = kCentralHeaderSignature;
    c.versionNeeded = kVersionDeflated;
    c.flags = m_writtenFlags;
    c.method = m_writtenMethod;
    getDosDateTime(&c.modDate, &c.modTime);
    c.crc32 = aes ? 0 : m_crc;
    c.compressedSize = m_compressedSize;
    c.uncompressedSize = m_data.getSize();
    c.nameLength = u16(name.getSize());
    c.extraLength = aes ? u16(kAesFieldSize) : 0;
    c.commentLength = u16(commentLength);
    c.internalAttributes = m_internalAttributes;
    c.setMaker(utf8, false, FILE_ATTR_NORMAL);
    c.localHeaderOffset = m_localHeaderOffset;

    ZipRecordOutput record(*out, *position, log);
    u8 field[kAesFieldSize];
    if (aes)
        writeAesField(field, params->encryptKeyLength,
                      m_data.getSize() != 0 ? kMethodDeflated : kMethodStored);
    return record.writeCentralEntry(c, name, aes ? field : nullptr, comment, commentLength);
}

bool AltData::writeToFile(bool discardPath, const char* utf8Path, LogBase* log, ProgressMonitor* pm)
{
    bool ok = false;
    if (utf8Path == nullptr || *utf8Path == '\0') {
        if (log) log->logError("No file name to write the data to");
    } else {
        StringBuffer path(utf8Path);
        if (discardPath) path.stripDirectory();
        std::unique_ptr<OutputFile> file(OutputFile::createOutputFile(path.getString(), log));
        if (file) {
            const u32 n = m_data.getSize();
            const u32 written = n ? file->write(m_data.getData2(), 1, n) : 0;
            ok = written == n;
            if (!ok && log) {
                log->logError("Failed to write data to file");
                log->logData("filename", path.getString());
                log->logData("data_size", std::to_string(n).c_str());
                log->logData("bytes_written", std::to_string(written).c_str());
            }
        }
    }
    if (pm) {
        bool abort = false;
        pm->consumeProgress(m_data.getSize(), &abort);
    }
    return ok;
}

} // namespace varnock
