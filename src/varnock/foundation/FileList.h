#pragma once
// FileList: the list of files (or directories) that a path pattern names, optionally through all
// subdirectories, with filters on extension and attributes, handed out through a cursor.
//
// A scan works with explicit paths from the base directory down; it never changes the process's
// current directory, so it is safe beside code that relies on it. Relative paths and full paths
// separate their levels with '/'. Within one directory names come in byte order; subdirectories
// are visited breadth first.
//
// A symbolic link that leads to a directory is listed as a directory but never entered: a link
// can lead back to an ancestor, and following it would list the same files under ever longer
// names without end. A link that leads nowhere (dangling or looping) is listed as a file.

#include <varnock/foundation/WindowsFile.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/Types.h>

#include <memory>

namespace varnock {

class ExtPtrArray;
class FindFile;
class LogBase;

class FileList {
public:
    // Base directory: the current directory (until one is set); pattern empty, no recursion,
    // hidden and system entries included.
    FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;
    // Deletes all entries.
    virtual ~FileList();

    // ---- Settings
    void setRecurse(bool on) { m_recurse = on; }
    // Only entries with the archive attribute (regular files).
    void setArchiveOnly(bool on) { m_archiveOnly = on; }
    void setIncludeHidden(bool on) { m_includeHidden = on; }
    void setIncludeSystem(bool on) { m_includeSystem = on; }
    // The pattern lists directories instead of files.
    void setDirectoriesOnly(bool on) { m_directoriesOnly = on; }
    // Directory names (XString*; only the last path component of each counts, compared without
    // regard to case) that recursion neither lists nor enters. Not owned; null for none.
    void setExcludedDirs(ExtPtrArray* dirs) { m_excludedDirs = dirs; }
    ExtPtrArray* getExcludedDirs() const { return m_excludedDirs; }
    // The file pattern ('*' and '?' allowed; see FindFile), as UTF-8 or XString.
    void setPattern(const char* utf8Pattern);
    void setPatternX(const XString& pattern);
    // The directory to scan, made absolute against the current directory. Whether it exists is
    // found out by the build.
    void setBaseDir(const XString& dir);
    // Splits a path pattern into base directory and pattern: a pattern without wildcards that names
    // a directory lists that directory ("*"); otherwise the part after the last '/' or '\' is the
    // pattern and the part before it the base directory (no separator: the whole pattern is the
    // pattern, the base stays).
    void setFromPathPattern(const XString& spec);

    // The absolute base directory as UTF-8.
    const char* getBaseDirUtf8();
    const char* getPatternUtf8();

    // ---- Building
    // buildFileListMax(0).
    bool buildFileList();
    // The same, logging why the base directory could not be read.
    bool buildFileList(LogBase* log);
    // Scans the base directory (and below it when recursing) and appends the entries that pass the
    // filters; at most maxCount entries are considered when it is not 0. False, nothing added,
    // when the base directory cannot be read; a pattern that matches nothing gives true.
    bool buildFileListMax(int maxCount);
    // Deletes all entries; the settings stay.
    void clearEntries();

    // ---- Cursor
    // Back to the first entry.
    void reset() { m_cursor = m_first.get(); }
    bool hasCurrent() const { return m_cursor != nullptr; }
    // Advances; true while on an entry.
    bool nextFile();
    // The current entry's texts; null without one.
    const char* getFileNameUtf8();
    const char* getRelativePathUtf8();
    const char* getFullPathUtf8();
    const char* getFileNameAnsi();
    const char* getFullPathAnsi();
    bool isDirectory() const;
    // Low 32 bits of the current entry's size; 0 without one.
    u32 getFileSize() const;
    // The current entry itself; null without one.
    WindowsFile* getCurrent() const { return m_cursor; }

    // ---- Sorted paths
    // Clears the list and appends to out a new StringBuffer (the caller owns it) with the UTF-8
    // full path of every file the path pattern names in its directory (no recursion; hidden and
    // system included), sorted in byte order. False when the directory cannot be read.
    bool getSortedFilePathsX(const XString& spec, ExtPtrArray& out);
    bool getSortedFilePaths(const char* utf8Spec, ExtPtrArray& out);
    // The same for the subdirectories.
    bool getSortedDirPathsX(const XString& spec, ExtPtrArray& out);
    bool getSortedDirPaths(const char* utf8Spec, ExtPtrArray& out);

private:
    // One build's walk over the directories.
    struct Scan;

    bool sortedPaths(const XString& spec, bool directories, ExtPtrArray& out);
    void setExtensionFilter();
    bool isExcluded(const char* name);
    bool passesFilters(const char* name, u32 attributes) const;
    // Appends the found entry unless a filter drops it; relativeDir is "" at the top level.
    void addEntry(const char* relativeDir, const FindFile& found);

    XString m_pattern;
    XString m_baseDir;
    bool m_baseSet = false;
    bool m_recurse = false;
    bool m_archiveOnly = false;
    bool m_includeHidden = true;
    bool m_includeSystem = true;
    bool m_directoriesOnly = false;
    // The pattern's ".ext" when it has one without wildcards; empty for none.
    StringBuffer m_extensionFilter;
    ExtPtrArray* m_excludedDirs = nullptr;
    // The first entry owns the list; the cursor and the last entry point into it.
    std::unique_ptr<WindowsFile> m_first;
    WindowsFile* m_cursor = nullptr;
    WindowsFile* m_last = nullptr;
};

} // namespace varnock
