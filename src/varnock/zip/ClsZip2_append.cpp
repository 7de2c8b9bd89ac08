// The members of ClsZip2 that put new entries into the entry list: files and directories found
// on disk, data held in memory, and the members of another archive.
//
// Names of files found on disk are made relative before they are stored: a leading '/' goes, and
// so do "." and ".." components, which would make a tool that extracts the archive write outside
// its target. Relative paths and patterns are resolved against AppendFromDir explicitly; the
// process's current directory is never changed, so adding is safe beside other threads.

#include <varnock/zip/ClsZip2.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileInfo.h>
#include <varnock/foundation/FileList.h>
#include <varnock/foundation/FindFile.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/platform/CodePages.h>
#include <varnock/platform/PosixFile.h>
#include <varnock/text/ClsStringArray.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipCallback.h>
#include <varnock/zip/ZipFormat.h>
#include <varnock/zip/ZipSourceArchive.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr const char* kNoSystem = "Internal error: Zip system is missing.";
constexpr const char* kNoFilename = "No filename was provided";

bool hasWildcards(const char* text)
{
    return std::strpbrk(text, "*?") != nullptr;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The components of a path, split at either separator; empty components are dropped.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (isSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The first count components joined with '/': "." is left out and ".." takes back the component
// before it (or nothing, at the start), so the name stays beneath whatever directory an archive
// is extracted into.
std::string relativeName(const std::vector<std::string>& parts, size_t count)
{
    std::vector<const std::string*> kept;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(&parts[i]);
    }
    std::string out;
    for (const std::string* part : kept) {
        if (!out.empty()) out += '/';
        out += *part;
    }
    return out;
}

std::string relativeName(const std::string& path)
{
    const std::vector<std::string> parts = splitPath(path);
    return relativeName(parts, parts.size());
}

std::string lastComponent(const std::string& path)
{
    const std::vector<std::string> parts = splitPath(path);
    return parts.empty() ? std::string() : parts.back();
}

// A drive prefix ("C:\") and the separators after it, which a name must not keep.
std::string withoutDrive(const std::string& name)
{
    if (name.size() < 3 || name[1] != ':' || !isSeparator(name[2])) return name;
    size_t start = 2;
    while (start < name.size() && isSeparator(name[start]))
        ++start;
    return name.substr(start);
}

// A full path as an entry name: the path without its leading separators.
std::string fullPathName(const std::string& full)
{
    return relativeName(withoutDrive(full));
}

// The directory part of a pattern that names it relative to the scanned directory ("a/b/" of
// "a/b/*.txt"); empty for a pattern without one, an absolute one, or one with a drive.
std::string patternPrefixDir(const char* utf8Pattern)
{
    std::string p(utf8Pattern);
    for (char& c : p)
        if (c == '\\') c = '/';
    const size_t lastSep = p.rfind('/');
    if (lastSep == std::string::npos || p[0] == '/' || (p.size() > 1 && p[1] == ':')) return "";
    return p.substr(0, lastSep + 1);
}

struct DirectoryLevel {
    std::string name;
    std::string path;
};

// The entries of the directory levels of a stored name prefix ("a/b/": "a/b", then "a"), each
// with the directory it stands for: fullPath, the directory of the whole prefix, without as many
// trailing components as the level lies above it.
std::vector<DirectoryLevel> directoryLevels(const std::string& prefix, const std::string& fullPath)
{
    const std::vector<std::string> names = splitPath(prefix);
    std::string path = fullPath;
    std::vector<DirectoryLevel> levels;
    for (size_t level = names.size(); level > 0; --level) {
        levels.push_back({relativeName(names, level), path});
        const size_t sep = path.find_last_of('/');
        path = sep == std::string::npos || sep == 0 ? std::string("/") : path.substr(0, sep);
    }
    return levels;
}

// Runs its action when it goes out of scope, also while an exception passes, unless dismissed.
template <class Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ~ScopeExit()
    {
        if (m_armed) m_action();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    void dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

bool statPath(const std::string& path, PosixFileStat* st)
{
    return posixStatPath(path.c_str(), st);
}

} // namespace

// ---- The entry list

ClsZipEntry2* ClsZip2::listMadeEntry(std::unique_ptr<ClsZipEntry2> entry, LogBase& log)
{
    if (!entry) {
        log.logError("Failed to create the entry");
        return nullptr;
    }
    return addEntry(std::move(entry), log);
}

void ClsZip2::unlistEntriesFrom(int index)
{
    if (index < 0) return;
    while (m_entries.size() > size_t(index)) {
        ClsZipEntry2* e = m_entries.back();
        m_entries.pop_back();
        unlist(e);
    }
}

// ---- Paths

void ClsZip2::resolveAppendPath(const char* utf8Path, StringBuffer& out) const
{
    const char* base = m_appendFromDir.getString();
    const bool here = base[0] == '\0' || std::strcmp(base, ".") == 0;
    out.clear();
    if (here || isSeparator(utf8Path[0])) {
        out.setString(utf8Path);
        return;
    }
    out.setString(base);
    if (!isSeparator(out.lastChar())) out.appendChar('/');
    out.append(utf8Path);
}

// ---- Exclusions

void ClsZip2::SetExclusions(ClsStringArray* patterns)
{
    CallFrame frame(*this, "SetExclusions");
    // Emptied first, also for a null array; the new list is built apart and put in place whole, so
    // a call that runs out of memory leaves no exclusions rather than some of them.
    m_exclusions.clear();
    frame.run(false, [&] {
        if (!patterns) return true;
        OwnedPtrArray<XString> list;
        for (int i = 0; i < patterns->get_Count(); ++i) {
            const char* stored = patterns->getStringPtr(i);
            if (!stored) continue;
            StringBuffer text(stored);
            text.replaceChar('\\', '/');
            auto pattern = std::make_unique<XString>();
            pattern->setFromUtf8(text.getString());
            if (!list.append(std::move(pattern))) throw std::bad_alloc();
        }
        m_exclusions = std::move(list);
        return true;
    });
}

ClsStringArray* ClsZip2::GetExclusions()
{
    CallFrame frame(*this, "GetExclusions");
    return frame.run(static_cast<ClsStringArray*>(nullptr), [&] {
        auto out = std::make_unique<ClsStringArray>();
        for (int i = 0; i < m_exclusions.getSize(); ++i)
            if (!out->Append(m_exclusions.elementAt(i)->getUtf8())) throw std::bad_alloc();
        return out.release();
    });
}

void ClsZip2::ExcludeDir(XString& name)
{
    runNoThrowVoid([&] {
        XString trimmed(name);
        trimmed.trim();
        auto dir = std::make_unique<XString>();
        dir->setFromUtf8(lastComponent(trimmed.getUtf8()).c_str());
        if (dir->isEmpty()) return;
        m_excludedDirs.append(std::move(dir));
    });
}

bool ClsZip2::isExcluded(const char* utf8RelativePath) const
{
    for (int i = 0; i < m_exclusions.getSize(); ++i)
        if (wildcardMatch(utf8RelativePath, m_exclusions.elementAt(i)->getUtf8(), false))
            return true;
    return false;
}

// ---- Files

bool ClsZip2::addFileEntry(const char* utf8Path, bool saveExtraPath, ZipCallback* callback,
                           LogBase& log)
{
    StringBuffer resolved;
    resolveAppendPath(utf8Path, resolved);
    FileInfo info;
    if (!info.loadFileInfoUtf8(resolved.getString(), &log)) {
        log.logError("Failed to get file information");
        log.logData("path", utf8Path);
        return false;
    }
    PosixFileStat st;
    if (!posixStatPath(resolved.getString(), &st) || (!st.isRegular && !st.isDirectory)) {
        // Reading a pipe would block the write, and a device has no content to archive.
        log.logError("Not a regular file or a directory");
        log.logData("path", utf8Path);
        return false;
    }
    std::string full;
    if (!posixFullPath(resolved.getString(), full)) {
        log.logError("Failed to get the full path of the file");
        return false;
    }
    // The full path is free of "." and "..", so its last component is the name the file has
    // also where the application wrote "dir/." or "sub/..".
    const std::string eventName = saveExtraPath ? fullPathName(full) : lastComponent(full);
    if (callback) {
        bool exclude = false;
        callback->ToBeAdded(eventName.c_str(), info.size, &exclude);
        if (exclude) return true;
    }
    const std::string name = relativeName(withoutDrive(eventName));
    if (name.empty()) {
        log.logError("The path leaves no name to store in the archive");
        log.logData("path", utf8Path);
        return false;
    }
    if (!listMadeEntry(ClsZipEntry2::newFileEntry(this, name.c_str(), full.c_str()), log))
        return false;
    if (callback) {
        bool abort = false;
        callback->FileAdded(eventName.c_str(), info.size, &abort);
    }
    return true;
}

bool ClsZip2::AppendOneFileOrDir(XString& path, bool saveExtraPath)
{
    CallFrame frame(*this, "AppendOneFileOrDir");
    return frame.run(false, [&] {
        if (!m_system) {
            m_log.logError(kNoSystem);
            return false;
        }
        return addFileEntry(path.getUtf8(), saveExtraPath, nullptr, m_log);
    });
}

bool ClsZip2::AppendFiles(XString& pattern, bool recurse, ZipCallback* callback, int& count)
{
    return AppendFilesEx(pattern, recurse, false, false, true, true, callback, count);
}

bool ClsZip2::AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                            bool includeHidden, bool includeSystem, ZipCallback* callback,
                            int& count)
{
    count = 0;
    // The events run the application's code, which must not carry an exception out of here.
    if (callback) runNoThrowVoid([&] { callback->AddFilesBegin(); });
    const bool ok = appendFilesInFrame(pattern, recurse, saveExtraPath, archiveOnly, includeHidden,
                                       includeSystem, callback, count);
    if (callback) runNoThrowVoid([&] { callback->AddFilesEnd(); });
    return ok;
}

bool ClsZip2::appendFilesInFrame(XString& patternX, bool recurse, bool saveExtraPath,
                                 bool archiveOnly, bool includeHidden, bool includeSystem,
                                 ZipCallback* callback, int& count)
{
    CallFrame frame(*this, "AppendFilesEx");
    return frame.run(false, [&] {
        if (!m_system) {
            m_log.logError(kNoSystem);
            return false;
        }
        // A call that fails adds nothing, even when it fails half-way (out of memory).
        const int before = get_NumEntries();
        ScopeExit rollback([&] {
            unlistEntriesFrom(before);
            count = 0;
        });
        const std::string pattern = patternX.getUtf8();
        if (pattern.empty()) {
            m_log.logError("No file pattern was given");
            return false;
        }
        StringBuffer resolved;
        resolveAppendPath(pattern.c_str(), resolved);

        // A plain path that names a file adds that file.
        PosixFileStat st;
        const bool plainPath =
            !hasWildcards(pattern.c_str()) && statPath(resolved.getString(), &st);
        if (plainPath && !st.isDirectory) {
            if (!addFileEntry(pattern.c_str(), saveExtraPath, callback, m_log)) return false;
            count = get_NumEntries() - before;
            rollback.dismiss();
            return true;
        }

        FileList list;
        list.setArchiveOnly(archiveOnly);
        list.setIncludeHidden(includeHidden);
        list.setIncludeSystem(includeSystem);
        StringBuffer fromDir;
        resolveAppendPath(".", fromDir);
        std::string fromFull;
        m_log.logData("CurrentDir",
                      posixFullPath(fromDir.getString(), fromFull) ? fromFull.c_str() : "");
        m_log.logData("FilePattern", pattern.c_str());
        XString spec;
        spec.setFromUtf8(resolved.getString());
        list.setFromPathPattern(spec);
        list.setRecurse(recurse);

        // A directory named as it is lists its contents under their names below it, at any
        // depth: the directory part of such a pattern ("a/" of "a/b") would put b's files into a.
        const std::string rawPrefix = plainPath ? std::string() : patternPrefixDir(pattern.c_str());
        std::string prefixDir = relativeName(rawPrefix);
        if (!prefixDir.empty()) prefixDir += '/';

        if (m_excludedDirs.getSize() > 0) list.setExcludedDirs(&m_excludedDirs.fillTarget());
        const bool built = list.buildFileList(&m_log);
        list.setExcludedDirs(nullptr);
        if (!built) {
            m_log.logError("Failed to add files, source directory may not exist.");
            return false;
        }
        list.reset();

        // The pattern's directory levels, deepest first, so that an extracting tool meets each
        // directory before what is in it.
        if (!saveExtraPath && !prefixDir.empty()) {
            StringBuffer prefixResolved;
            resolveAppendPath(rawPrefix.c_str(), prefixResolved);
            std::string prefixFull;
            if (!posixFullPath(prefixResolved.getString(), prefixFull)) prefixFull = rawPrefix;
            for (const DirectoryLevel& level : directoryLevels(prefixDir, prefixFull))
                if (!listMadeEntry(
                        ClsZipEntry2::newFileEntry(this, level.name.c_str(), level.path.c_str()),
                        m_log))
                    return false;
        }

        for (; list.hasCurrent(); list.nextFile()) {
            std::string rel = list.getRelativePathUtf8();
            for (char& c : rel)
                if (c == '\\') c = '/';
            if (isExcluded(rel.c_str())) continue;
            const std::string full = list.getFullPathUtf8();
            const std::string name =
                saveExtraPath ? fullPathName(full) : relativeName(prefixDir + rel);
            if (name.empty()) continue;
            const bool directory = list.isDirectory();
            // A pipe, socket or device has no content to archive, and opening a pipe to read it
            // would block the write; a link that leads nowhere has nothing to read either.
            if (!directory && (list.getCurrent()->attributes & FindFile::ATTR_ARCHIVE) == 0) {
                m_log.logData("notARegularFileSkipped", full.c_str());
                continue;
            }
            const u32 size = list.getFileSize();
            if (!directory && callback) {
                bool exclude = false;
                callback->ToBeAdded(full.c_str(), size, &exclude);
                if (exclude) continue;
            }
            if (!listMadeEntry(ClsZipEntry2::newFileEntry(this, name.c_str(), full.c_str()), m_log))
                return false;
            ++count;
            if (!directory && callback) {
                bool abort = false;
                callback->FileAdded(full.c_str(), size, &abort);
                if (abort) {
                    m_log.logInfo("Aborted by the application");
                    break;
                }
            }
        }
        rollback.dismiss();
        return true;
    });
}

bool ClsZip2::AppendMultiple(ClsStringArray* patterns, bool recurse, ZipCallback* callback,
                             int& count)
{
    count = 0;
    if (!patterns) {
        CallFrame frame(*this, "AppendMultiple");
        m_log.logError("NULL argument");
        return false;
    }
    return runNoThrow(false, [&] {
        bool allOk = true;
        for (int i = 0; i < patterns->get_Count(); ++i) {
            const char* stored = patterns->getStringPtr(i);
            if (!stored) continue;
            XString pattern;
            pattern.setFromUtf8(stored);
            int n = 0;
            if (!AppendFiles(pattern, recurse, callback, n)) allOk = false;
            count += n;
        }
        return allOk;
    });
}

// ---- Data in memory

ClsZipEntry2* ClsZip2::addDataEntry(const char* utf8Name, const u8* data, u32 length)
{
    if (!m_system) {
        m_log.logError(kNoSystem);
        return nullptr;
    }
    if (utf8Name[0] == '\0') {
        m_log.logError(kNoFilename);
        return nullptr;
    }
    return listMadeEntry(ClsZipEntry2::newDataEntry(this, utf8Name, data, length), m_log);
}

ClsZipEntry2* ClsZip2::addCompressedEntry(const char* utf8Name, const u8* data, u32 length)
{
    if (!m_system) {
        m_log.logError(kNoSystem);
        return nullptr;
    }
    if (utf8Name[0] == '\0') {
        m_log.logError(kNoFilename);
        return nullptr;
    }
    auto entry = ClsZipEntry2::newCompressedDataEntry(this, utf8Name, data, length, m_log);
    if (!entry) return nullptr;
    return listMadeEntry(std::move(entry), m_log);
}

ClsZipEntry2* ClsZip2::appendDataEntry(const char* contextName, XString& name,
                                       const DataBuffer& bytes)
{
    return appendDataBytes(contextName, name, bytes.getData2(), bytes.getSize());
}

ClsZipEntry2* ClsZip2::appendDataBytes(const char* contextName, XString& name, const u8* data,
                                       u32 length)
{
    CallFrame frame(*this, contextName);
    return frame.run(static_cast<ClsZipEntry2*>(nullptr),
                     [&] { return addDataEntry(name.getUtf8(), data, length); });
}

ClsZipEntry2* ClsZip2::AppendNew(XString& name)
{
    CallFrame frame(*this, "AppendNew");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr),
                     [&] { return addDataEntry(name.getUtf8(), nullptr, 0); });
}

ClsZipEntry2* ClsZip2::InsertNew(XString& name, int /*index*/)
{
    CallFrame frame(*this, "InsertNew");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (name.isEmpty()) {
            m_log.logError("empty filename");
            return nullptr;
        }
        return addDataEntry(name.getUtf8(), nullptr, 0);
    });
}

ClsZipEntry2* ClsZip2::AppendCompressed(XString& name, const u8* data, u32 length)
{
    CallFrame frame(*this, "AppendCompressed");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (data == nullptr) {
            m_log.logError("null parameter");
            return nullptr;
        }
        if (length == 0) {
            m_log.logError("Data length must be > 0");
            return nullptr;
        }
        return addCompressedEntry(name.getUtf8(), data, length);
    });
}

ClsZipEntry2* ClsZip2::AppendBase64(XString& name, XString& text)
{
    CallFrame frame(*this, "AppendBase64");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (name.isEmpty()) {
            m_log.logError(kNoFilename);
            return nullptr;
        }
        const char* encoded = text.getAnsi();
        u32 length = 0;
        std::unique_ptr<u8, decltype(&std::free)> bytes(
            ContentCoding::decodeBase64(encoded, u32(std::strlen(encoded)), &length), &std::free);
        if (!bytes) {
            m_log.logError("Base64 data is invalid");
            return nullptr;
        }
        if (length == 0) {
            m_log.logError("Base64 data size is 0");
            return nullptr;
        }
        ClsZipEntry2* entry = addCompressedEntry(name.getUtf8(), bytes.get(), length);
        // The entry is listed: a line the log cannot take must not turn that into a failure.
        if (entry) runNoThrowVoid([&] { m_log.logInfo("Success"); });
        return entry;
    });
}

ClsZipEntry2* ClsZip2::AppendHex(XString& name, XString& text)
{
    // Shares its log context with the Base64 form, as callers of both expect.
    CallFrame frame(*this, "AppendBase64");
    return frame.run(static_cast<ClsZipEntry2*>(nullptr), [&]() -> ClsZipEntry2* {
        if (name.isEmpty()) {
            m_log.logError(kNoFilename);
            return nullptr;
        }
        StringBuffer hex(text.getAnsi());
        DataBuffer bytes;
        hex.hexStringToBinary(bytes);
        if (bytes.getSize() == 0) {
            m_log.logError("Data size is 0");
            return nullptr;
        }
        return addCompressedEntry(name.getUtf8(), bytes.getData2(), bytes.getSize());
    });
}

// ---- Another archive

bool ClsZip2::AppendZip(XString& path)
{
    CallFrame frame(*this, "AppendZip");
    return frame.run(false, [&] {
        if (!m_system) {
            m_log.logError(kNoSystem);
            return false;
        }
        std::string full;
        if (path.isEmpty() || !posixFullPath(path.getUtf8(), full)) {
            m_log.logError("Failed to open Zip file.");
            return false;
        }
        auto source = std::make_shared<ZipSourceArchive>();
        if (!source->capture(full.c_str(), m_log)) {
            m_log.logError("Failed to open Zip file.");
            return false;
        }
        // Read as an archive object of its own would read it: default settings, no password.
        OwnedPtrArray<ZipWalkEntry> members;
        StringBuffer comment;
        ZipEndRecord endRecord;
        ZipWalk walk;
        if (!walk.walkFile(full.c_str(), m_log, members, comment, endRecord, oemCodePage())) {
            m_log.logError("Failed to read the Zip archive to append");
            return false;
        }
        // Every member is checked before one is added, so that a refusal adds nothing.
        for (int i = 0; i < members.getSize(); ++i) {
            const ZipWalkEntry& w = *members.elementAt(i);
            const bool encrypted = w.isTraditionallyEncrypted() || w.getEncryptionKind() != 0 ||
                                   (w.getFlags() & zipformat::kFlagEncrypted) != 0;
            if (encrypted) {
                m_log.logError("The archive holds an encrypted entry, which cannot be appended "
                               "without its password");
                m_log.logData("filename", w.name.getString());
                return false;
            }
            if (!w.isDataUsable()) {
                m_log.logError(w.getDataProblem());
                m_log.logData("filename", w.name.getString());
                return false;
            }
        }
        const int before = get_NumEntries();
        ScopeExit rollback([&] { unlistEntriesFrom(before); });
        const int n = members.getSize();
        std::vector<std::unique_ptr<ZipWalkEntry>> taken = takeAll(members);
        m_entries.reserve(m_entries.size() + taken.size());
        for (std::unique_ptr<ZipWalkEntry>& w : taken) {
            auto entry = ClsZipEntry2::newForeignMappedEntry(this, std::move(w), source);
            if (!listMadeEntry(std::move(entry), m_log)) return false;
        }
        m_log.logDataLong("numEntriesAppended", n);
        rollback.dismiss();
        return true;
    });
}

} // namespace varnock
