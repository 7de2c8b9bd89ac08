#include <varnock/foundation/FileList.h>
#include <varnock/foundation/WindowsFile.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/FindFile.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/platform/PosixFile.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace varnock {

namespace {

bool namesDirectory(const char* utf8Path)
{
    PosixFileStat st;
    return posixStatPath(utf8Path, &st) && st.isDirectory;
}

bool hasWildcards(const char* text)
{
    return std::strpbrk(text, "*?") != nullptr;
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + '/' + name;
}

// The last path component of a name, trailing separators ignored.
std::string lastComponent(const char* path)
{
    std::string s(path ? path : "");
    while (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    size_t sep = s.find_last_of("/\\");
    return sep == std::string::npos ? s : s.substr(sep + 1);
}

int compareStringBuffers(const void* a, const void* b)
{
    const StringBuffer* x = *static_cast<StringBuffer* const*>(a);
    const StringBuffer* y = *static_cast<StringBuffer* const*>(b);
    return x->compare(y->getString());
}

} // namespace

// ---- The walk

struct FileList::Scan {
    Scan(FileList& owner, int limit) : list(owner), maxCount(limit) {}

    FileList& list;
    int maxCount;
    int count = 0;
    // (absolute directory, relative directory) pairs still to be listed, breadth first.
    std::deque<std::pair<std::string, std::string>> pending;

    // Counts one considered entry; false once the limit is reached.
    bool countOne()
    {
        ++count;
        return maxCount == 0 || count < maxCount;
    }

    // Lists one directory and queues its subdirectories; false when the walk must end.
    bool listDirectory(FindFile& found, const std::string& absDir, const std::string& relDir)
    {
        const char* pattern = list.m_pattern.getUtf8();
        for (bool on = found.restart(pattern); on; on = found.findNext()) {
            if (found.isDirectory() != list.m_directoriesOnly) continue;
            list.addEntry(relDir.c_str(), found);
            if (!countOne()) return false;
        }
        if (!list.m_recurse) return true;
        for (bool on = found.restart("*"); on; on = found.findNext()) {
            if (!found.isDirectory()) continue;
            const char* name = found.getFileNameUtf8();
            if (list.isExcluded(name)) continue;
            // In directories-only mode the pattern pass has already offered every directory.
            if (!list.m_directoriesOnly) {
                list.addEntry(relDir.c_str(), found);
                if (!countOne()) return false;
            }
            if (!found.isSymlink())
                pending.emplace_back(joinPath(absDir, name), joinPath(relDir, name));
        }
        return true;
    }

    bool run(const std::string& baseDir)
    {
        FindFile found;
        if (!found.findFirst(baseDir.c_str(), nullptr)) return false;
        if (!listDirectory(found, baseDir, "")) return true;
        while (!pending.empty()) {
            std::pair<std::string, std::string> dir = std::move(pending.front());
            pending.pop_front();
            // A directory that vanished or cannot be read is passed over.
            if (!found.findFirst(dir.first.c_str(), nullptr)) continue;
            if (!listDirectory(found, dir.first, dir.second)) break;
        }
        return true;
    }
};

// ---- FileList

FileList::FileList()
{
    std::string cwd;
    posixCurrentDir(cwd);
    m_baseDir.setFromUtf8(cwd.c_str());
}

FileList::~FileList()
{
    clearEntries();
}

void FileList::setPattern(const char* utf8Pattern)
{
    m_pattern.setFromUtf8(utf8Pattern);
}

void FileList::setPatternX(const XString& pattern)
{
    m_pattern.copyFromX(pattern);
}

void FileList::setBaseDir(const XString& dir)
{
    XString copy(dir);
    std::string absolute;
    if (posixFullPath(copy.getUtf8(), absolute)) {
        m_baseDir.setFromUtf8(absolute.c_str());
    } else {
        m_baseDir.copyFromX(copy);
    }
    m_baseSet = true;
}

void FileList::setFromPathPattern(const XString& specIn)
{
    XString spec(specIn);
    std::string text = spec.getUtf8();
    if (!text.empty() && !hasWildcards(text.c_str()) && namesDirectory(text.c_str())) {
        setBaseDir(spec);
        setPattern("*");
        return;
    }
    size_t sep = text.find_last_of("/\\");
    if (sep == std::string::npos) {
        setPattern(text.c_str());
        return;
    }
    std::string dir = sep == 0 ? std::string("/") : text.substr(0, sep);
    std::string pattern = text.substr(sep + 1);
    XString dirX;
    dirX.setFromUtf8(dir.c_str());
    setBaseDir(dirX);
    setPattern(pattern.c_str());
    // A last component that names a directory below the base (reached through mixed separators)
    // lists that directory.
    if (!pattern.empty() && !hasWildcards(pattern.c_str())) {
        std::string inner = joinPath(m_baseDir.getUtf8(), pattern);
        if (namesDirectory(inner.c_str())) {
            m_baseDir.setFromUtf8(inner.c_str());
            setPattern("*");
        }
    }
}

const char* FileList::getBaseDirUtf8()
{
    if (!m_baseSet) {
        std::string cwd;
        if (posixCurrentDir(cwd)) m_baseDir.setFromUtf8(cwd.c_str());
    }
    return m_baseDir.getUtf8();
}

const char* FileList::getPatternUtf8()
{
    return m_pattern.getUtf8();
}

void FileList::setExtensionFilter()
{
    m_extensionFilter.clear();
    const char* pattern = m_pattern.getUtf8();
    const char* dot = std::strrchr(pattern, '.');
    if (dot && !hasWildcards(dot)) m_extensionFilter.setString(dot);
}

bool FileList::isExcluded(const char* name)
{
    if (!m_excludedDirs) return false;
    for (int i = 0; i < m_excludedDirs->getSize(); ++i) {
        XString* excluded = static_cast<XString*>(m_excludedDirs->elementAt(i));
        if (!excluded) continue;
        XString last;
        last.setFromUtf8(lastComponent(excluded->getUtf8()).c_str());
        if (!last.isEmpty() && last.equalsIgnoreCaseUtf8(name)) return true;
    }
    return false;
}

bool FileList::passesFilters(const char* name, u32 attributes) const
{
    if (m_extensionFilter.getSize() != 0) {
        const char* dot = std::strrchr(name, '.');
        if (!dot || !m_extensionFilter.equalsIgnoreCase(dot)) return false;
    }
    if (!m_includeHidden && (attributes & FindFile::ATTR_HIDDEN)) return false;
    if (!m_includeSystem && (attributes & FindFile::ATTR_SYSTEM)) return false;
    if (m_archiveOnly && !(attributes & FindFile::ATTR_ARCHIVE)) return false;
    return (attributes & (FindFile::ATTR_OFFLINE | FindFile::ATTR_SPARSE_FILE)) == 0;
}

void FileList::addEntry(const char* relativeDir, const FindFile& found)
{
    const char* name = found.getFileNameUtf8();
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return;
    u32 attributes = found.getAttributes();
    if (!passesFilters(name, attributes)) return;

    auto entry = std::make_unique<WindowsFile>();
    std::string relative = joinPath(relativeDir, name);
    entry->fileName.setFromUtf8(name);
    entry->relativePath.setFromUtf8(relative.c_str());
    entry->fullPath.setFromUtf8(joinPath(m_baseDir.getUtf8(), relative).c_str());
    entry->attributes = attributes;
    entry->creationTime = found.getCreationTime();
    entry->lastWriteTime = found.getLastWriteTime();
    entry->sizeLow = found.getFileSizeLow();
    WindowsFile* added = entry.get();
    if (m_last) {
        m_last->next = std::move(entry);
    } else {
        m_first = std::move(entry);
        m_cursor = added;
    }
    m_last = added;
}

bool FileList::buildFileList()
{
    return buildFileListMax(0);
}

bool FileList::buildFileList(LogBase* log)
{
    if (buildFileListMax(0)) return true;
    if (log) {
        log->logError("Cannot read the directory to list");
        log->logData("directory", m_baseDir.getUtf8());
    }
    return false;
}

bool FileList::buildFileListMax(int maxCount)
{
    if (m_pattern.isEmpty()) setPattern("*.*");
    setExtensionFilter();
    const char* base = getBaseDirUtf8();
    if (!*base) return false;
    bool wasEmpty = m_first == nullptr;
    Scan scan(*this, maxCount < 0 ? 0 : maxCount);
    bool ok = scan.run(base);
    if (wasEmpty) m_cursor = m_first.get();
    return ok;
}

void FileList::clearEntries()
{
    m_first.reset();
    m_last = m_cursor = nullptr;
}

bool FileList::nextFile()
{
    if (m_cursor) m_cursor = m_cursor->next.get();
    return m_cursor != nullptr;
}

const char* FileList::getFileNameUtf8()
{
    return m_cursor ? m_cursor->fileName.getUtf8() : nullptr;
}

const char* FileList::getRelativePathUtf8()
{
    return m_cursor ? m_cursor->relativePath.getUtf8() : nullptr;
}

const char* FileList::getFullPathUtf8()
{
    return m_cursor ? m_cursor->fullPath.getUtf8() : nullptr;
}

const char* FileList::getFileNameAnsi()
{
    return m_cursor ? m_cursor->fileName.getAnsi() : nullptr;
}

const char* FileList::getFullPathAnsi()
{
    return m_cursor ? m_cursor->fullPath.getAnsi() : nullptr;
}

bool FileList::isDirectory() const
{
    return m_cursor && (m_cursor->attributes & FindFile::ATTR_DIRECTORY) != 0;
}

u32 FileList::getFileSize() const
{
    return m_cursor ? m_cursor->sizeLow : 0;
}

bool FileList::sortedPaths(const XString& spec, bool directories, ExtPtrArray& out)
{
    clearEntries();
    m_recurse = false;
    m_includeSystem = true;
    m_includeHidden = true;
    m_archiveOnly = false;
    setFromPathPattern(spec);
    m_directoriesOnly = directories;
    bool ok = buildFileList();
    m_directoriesOnly = false;
    if (!ok) return false;
    for (WindowsFile* entry = m_first.get(); entry; entry = entry->next.get()) {
        bool isDir = (entry->attributes & FindFile::ATTR_DIRECTORY) != 0;
        if (isDir != directories) continue;
        auto path = std::make_unique<StringBuffer>(entry->fullPath.getUtf8());
        if (!out.appendObject(path.get())) return false;
        path.release();
    }
    out.sort(compareStringBuffers);
    return true;
}

bool FileList::getSortedFilePathsX(const XString& spec, ExtPtrArray& out)
{
    return sortedPaths(spec, false, out);
}

bool FileList::getSortedFilePaths(const char* utf8Spec, ExtPtrArray& out)
{
    XString spec;
    spec.setFromUtf8(utf8Spec);
    return sortedPaths(spec, false, out);
}

bool FileList::getSortedDirPathsX(const XString& spec, ExtPtrArray& out)
{
    return sortedPaths(spec, true, out);
}

bool FileList::getSortedDirPaths(const char* utf8Spec, ExtPtrArray& out)
{
    XString spec;
    spec.setFromUtf8(utf8Spec);
    return sortedPaths(spec, true, out);
}

} // namespace varnock
