#include <varnock/zip/ClsZipEntry2.h>

#include <varnock/foundation/CorruptObjectTrap.h>
#include <varnock/foundation/DateParser.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/NoThrow.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipSourceArchive.h>

#include <atomic>

namespace varnock {

using namespace zipformat;

namespace {

std::atomic<u32> g_nextEntryId{1};

void toFormatSeparators(StringBuffer& name)
{
    name.replaceChar('\\', '/');
}

void currentFileTime(FILETIME* out)
{
    getSystemTimeAsFileTime(out);
}

// A DOS date and time, read as local time, as UTC; false when they name no real date.
bool dosTimeToUtc(u16 dosDate, u16 dosTime, FILETIME* out)
{
    SYSTEMTIME local{};
    SYSTEMTIME utc{};
    return dosDateTimeToSystemTime(dosDate, dosTime, &local) &&
           localTimeToSystemTime(&local, &utc) && systemTimeToFileTime(&utc, out);
}

} // namespace

ClsZipEntry2::ClsZipEntry2() : m_entryId(g_nextEntryId.fetch_add(1)) {}

ClsZipEntry2::~ClsZipEntry2()
{
    clear();
    m_checkByte = 0;
}

void ClsZipEntry2::check() const
{
    if (m_checkByte != kCheckByte) corruptObjectTrap("ClsZipEntry2");
}

// ---- Making entries

std::unique_ptr<ClsZipEntry2> ClsZipEntry2::newFileEntry(ClsZip2* owner, const char* utf8Name,
                                                         const char* utf8Path)
{
    auto e = std::make_unique<ClsZipEntry2>();
    e->m_owner = owner;
    e->m_entryType = kFile;
    e->m_name = std::make_unique<StringBuffer>(utf8Name ? utf8Name : "");
    toFormatSeparators(*e->m_name);
    e->m_fileSource = std::make_unique<ZipFileSource>();
    e->m_fileSource->path.setString(utf8Path ? utf8Path : "");
    return e;
}

std::unique_ptr<ClsZipEntry2> ClsZipEntry2::newDataEntry(ClsZip2* owner, const char* utf8Name,
                                                         const u8* data, u32 size)
{
    auto e = std::make_unique<ClsZipEntry2>();
    e->m_owner = owner;
    e->m_entryType = kData;
    e->m_name = std::make_unique<StringBuffer>(utf8Name ? utf8Name : "");
    toFormatSeparators(*e->m_name);
    e->m_altData = std::make_unique<AltData>();
    if (!e->m_altData->setData(data, size)) return nullptr;
    e->m_flags |= kWritten;
    return e;
}

std::unique_ptr<ClsZipEntry2> ClsZipEntry2::newCompressedDataEntry(ClsZip2* owner,
                                                                   const char* utf8Name,
                                                                   const u8* deflatedData, u32 size,
                                                                   LogBase& log)
{
    auto e = newDataEntry(owner, utf8Name, nullptr, 0);
    if (e && !e->m_altData->inflateFrom(deflatedData, size, &log)) return nullptr;
    return e;
}

std::unique_ptr<ClsZipEntry2> ClsZipEntry2::newMappedEntry(ClsZip2* owner,
                                                           std::unique_ptr<ZipWalkEntry> walkEntry)
{
    auto e = std::make_unique<ClsZipEntry2>();
    if (!walkEntry) return e;
    e->m_owner = owner;
    e->m_entryType = kMapped;
    if (walkEntry->isDirectory()) e->m_flags |= kDirectory;
    if (walkEntry->comment) e->m_comment = std::make_unique<StringBuffer>(*walkEntry->comment);
    const u16 method = walkEntry->hasLocalHeader() ? walkEntry->localHeader.method
                                                   : walkEntry->centralRecord.method;
    e->m_compressionMethod = u8(method & 0xFF);
    e->m_walkEntry = std::move(walkEntry);
    return e;
}

std::unique_ptr<ClsZipEntry2>
ClsZipEntry2::newForeignMappedEntry(ClsZip2* owner, std::unique_ptr<ZipWalkEntry> walkEntry,
                                    std::shared_ptr<const ZipSourceArchive> source)
{
    if (!walkEntry || !source) return nullptr;
    auto e = newMappedEntry(owner, std::move(walkEntry));
    e->m_sourceArchive = std::move(source);
    return e;
}

MemoryData* ClsZipEntry2::getArchiveData(MemoryDataPool* pool, LogBase& log) const
{
    check();
    if (m_sourceArchive) return m_sourceArchive->open(pool, log);
    if (!m_owner) {
        log.logError("The entry belongs to no archive");
        return nullptr;
    }
    return m_owner->getArchiveData(pool, log);
}

const StringBuffer& ClsZipEntry2::getSourcePassword() const
{
    check();
    static const StringBuffer kNoPassword;
    if (m_sourceArchive || !m_owner) return kNoPassword;
    return m_owner->getSourcePassword();
}

void ClsZipEntry2::addRef()
{
    check();
    ++m_refCount;
}

void ClsZipEntry2::release()
{
    check();
    if (m_refCount > 0) --m_refCount;
}

// ---- Properties

u8 ClsZipEntry2::getEntryType() const
{
    check();
    return m_entryType;
}

ClsZip2* ClsZipEntry2::getOwner() const
{
    check();
    return m_owner;
}

bool ClsZipEntry2::isDirectory() const
{
    check();
    return (m_flags & kDirectory) != 0;
}

void ClsZipEntry2::getFileNameUtf8(StringBuffer& out) const
{
    check();
    out.clear();
    if (m_name)
        out.setStringSb(*m_name);
    else if (m_walkEntry)
        out.setStringSb(m_walkEntry->name);
}

void ClsZipEntry2::getFileName(StringBuffer& out) const
{
    getFileNameUtf8(out);
    out.replaceChar('/', '\\');
}

bool ClsZipEntry2::setFileName(const char* utf8Name)
{
    check();
    auto name = std::make_unique<StringBuffer>(utf8Name ? utf8Name : "");
    toFormatSeparators(*name);
    m_name = std::move(name);
    return true;
}

void ClsZipEntry2::getComment(StringBuffer& out) const
{
    check();
    out.clear();
    if (m_comment) out.setStringSb(*m_comment);
}

bool ClsZipEntry2::setComment(const char* utf8Text)
{
    check();
    m_comment = std::make_unique<StringBuffer>(utf8Text ? utf8Text : "");
    return true;
}

u8 ClsZipEntry2::getCompressionMethod() const
{
    check();
    return m_compressionMethod;
}

void ClsZipEntry2::setCompressionMethod(int method)
{
    check();
    m_compressionMethod = method == 0 ? 0 : 8;
}

u8 ClsZipEntry2::getCompressionLevel() const
{
    check();
    return m_compressionLevel;
}

void ClsZipEntry2::setCompressionLevel(int level)
{
    check();
    m_compressionLevel = (level == 0 || (level >= 6 && level <= 9)) ? u8(level) : 6;
}

u32 ClsZipEntry2::getUncompressedLength() const
{
    check();
    switch (m_entryType) {
    case kMapped:
        return m_walkEntry ? m_walkEntry->getUncompressedSize() : 0;
    case kFile: {
        if (!m_fileSource) return 0;
        FileInfo info;
        return info.loadFileInfoUtf8(m_fileSource->path.getString(), nullptr) ? info.size : 0;
    }
    case kData:
        return m_altData ? m_altData->getDataSize() : 0;
    default:
        return 0;
    }
}

u32 ClsZipEntry2::getCompressedLength() const
{
    check();
    if (m_entryType == kMapped && m_walkEntry) return m_walkEntry->getCompressedSize();
    if (m_entryType == kData && m_altData) return m_altData->getCompressedSize();
    return 0;
}

void ClsZipEntry2::getFileTime(FILETIME* utc) const
{
    check();
    switch (m_entryType) {
    case kMapped:
        if (m_walkEntry) {
            const bool local = m_walkEntry->hasLocalHeader();
            const ZipWalkEntry& w = *m_walkEntry;
            if (dosTimeToUtc(local ? w.localHeader.modDate : w.centralRecord.modDate,
                             local ? w.localHeader.modTime : w.centralRecord.modTime, utc))
                return;
        }
        break;
    case kFile:
        if (m_fileSource) {
            FileInfo info;
            if (info.loadFileInfoUtf8(m_fileSource->path.getString(), nullptr)) {
                *utc = info.isDirectory ? info.creationTime : info.lastWriteTime;
                return;
            }
        }
        break;
    case kData:
        if (m_altData) {
            m_altData->getFileTime(utc);
            return;
        }
        break;
    default:
        break;
    }
    currentFileTime(utc);
}

// FileDateTime is local time both ways: what setFileDateTime stores is what comes back.
void ClsZipEntry2::getFileDateTime(SYSTEMTIME* out) const
{
    check();
    if (m_entryType == kFile && m_fileSource && m_fileSource->fileDateTime != 0.0) {
        DateParser::oleDateToSystemTime(&m_fileSource->fileDateTime, out);
        return;
    }
    if (m_entryType == kMapped && m_walkEntry && m_walkEntry->getLocalTime(out)) return;
    if (m_entryType == kData && m_altData) {
        u16 date = 0, time = 0;
        m_altData->getDosDateTime(&date, &time);
        if (dosDateTimeToSystemTime(date, time, out)) return;
    }
    FILETIME utc{};
    FILETIME local{};
    getFileTime(&utc);
    if (!fileTimeToLocalFileTime(&utc, &local) || !fileTimeToSystemTime(&local, out))
        getLocalTime(out);
}

void ClsZipEntry2::setFileDateTime(const SYSTEMTIME& localTime)
{
    check();
    if (m_entryType == kMapped && m_walkEntry) {
        u16 date = 0, time = 0;
        systemTimeToDosDateTime(localTime, &date, &time);
        m_walkEntry->localHeader.modDate = date;
        m_walkEntry->localHeader.modTime = time;
        m_walkEntry->centralRecord.modDate = date;
        m_walkEntry->centralRecord.modTime = time;
    } else if (m_entryType == kFile && m_fileSource) {
        m_fileSource->fileDateTime = DateParser::systemTimeToOleDate(&localTime);
    }
}

bool ClsZipEntry2::isNewerThanFile() const
{
    StringBuffer name;
    getFileNameUtf8(name);
    FileInfo info;
    if (name.getSize() == 0 || !info.loadFileInfoUtf8(name.getString(), nullptr)) return true;
    FILETIME mine{};
    getFileTime(&mine);
    return fileTimeToU64(info.lastWriteTime) < fileTimeToU64(mine);
}

// ---- Flags

void ClsZipEntry2::setFlag(u8 flag, bool on)
{
    check();
    m_flags = on ? u8(m_flags | flag) : u8(m_flags & ~flag);
}

bool ClsZipEntry2::isExcluded() const
{
    check();
    return (m_flags & kExcluded) != 0;
}

void ClsZipEntry2::setExcluded(bool on)
{
    setFlag(kExcluded, on);
}

bool ClsZipEntry2::isWritten() const
{
    check();
    return (m_flags & kWritten) != 0;
}

void ClsZipEntry2::setWritten(bool on)
{
    setFlag(kWritten, on);
}

void ClsZipEntry2::setDirectory(bool on)
{
    setFlag(kDirectory, on);
}

// ---- The owner's log

void ClsZipEntry2::renderOwnerLog(StringBuffer& out, bool crlf,
                                  void (ClsBase::*render)(StringBuffer&)) const
{
    check();
    out.clear();
    if (m_owner == nullptr) return;
    (m_owner->*render)(out);
    if (crlf) out.toCRLF();
}

void ClsZipEntry2::getLogText(StringBuffer& out, bool crlf) const
{
    renderOwnerLog(out, crlf, &ClsBase::getTextLog);
}

void ClsZipEntry2::getLogXml(StringBuffer& out, bool crlf) const
{
    renderOwnerLog(out, crlf, &ClsBase::GetXmlLog);
}

void ClsZipEntry2::getLogHtml(StringBuffer& out, bool crlf) const
{
    renderOwnerLog(out, crlf, &ClsBase::GetHtmlLog);
}

bool ClsZipEntry2::saveXmlLog(const char* utf8Path) const
{
    check();
    return m_owner != nullptr && m_owner->SaveXmlLog(utf8Path);
}

// ---- Changing the data

bool ClsZipEntry2::convertToDataEntry()
{
    check();
    DataBuffer content;
    if (!inflateToBuffer(content, nullptr)) return false;
    auto data = std::make_unique<AltData>();
    if (!data->setData(content.getData2(), content.getSize())) return false;
    if (!m_name && m_walkEntry) {
        auto name = std::make_unique<StringBuffer>(m_walkEntry->name);
        toFormatSeparators(*name);
        m_name = std::move(name);
    }
    m_walkEntry.reset();
    m_fileSource.reset();
    m_altData = std::move(data);
    m_entryType = kData;
    m_flags |= kWritten;
    return true;
}

bool ClsZipEntry2::appendData(const DataBuffer& bytes)
{
    check();
    LogBase* log = m_owner ? m_owner->getLog() : nullptr;
    LogContextExitor context(log, "AppendData");
    if (m_entryType != kData && !convertToDataEntry()) return false;
    if (!m_altData) return false;
    if (!m_altData->appendData(bytes.getData2(), bytes.getSize())) {
        if (log) log->logError("The entry's data cannot grow by that much (4 GiB at most)");
        return false;
    }
    return true;
}

bool ClsZipEntry2::replaceData(const DataBuffer& bytes)
{
    check();
    LogBase* log = m_owner ? m_owner->getLog() : nullptr;
    LogContextExitor context(log, "ReplaceData");
    if (m_entryType != kData && !convertToDataEntry()) return false;
    return m_altData && m_altData->setData(bytes.getData2(), bytes.getSize());
}

void ClsZipEntry2::clear()
{
    check();
    m_owner = nullptr;
    m_centralInfo.reset();
    m_comment.reset();
    m_name.reset();
    m_walkEntry.reset();
    m_fileSource.reset();
    m_altData.reset();
    m_sourceArchive.reset();
    m_entryType = kEmpty;
}

// ---- The data objects

ZipWalkEntry* ClsZipEntry2::getWalkEntry() const
{
    check();
    return m_walkEntry.get();
}

ZipFileSource* ClsZipEntry2::getFileSource() const
{
    check();
    return m_fileSource.get();
}

AltData* ClsZipEntry2::getAltData() const
{
    check();
    return m_altData.get();
}

ZipEntryCache* ClsZipEntry2::getCentralInfo() const
{
    check();
    return m_centralInfo.get();
}

void ClsZipEntry2::getCryptParams(ZipCryptParams& out) const
{
    check();
    if (m_owner)
        out.copyFrom(m_owner->getOutputCryptParams());
    else
        out.copyFrom(ZipCryptParams());
}

} // namespace varnock
