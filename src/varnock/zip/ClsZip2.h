#pragma once
// ClsZip2: the archive object behind one public Zip. This class holds the object's identity, the
// registry it belongs to, the archive-wide settings that its entries read when they write or
// decode themselves (encryption, names, directories), and where the entries of an opened archive
// find its bytes: the file it was opened from, or the copy of an archive opened from memory.
//
// The object is owned by its ZipSystem registry, like every entry object made for it; entries
// keep a plain pointer to it and forget it when they are cleared.
//
// The password is a secret: it lives in ZipCryptParams values, which wipe it when they let go.

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/foundation/XString.h>
#include <varnock/foundation/ZipCryptParams.h>
#include <varnock/platform/Types.h>
#include <varnock/zip/ZipFormat.h>

#include <memory>
#include <vector>

namespace varnock {

class BeneathDirectory;
class ClsStringArray;
class ClsZipEntry2;
class DataBuffer;
class MemoryDataPool;
class Output;
class XString;
class ZipCallback;
class ZipSystem;
class ZipWalkEntry;

class ClsZip2 : public ClsBase, public VarnockObject {
public:
    // Default key length of Encryption 1 to 4, in bits.
    static constexpr u32 kDefaultKeyLength = 128;
    // The archive's file name until NewZip or OpenZip names one (taken in the current directory).
    static constexpr const char* kDefaultFileName = "unnamed.zip";

    // The password verifier of archives written with Encryption 1 to 3: the comment is the
    // notice, two blanks and "[" Base64 "]" of kVerifierText under the password (Blowfish, 256
    // bits, the buffer form of EasyCrypt). Other copies of these archives write and check the
    // same comment, so it stays so; readers also accept kCommentMarker in front.
    static constexpr const char* kEncryptionNotice =
        "This archive was encrypted by the Varnock Zip library.";
    static constexpr const char* kCommentMarker = "VarnockZipV1\r\n";
    static constexpr const char* kVerifierText = "Varnock-Zip-password-verifier-01";
    static constexpr int kVerifierKeyBits = 256;
    enum VerifierCheck {
        kVerifierAbsent = 0,
        kVerifierMatches = 1,
        kVerifierMalformed = -1,
        kVerifierWrongPassword = -2,
    };
    // The check of such a comment with the password: absent when the comment carries no
    // verifier; keyLength is tried after 128, 256 and 192 bits.
    static int checkCommentPassword(const StringBuffer& comment, const char* password,
                                    u32 keyLength);

    // A new archive object of the registry (not owned; may be null for an object without one).
    // Its zipId comes from a process-wide counter that starts at 1; ids are never reused.
    explicit ClsZip2(ZipSystem* system);
    ~ClsZip2() override;

    u32 getZipId() const { return m_zipId; }
    ZipSystem* getSystem() const { return m_system; }

    // ---- Properties
    // The code page of 8-bit entry names (initially the process's OEM code page).
    int get_OemCodePage() const { return m_oemCodePage; }
    void put_OemCodePage(int codePage) { m_oemCodePage = codePage; }
    // Traditional Zip encryption of written entries.
    bool get_PasswordProtect() const { return m_output.passwordProtect != 0; }
    void put_PasswordProtect(bool on) { m_output.passwordProtect = on ? 1 : 0; }
    // 0 none; 1 AES, 2 Twofish, 3 Blowfish through the password-based ciphers; 4 WinZip AES.
    // Setting 0 where it was not 0 empties the archive comment.
    int get_Encryption() const { return int(m_output.encryption); }
    void put_Encryption(int encryption);
    // Key length in bits for Encryption 1 to 4. The open operations set it from the archive only
    // when the member they judge the archive by is encrypted with WinZip AES or an own cipher:
    // any other member carries no key length, and taking its 0 would make a later WinZip AES
    // write fall back to 128 bits without a word, and an own-cipher write fail.
    int get_EncryptKeyLength() const { return int(m_output.encryptKeyLength); }
    void put_EncryptKeyLength(int bits) { m_output.encryptKeyLength = u32(bits); }
    // Replaces the password (used as its UTF-8 bytes); it cannot be read back.
    void SetPassword(XString& password);
    // Clear the archive attribute of each added file when the archive is written.
    bool get_ClearArchiveAttribute() const { return m_clearArchiveAttribute; }
    void put_ClearArchiveAttribute(bool on) { m_clearArchiveAttribute = on; }
    // Write entry names without their directories.
    bool get_DiscardPaths() const { return m_discardPaths; }
    void put_DiscardPaths(bool on) { m_discardPaths = on; }
    // Text put in front of every written entry name (no separator added).
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& prefix);
    // Where temporary files are made: the system's temporary directory ($TMPDIR, else /tmp)
    // until one is set; setting an empty text goes back to it.
    void get_TempDir(XString& out);
    void put_TempDir(XString& dir);
    // The archive comment, as the bytes of its UTF-8 text.
    void get_Comment(XString& out);
    void put_Comment(XString& comment);

    // ---- Archive object: open, new, close, entries and properties
    // The archive file that OpenZip reads and the writers write ("unnamed.zip" initially).
    void get_FileName(XString& out);
    void put_FileName(XString& path);
    // Base directory of file adding (".").
    void get_AppendFromDir(XString& out);
    void put_AppendFromDir(XString& dir);
    const StringBuffer& getAppendFromDir() const { return m_appendFromDir; }
    // Proxy for OpenFromWeb: a host, or host:port; stored trimmed of white space.
    void get_Proxy(XString& out);
    void put_Proxy(XString& proxy);
    // The self-extractor settings; kept for the self-extractor writer.
    bool get_AutoTemp() const { return m_autoTemp; }
    void put_AutoTemp(bool on) { m_autoTemp = on; }
    bool get_ExeNoInterface() const { return m_exeNoInterface; }
    void put_ExeNoInterface(bool on) { m_exeNoInterface = on; }
    void get_AutoRun(XString& out);
    void put_AutoRun(XString& text);
    void get_AutoRunParams(XString& out);
    void put_AutoRunParams(XString& text);
    void get_ExeTitle(XString& out);
    void put_ExeTitle(XString& text);
    void get_ExeUnzipCaption(XString& out);
    void put_ExeUnzipCaption(XString& text);
    void get_ExeIconFile(XString& out);
    void put_ExeIconFile(XString& text);
    void get_ExeUnzipDir(XString& out);
    void put_ExeUnzipDir(XString& text);
    // "1.0.0".
    void get_Version(XString& out);
    // Entries in the list, and those of them that are not directories.
    int get_NumEntries() const { return int(m_entries.size()); }
    int get_FileCount() const;

    // Clears the archive and names the new one; nothing is written. True.
    bool NewZip(XString& path);
    // Clears the archive; FileName stays. True.
    bool CloseZip();
    // Opens the archive file; its members become the entry list. A failure leaves the archive
    // empty.
    bool OpenZip(XString& path);
    // Opens an archive held in memory (copied); FileName is not changed.
    bool OpenFromMemory(const DataBuffer& data);
    bool openFromMemory(const u8* data, u32 size, LogBase& log);
    // Needs the HTTP client, which this build does not have yet: fails with a log text saying so.
    bool OpenFromWeb(XString& url);
    // The entries (owned by the registry), or null with the reason logged.
    ClsZipEntry2* FirstEntry();
    ClsZipEntry2* GetEntryByIndex(int index);
    ClsZipEntry2* GetEntryByName(XString& name);
    ClsZipEntry2* GetEntryByID(u32 entryId);
    ClsZipEntry2* FirstMatchingEntry(XString& pattern);
    // Removes every listed entry with the entry's id (the object stays in the registry). False
    // only for a null entry.
    bool DeleteEntry(ClsZipEntry2* entry);
    // Sets the compression level of every listed entry.
    void SetCompressionLevel(int level);
    // The entries as a tree of "dir" and "file" elements under "zip_contents".
    bool GetDirectoryAsXML(XString& out);
    // Whether the archive file's members are encrypted (traditional, WinZip AES or the own
    // ciphers); the archive object is not changed.
    bool IsPasswordProtected(XString& path);

    // The entry at a position of the list, or null.
    ClsZipEntry2* getEntryAt(int index) const;
    // The first listed entry whose name equals utf8Name, '/' and '\' alike (case-sensitive).
    ClsZipEntry2* findEntryByName(const char* utf8Name) const;
    // Registers the entry and appends it to the list (count 1). Null, logged, when the object has
    // no registry or the registry cannot take it.
    ClsZipEntry2* addEntry(std::unique_ptr<ClsZipEntry2> entry, LogBase& log);
    // Each listed entry lets go of the list, and when nothing else lists it, it is cleared and
    // the registry drops it (its handles then resolve to nothing); the list, the end record, the
    // comment, the opened path and the memory data are emptied.
    void clearArchive();
    // Reads the archive file at FileName into the list (the archive is cleared first).
    bool openArchiveFile(LogBase& log);
    // The sum of the uncompressed sizes of the listed entries that are not cleared.
    u64 totalUncompressedSize() const;
    const StringBuffer& getFileName() const { return m_fileName; }

    // ---- Archive writer
    // Writes the archive to FileName (through a temporary file that replaces it only when whole)
    // and opens it again from there. False when the write failed, or when an entry could not be
    // written (the archive then holds the others).
    bool WriteZip(ZipCallback* callback);
    // The same, leaving the archive empty afterwards.
    bool WriteZipAndClose(ZipCallback* callback);
    // Writes the archive into out (replaced); the archive object stays as it is.
    bool WriteToMemory(DataBuffer& out);
    // A self-extracting archive: needs the self-extractor subsystem, which this build does not
    // have yet; fails with a log text saying so.
    bool WriteExe(XString& exePath, ZipCallback* callback);
    // The writer behind them: to FileName, or into memoryOutput when it is not null.
    bool writeArchive(bool reopen, bool selfExtractor, ZipCallback* callback,
                      DataBuffer* memoryOutput, LogBase& log);
    // The entry list, for the writer.
    const std::vector<ClsZipEntry2*>& getEntries() const { return m_entries; }

    // ---- Extracting the archive (ClsZip2_extract.cpp)
    // Each writes the listed entries beneath dir (created with its missing parents; empty or
    // ".": the current directory), which no entry name can leave (ClsZipEntry2::unzip). The
    // Extract forms return whether every selected entry was extracted; the Unzip forms the
    // number extracted, directories included, or -1. Newer: only entries newer than the file
    // under their name; Into: every entry directly under the last part of its name; Matching:
    // only entries whose name ('\' separators) matches the pattern ('*' the only wildcard, case
    // ignored). The callback (may be null) gets the unzip events and the progress reports.
    bool Extract(XString& dir, ZipCallback* callback);
    bool ExtractNewer(XString& dir, ZipCallback* callback);
    bool ExtractInto(XString& dir, ZipCallback* callback);
    bool ExtractMatching(XString& dir, XString& pattern, ZipCallback* callback);
    int Unzip(XString& dir, ZipCallback* callback);
    int UnzipNewer(XString& dir, ZipCallback* callback);
    int UnzipInto(XString& dir, ZipCallback* callback);
    // verbose has no effect.
    int UnzipMatching(XString& dir, XString& pattern, bool verbose, ZipCallback* callback);
    int UnzipMatchingInto(XString& dir, XString& pattern, bool verbose, ZipCallback* callback);
    // The body they share, inside the caller's log context: the password check of the comment
    // verifier, the target, then unzipEntries. count receives the entries extracted.
    bool extractArchive(const char* utf8Dir, const char* pattern, bool newerOnly, bool into,
                        ZipCallback* callback, int& count);
    // The two passes over the list (events and totals, then extraction) beneath target; false
    // when an entry failed or the application aborted through AbortCheck.
    bool unzipEntries(BeneathDirectory& target, bool into, const char* pattern, bool newerOnly,
                      ZipCallback* callback, int& count, MemoryDataPool& pool);

    // ---- What the entries read
    // The output encryption: Encryption, EncryptKeyLength, the password and PasswordProtect.
    const ZipCryptParams& getOutputCryptParams() const { return m_output; }
    // The encryption with which the opened archive's entries are stored: a snapshot of the
    // settings taken when the archive was opened.
    const ZipCryptParams& getDecryptParams() const { return m_decryptParams; }
    // Takes the snapshot of the output settings as the source settings.
    void snapshotDecryptParams() { m_decryptParams.copyFrom(m_output); }
    // The password that decrypts the opened archive's members: the one in force when it was
    // opened, else the one set since.
    const StringBuffer& getSourcePassword() const;
    const StringBuffer& getPathPrefix() const { return m_pathPrefix; }
    const StringBuffer& getTempDir() const { return m_tempDir; }
    const StringBuffer& getComment() const { return m_comment; }
    StringBuffer& getComment() { return m_comment; }

    // ---- Where the opened archive's bytes are
    // The full path of the archive file the entries are mapped to (empty when none).
    const StringBuffer& getOpenedPath() const { return m_openedPath; }
    void setOpenedPath(const char* utf8Path) { m_openedPath.setString(utf8Path); }
    // The archive bytes when it was opened from memory (null when not).
    MemoryData* getMemoryData() const { return m_memoryData.get(); }
    void setMemoryData(std::unique_ptr<MemoryData> data) { m_memoryData = std::move(data); }
    // The opened archive's bytes: the in-memory archive when there is one, else the opened file
    // through the pool (one window per file for the whole operation). Null, with the reason
    // logged, when neither is there or the file cannot be opened.
    MemoryData* getArchiveData(MemoryDataPool* pool, LogBase& log) const;

    // ==== Adding entries (ClsZip2_append.cpp) ====
    // Adding never reads a file's contents: a file entry records the path, and the file is read
    // when the archive is written. Relative paths and patterns are taken from AppendFromDir; the
    // process's current directory is never changed. Names stored for files found on disk are
    // relative: no leading '/', and no "." or ".." components. A call that fails adds nothing,
    // except that AppendMultiple keeps what the patterns before a failing one added.

    // Exclusions: wildcard patterns ('*' the only wildcard, compared without case) against the
    // path of a found file relative to the scanned directory; such files are not added.
    // SetExclusions replaces the list ('\\' stored as '/'; a null array empties it).
    void SetExclusions(ClsStringArray* patterns);
    // A new array (the caller owns it) with the patterns in order; null when out of memory.
    ClsStringArray* GetExclusions();
    // Directories of this name (its last component; compared without case) are not entered by a
    // recursive scan.
    void ExcludeDir(XString& name);
    bool isExcluded(const char* utf8RelativePath) const;

    // Adds one entry per file (and, recursing, per directory) that the path pattern names ('*'
    // and '?'). count receives the number of entries added. A pattern without wildcards that
    // names a file adds that file; one that names a directory adds its contents, named as they
    // are below it. With saveExtraPath the names are the files' full paths without the leading
    // '/'; otherwise they are the pattern's directory followed by the path below it, and the
    // pattern's directory levels are added first as entries of their own. False when the
    // directory cannot be read; entries added before a handler's abort stay. A symbolic link to
    // a directory is added as a directory entry and never entered.
    bool AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                       bool includeHidden, bool includeSystem, ZipCallback* callback, int& count);
    // AppendFilesEx with hidden and system files, without the extra path.
    bool AppendFiles(XString& pattern, bool recurse, ZipCallback* callback, int& count);
    // AppendFiles for each pattern in order (every one runs; the log shows the last); count is the
    // sum; false for a null array ("NULL argument") or when any pattern failed.
    bool AppendMultiple(ClsStringArray* patterns, bool recurse, ZipCallback* callback, int& count);
    // One file or directory entry (see addFileEntry), without events.
    bool AppendOneFileOrDir(XString& path, bool saveExtraPath);
    // One entry for the file or directory at path, named by its last component, or with
    // saveExtraPath by its full path without the leading '/'. ToBeAdded may exclude it (true,
    // nothing added). False (logged) when the path cannot be read.
    bool addFileEntry(const char* utf8Path, bool saveExtraPath, ZipCallback* callback,
                      LogBase& log);

    // Data entries holding a copy of the bytes, each call in the log context given (the
    // facades' "AppendData", "AppendUnicode", "AppendAnsi"). The new entry, or null.
    ClsZipEntry2* appendDataEntry(const char* contextName, XString& name, const DataBuffer& bytes);
    ClsZipEntry2* appendDataBytes(const char* contextName, XString& name, const u8* data,
                                  u32 length);
    // An entry without data.
    ClsZipEntry2* AppendNew(XString& name);
    // As AppendNew: the entry goes last whatever the index.
    ClsZipEntry2* InsertNew(XString& name, int index);
    // An entry whose content is the raw deflate data inflated; null when they do not inflate.
    ClsZipEntry2* AppendCompressed(XString& name, const u8* data, u32 length);
    // AppendCompressed of the Base64 (characters outside the alphabet skipped) or hex text's bytes.
    ClsZipEntry2* AppendBase64(XString& name, XString& text);
    ClsZipEntry2* AppendHex(XString& name, XString& text);
    // Every member of the archive file at path becomes an entry of this one, read from that file
    // when this archive is written: names, times, comments, methods and the stored data stay as
    // they are. The file must then still be the one read (a changed file is refused). False, and
    // nothing added, when it cannot be read as an archive or holds a member that cannot be taken
    // without a password or whose data cannot be read.
    bool AppendZip(XString& path);

private:
    // ---- Adding helpers (ClsZip2_append.cpp)
    // addEntry of an entry just made, whose making may have failed (null): logged then.
    ClsZipEntry2* listMadeEntry(std::unique_ptr<ClsZipEntry2> entry, LogBase& log);
    // Takes the entries from the index on out of the list again (dropped as clearArchive drops
    // them): what a failed call had added.
    void unlistEntriesFrom(int index);
    ClsZipEntry2* addDataEntry(const char* utf8Name, const u8* data, u32 length);
    ClsZipEntry2* addCompressedEntry(const char* utf8Name, const u8* data, u32 length);
    // A path of the application's made absolute against AppendFromDir.
    void resolveAppendPath(const char* utf8Path, StringBuffer& out) const;
    bool appendFilesInFrame(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                            bool includeHidden, bool includeSystem, ZipCallback* callback,
                            int& count);

    OwnedPtrArray<XString> m_exclusions;
    OwnedPtrArray<XString> m_excludedDirs;
    // ==== End of adding entries ====

private:
    // The entry lets go of the list; cleared and dropped from the registry when no list holds it.
    void unlist(ClsZipEntry2* entry);
    // Every member of the walk, in order, taken out of the array.
    static std::vector<std::unique_ptr<ZipWalkEntry>> takeAll(OwnedPtrArray<ZipWalkEntry>& walked);
    // Open-time checks of the members read, then their adoption as mapped entries. fromMemory
    // picks the messages.
    bool checkAndAdopt(OwnedPtrArray<ZipWalkEntry>& walked, bool fromMemory, LogBase& log);
    bool checkCommentVerifier(bool fromMemory, LogBase& log) const;
    bool adoptEntries(OwnedPtrArray<ZipWalkEntry>& walked, LogBase& log);
    // The writer's steps: the checks of Encryption 1 to 3 and their comment, the write into an
    // output, and the file road with its temporary file.
    bool prepareOwnCipherComment(LogBase& log);
    int writeEntries(Output& out, ZipCallback* callback, bool* allWritten, LogBase& log);
    bool writeArchiveFile(bool reopen, ZipCallback* callback, LogBase& log);
    // One public Extract or Unzip form in its log context: UnzipBegin, extractArchive, UnzipEnd;
    // the count, or -1 on failure.
    int runExtractForm(const char* context, bool newerOnly, bool into, XString& dir,
                       XString* pattern, ZipCallback* callback);

    u32 m_zipId;
    ZipSystem* m_system;
    int m_oemCodePage;
    ZipCryptParams m_output;
    ZipCryptParams m_decryptParams;
    bool m_clearArchiveAttribute = false;
    bool m_discardPaths = false;
    StringBuffer m_pathPrefix;
    StringBuffer m_tempDir;
    StringBuffer m_comment;
    StringBuffer m_openedPath;
    std::unique_ptr<MemoryData> m_memoryData;
    // Not owned: the registry owns every entry object.
    std::vector<ClsZipEntry2*> m_entries;
    ZipEndRecord m_endRecord;
    StringBuffer m_fileName;
    StringBuffer m_appendFromDir;
    StringBuffer m_proxy;
    bool m_autoTemp = false;
    bool m_exeNoInterface = false;
    StringBuffer m_autoRun;
    StringBuffer m_autoRunParams;
    StringBuffer m_exeTitle;
    StringBuffer m_exeUnzipCaption;
    StringBuffer m_exeIconFile;
    StringBuffer m_exeUnzipDir;
};

} // namespace varnock
