// Extraction of one entry into a file beneath a target directory.
//
// Names come from the archive, so they are outside input: every name is checked (no absolute
// name, drive prefix, ".." component or NUL byte) and resolved beneath the target, and every
// directory and file is made through BeneathDirectory, which never follows a symbolic link that
// an earlier entry or anyone else put into the tree. A file is staged under a temporary name and
// takes its name only once its content was written whole and checked, so a failed entry (a
// wrong password, a CRC or size mismatch, a full disk) leaves what the name held before.
//
// Symbolic-link members are written as regular files holding the link's text: the library makes
// no links.

#include <varnock/zip/ClsZipEntry2.h>

#include <varnock/foundation/DirectoryPath.h>
#include <varnock/foundation/FileHandle.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/LogContextExitor.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/MemoryDataPool.h>
#include <varnock/foundation/OutputFile.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/platform/BeneathDirectory.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipMemberDecoder.h>

#include <cstring>

namespace varnock {

using namespace zipformat;

namespace {

constexpr u32 kRegularFileMode = 0666;
constexpr u32 kPermissionBits = 0777;
constexpr u32 kWriteBits = 0222;
constexpr u32 kUnixTypeMask = 0170000;
constexpr u32 kUnixRegularFile = 0100000;
constexpr size_t kCopyChunk = 64 * 1024;

std::string joinComponents(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& p : parts) {
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    return joined;
}

void logSystemText(LogBase& log, const char* prefix)
{
    std::string text = prefix;
    text += lastErrorText(getLastError());
    log.logError(text.c_str());
}

// Why a BeneathDirectory step failed, with the name it failed for.
void logBeneathFailure(LogBase& log, BeneathStatus status, const std::vector<std::string>& parts)
{
    log.logError(beneathStatusText(status));
    if (status == BeneathStatus::SystemError) logSystemText(log, "System error: ");
    log.logData("filename", joinComponents(parts).c_str());
}

void consume(ProgressMonitor* progress, u32 n)
{
    if (progress == nullptr) return;
    bool abort = false;
    progress->consumeProgress(n, &abort);
}

// The permission bits a mapped member's file gets: its Unix mode bits when it was made on Unix
// as a regular file, else those of any new file; without write permission when its DOS
// read-only attribute is set. Set-id and sticky bits are never kept; the umask applies.
u32 memberFileMode(const ZipWalkEntry& member)
{
    u32 mode = kRegularFileMode;
    const u32 unixMode = member.getUnixMode();
    if (member.hasUnixMode() && (unixMode & kUnixTypeMask) == kUnixRegularFile)
        mode = unixMode & kPermissionBits;
    if (member.hasCentralRecord() &&
        (member.centralRecord.externalAttributes & kAttributeReadOnly) != 0)
        mode &= ~kWriteBits;
    return mode;
}

// A directory name that stands for the target itself ("./", as archives of "." made by some
// tools begin): every component empty or ".".
bool namesTargetItself(const StringBuffer& name)
{
    const char* p = name.getString();
    for (u32 i = 0; i < name.getSize(); ++i) {
        const char c = p[i];
        if (c != '.' && c != '/' && c != '\\') return false;
        if (c == '.' && i + 1 < name.getSize() && p[i + 1] == '.') return false;
    }
    return name.getSize() > 0;
}

// Creates the pending file for the components; false with "Failed to open file for write" and
// the reason logged.
bool createTarget(BeneathDirectory& target, const std::vector<std::string>& parts, u32 mode,
                  BeneathFile& file, LogBase& log, std::vector<size_t>* made = nullptr)
{
    const BeneathStatus s = target.createFile(parts, mode, file, made);
    if (s == BeneathStatus::Ok) return true;
    log.logError("Failed to open file for write");
    logBeneathFailure(log, s, parts);
    return false;
}

// Discards a file that could not be put under its name, saying whether anything of it is left.
bool discardUncommitted(BeneathFile& file, LogBase& log)
{
    const std::string temp = file.tempName();
    if (file.discard()) {
        log.logError("The file was not created; what its name held before is unchanged");
    } else {
        log.logError("The incomplete file could not be removed and is left under its "
                     "temporary name");
        log.logData("tempName", temp.c_str());
    }
    return false;
}

// Gives a fully written file its time; a failure discards the file.
bool applyTime(BeneathFile& file, const FILETIME* time, const std::vector<std::string>& parts,
               LogBase& log)
{
    if (time == nullptr || file.setTimes(time, time)) return true;
    log.logError("Failed to set file time");
    logSystemText(log, "SetFileTime: ");
    log.logData("filename", joinComponents(parts).c_str());
    return discardUncommitted(file, log);
}

// Puts a fully written file under its name; a failure discards the file.
bool putUnderName(BeneathFile& file, const std::vector<std::string>& parts, LogBase& log)
{
    const BeneathStatus s = file.commit();
    if (s == BeneathStatus::Ok) return true;
    log.logError("Failed to put the extracted file under its name");
    logBeneathFailure(log, s, parts);
    return discardUncommitted(file, log);
}

// Abandons a file whose content failed, saying whether anything of it is left.
void abandonTarget(BeneathFile& file, LogBase& log)
{
    const std::string temp = file.tempName();
    if (file.discard()) {
        log.logError("The partly written file was removed; what its name held before is "
                     "unchanged");
    } else {
        log.logError("The partly written file could not be removed and is left under its "
                     "temporary name");
        log.logData("tempName", temp.c_str());
    }
}

// Copies the whole file at sourcePath into file.
bool copyFileInto(const char* sourcePath, BeneathFile& file, LogBase& log)
{
    ScopedFileHandle source(FileSys::openFileForRead(sourcePath, &log));
    if (!source.isOpen()) return false;
    std::vector<u8> buffer(kCopyChunk);
    for (;;) {
        size_t got = 0;
        const bool read = posixReadFully(source.fd(), buffer.data(), buffer.size(), &got);
        if (got > 0 && !file.write(buffer.data(), got)) {
            logSystemText(log, "CopyFile: ");
            return false;
        }
        if (!read) {
            logSystemText(log, "CopyFile: ");
            return false;
        }
        if (got < buffer.size()) return true;
    }
}

} // namespace

// ---- Names

bool ClsZipEntry2::getTargetComponents(bool discardPaths, std::vector<std::string>& out,
                                       LogBase& log) const
{
    out.clear();
    StringBuffer name;
    getFileNameUtf8(name);
    if (name.getSize() == 0) {
        log.logError("The entry has no name to extract it under");
        return false;
    }
    // The name as held, not as copied: a copy ends at the first NUL byte and would hide it.
    const StringBuffer* held = m_name ? m_name.get() : (m_walkEntry ? &m_walkEntry->name : nullptr);
    if (held != nullptr && std::memchr(held->getString(), 0, held->getSize()) != nullptr) {
        log.logError("Refused name: it holds a NUL byte");
        log.logData("name", name.getString());
        return false;
    }
    StringBuffer cleaned;
    if (!FileSys::resolveBeneath("", name.getString(), cleaned, log)) return false;
    if (BeneathDirectory::splitName(cleaned.getString(), cleaned.getSize(), out) !=
        BeneathStatus::Ok) {
        log.logError("Refused name: it cannot be made into a path");
        log.logData("name", name.getString());
        return false;
    }
    if (discardPaths) out.erase(out.begin(), out.end() - 1);
    return true;
}

bool ClsZipEntry2::isNewerThanTarget(BeneathDirectory& target, bool discardPaths) const
{
    std::vector<std::string> parts;
    LogNull quiet;
    if (!getTargetComponents(discardPaths, parts, quiet)) return true;
    BeneathEntryInfo info;
    if (target.inspect(parts, &info) != BeneathStatus::Ok) return true;
    if (info.kind != BeneathEntryInfo::Kind::RegularFile &&
        info.kind != BeneathEntryInfo::Kind::Directory)
        return true;
    FILETIME mine{};
    getFileTime(&mine);
    return fileTimeToU64(info.lastWriteTime) < fileTimeToU64(mine);
}

// ---- The archive's unzip road

bool ClsZipEntry2::unzip(BeneathDirectory& target, bool discardPaths, LogBase& log,
                         ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool)
{
    check();
    switch (m_entryType) {
    case kFile:
        return writeFileEntry(target, discardPaths, log, progress, true);
    case kData:
        return writeDataEntry(target, discardPaths, log, progress, true);
    case kMapped:
        return unzipMapped(target, discardPaths, log, progress, tempDir, pool);
    default:
        log.logError("The entry is empty: it holds no data");
        return false;
    }
}

bool ClsZipEntry2::unzipMapped(BeneathDirectory& target, bool discardPaths, LogBase& log,
                               ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool)
{
    check();
    if (m_entryType != kMapped || !m_walkEntry) {
        log.logError("Not a mapped Zip entry!");
        return false;
    }
    if (pool == nullptr) {
        log.logError("Internal error: missing memory data pool");
        return false;
    }
    return writeMappedEntry(target, discardPaths, log, progress, tempDir, pool, true);
}

bool ClsZipEntry2::writeFileEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                                  ProgressMonitor* progress, bool fullTexts)
{
    if (!m_name || m_name->getSize() == 0) {
        log.logError("File entry is missing filename for inflate.");
        return false;
    }
    if (!m_fileSource) {
        log.logError(fullTexts ? "Full filename missing for inflate." : "Filename is missing");
        return false;
    }
    std::vector<std::string> parts;
    if (!getTargetComponents(discardPaths, parts, log)) return false;
    const char* sourcePath = m_fileSource->path.getString();
    const u32 size = getUncompressedLength();
    if (isDirectory()) {
        const BeneathStatus s = discardPaths ? BeneathStatus::Ok : target.makeDirectories(parts);
        if (s != BeneathStatus::Ok) logBeneathFailure(log, s, parts);
        return s == BeneathStatus::Ok;
    }
    BeneathFile file;
    PosixFileStat st;
    const u32 mode =
        posixStatPath(sourcePath, &st) ? (st.mode & kPermissionBits) : kRegularFileMode;
    if (!createTarget(target, parts, mode, file, log)) {
        consume(progress, size);
        return false;
    }
    if (!copyFileInto(sourcePath, file, log)) {
        log.logError("Failed to copy file");
        log.logData("copy_from", sourcePath);
        log.logData("copy_to", joinComponents(parts).c_str());
        abandonTarget(file, log);
        return false;
    }
    if (!putUnderName(file, parts, log)) return false;
    consume(progress, size);
    return true;
}

bool ClsZipEntry2::writeDataEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                                  ProgressMonitor* progress, bool fullTexts)
{
    if (!m_name || m_name->getSize() == 0) {
        log.logError("Data entry is missing filename for inflate.");
        return false;
    }
    if (!m_altData) {
        log.logError(fullTexts ? "Data object missing for inflate"
                               : "Missing data object for extract");
        return false;
    }
    std::vector<std::string> parts;
    if (!getTargetComponents(discardPaths, parts, log)) return false;
    const u32 size = m_altData->getDataSize();
    BeneathFile file;
    bool ok = createTarget(target, parts, kRegularFileMode, file, log);
    if (ok && size > 0 && !file.write(m_altData->getData(), size)) {
        logSystemText(log, "Write failed: ");
        log.logData("filename", joinComponents(parts).c_str());
        abandonTarget(file, log);
        ok = false;
    }
    ok = ok && putUnderName(file, parts, log);
    consume(progress, size);
    return ok;
}

bool ClsZipEntry2::writeMappedEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                                    ProgressMonitor* progress, const char* tempDir,
                                    MemoryDataPool* pool, bool fullRestore)
{
    Staged staged;
    return stageMappedEntry(target, discardPaths, log, progress, tempDir, pool, fullRestore,
                            staged) &&
           commitStaged(staged, log);
}

bool ClsZipEntry2::stageMappedEntry(BeneathDirectory& target, bool discardPaths, LogBase& log,
                                    ProgressMonitor* progress, const char* tempDir,
                                    MemoryDataPool* pool, bool fullRestore, Staged& staged)
{
    BeneathFile& file = staged.file;
    std::vector<std::string>& parts = staged.parts;
    if (!m_owner) {
        log.logError("Internal error: Zip object missing for extract");
        return false;
    }
    MemoryData* archive = getArchiveData(pool, log);
    if (archive == nullptr) {
        log.logError("Failed to access Zip contents for inflate");
        return false;
    }
    const ZipWalkEntry& member = *m_walkEntry;
    StringBuffer present;
    getFileNameUtf8(present);
    if (isDirectory() && (discardPaths || namesTargetItself(present))) return true;
    if (!getTargetComponents(discardPaths, parts, log)) return false;
    if (isDirectory()) {
        const BeneathStatus s = target.makeDirectories(parts);
        if (s == BeneathStatus::Ok) return true;
        log.logError("Dir cannot be created.");
        logBeneathFailure(log, s, parts);
        return false;
    }

    const u32 mode = fullRestore ? memberFileMode(member) : kRegularFileMode;
    if (!createTarget(target, parts, mode, file, log, &staged.madeDirectories)) {
        consume(progress, member.getUncompressedSize());
        return false;
    }
    OutputFile output(file.handle());
    if (!ZipMemberDecoder::decode(member, *archive, getSourcePassword(), tempDir, output, progress,
                                  log)) {
        log.logError("Unzip failed");
        abandonTarget(file, log);
        return false;
    }
    FILETIME time{};
    if (fullRestore) getFileTime(&time);
    return applyTime(file, fullRestore ? &time : nullptr, parts, log);
}

bool ClsZipEntry2::stageUnzip(BeneathDirectory& target, bool discardPaths, LogBase& log,
                              ProgressMonitor* progress, const char* tempDir, MemoryDataPool* pool,
                              Staged& staged)
{
    check();
    if (m_entryType != kMapped || !m_walkEntry) {
        log.logError("Not a mapped Zip entry!");
        return false;
    }
    if (pool == nullptr) {
        log.logError("Internal error: missing memory data pool");
        return false;
    }
    return stageMappedEntry(target, discardPaths, log, progress, tempDir, pool, true, staged);
}

bool ClsZipEntry2::commitStaged(Staged& staged, LogBase& log)
{
    return !staged.file.isOpen() || putUnderName(staged.file, staged.parts, log);
}

// ---- The entry's own Extract and ExtractInto

bool ClsZipEntry2::extractFile(BeneathDirectory& target, bool discardPaths, LogBase& log)
{
    check();
    return writeFileEntry(target, discardPaths, log, nullptr, false);
}

bool ClsZipEntry2::extractData(BeneathDirectory& target, bool discardPaths, LogBase& log)
{
    check();
    return writeDataEntry(target, discardPaths, log, nullptr, false);
}

bool ClsZipEntry2::extractMapped(BeneathDirectory& target, bool discardPaths, LogBase& log)
{
    check();
    if (!m_walkEntry) {
        log.logError("Internal error: Object is missing for extracting mapped entry");
        return false;
    }
    MemoryDataPool pool;
    const char* tempDir = m_owner ? m_owner->getTempDir().getString() : nullptr;
    return writeMappedEntry(target, discardPaths, log, nullptr, tempDir, &pool, false);
}

bool ClsZipEntry2::extractInContext(const char* utf8Dir, const char* contextName, bool discardPaths)
{
    check();
    LogBase* ownerLog = m_owner ? m_owner->getLog() : nullptr;
    LogNull quiet;
    LogBase& log = ownerLog ? *ownerLog : quiet;
    LogContextExitor context(&log, contextName);
    const char* dir = (utf8Dir && *utf8Dir) ? utf8Dir : ".";
    BeneathDirectory target;
    if (!createDirectoryPath(dir, &log) || !target.open(dir)) {
        log.logError("Cannot create or open the directory to extract into");
        logSystemText(log, "System error: ");
        log.logData("directory", dir);
        return false;
    }
    switch (m_entryType) {
    case kFile:
        return extractFile(target, discardPaths, log);
    case kData:
        return extractData(target, discardPaths, log);
    case kMapped:
        return extractMapped(target, discardPaths, log);
    default:
        return true;
    }
}

bool ClsZipEntry2::extract(const char* utf8Dir, const char* contextName)
{
    return extractInContext(utf8Dir, contextName ? contextName : "Extract", false);
}

bool ClsZipEntry2::extractInto(const char* utf8Dir)
{
    return extractInContext(utf8Dir, "ExtractInto", true);
}

} // namespace varnock
