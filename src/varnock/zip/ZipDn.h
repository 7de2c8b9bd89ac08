#pragma once
// ZipDn: the native object behind one public Zip. It makes the registry (ZipSystem) that owns the
// archive object (ClsZip2) and every entry object of this Zip, holds one reference on it and the
// archive object's id, and resolves the id on every call; entries it hands out are new ZipEntryDn
// handles that hold their own reference, so they stay usable after this object is gone.
//
// The archive logic, the log and its messages are the archive object's; this class only looks it
// up and forwards. When the archive object cannot be found (the registry could not be made) a
// member returns its failure value without logging: false, 0, -1 for the Unzip family, null for
// objects; setters do nothing and getters leave their output unchanged. An exception that
// escapes the forwarded work (std::bad_alloc while a returned entry is wrapped, say) becomes the
// failure value with its reason in the archive's log. No member throws.
//
// The embedded-archive and second self-extractor members (OpenEmbedded, OpenMyEmbedded,
// AddEmbedded, ReplaceEmbedded, RemoveEmbedded, WriteExe2) belong to the self-extractor layer and
// are defined in its folder once it exists; WriteExe and OpenFromWeb forward to the archive
// object, which says in its log what it still lacks.

#include <varnock/platform/Types.h>

namespace varnock {

class ClsStringArray;
class ClsZip2;
class ClsZipEntry2;
class DataBuffer;
class XString;
class ZipCallback;
class ZipEntryDn;
class ZipSystem;

class ZipDn {
public:
    // A new object for the public Zip constructor; null when even that cannot be had.
    static ZipDn* CreateZipDn() noexcept;

    // Makes the registry (one reference held) and its archive object. When memory runs out on
    // the way the object holds no registry and every member fails silently.
    ZipDn() noexcept;
    // Gives the registry reference back; the archive is neither closed nor written.
    virtual ~ZipDn();
    ZipDn(const ZipDn&) = delete;
    ZipDn& operator=(const ZipDn&) = delete;

    // The archive object, or null (the registry keeps owning it). For the facades of other
    // objects that work on an archive of their own.
    ClsZip2* getZip() noexcept;
    ZipSystem* getSystem() const { return m_system; }

    // ---- Properties (no log)
    // The code page of 8-bit entry names; the process's OEM code page when the archive object
    // cannot be found.
    int get_OemCodePage();
    void put_OemCodePage(int codePage);
    bool get_PasswordProtect();
    void put_PasswordProtect(bool on);
    int get_Encryption();
    void put_Encryption(int encryption);
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int bits);
    bool get_ClearArchiveAttribute();
    void put_ClearArchiveAttribute(bool on);
    bool get_DiscardPaths();
    void put_DiscardPaths(bool on);
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& prefix);
    void get_TempDir(XString& out);
    void put_TempDir(XString& dir);
    void get_Comment(XString& out);
    void put_Comment(XString& comment);
    // The archive file that OpenZip reads and the writers write.
    void get_FileName(XString& out);
    void put_FileName(XString& path);
    // Base directory of file adding.
    void get_AppendFromDir(XString& out);
    void put_AppendFromDir(XString& dir);
    void get_Proxy(XString& out);
    void put_Proxy(XString& proxy);
    // The self-extractor settings.
    bool get_AutoTemp();
    void put_AutoTemp(bool on);
    bool get_ExeNoInterface();
    void put_ExeNoInterface(bool on);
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
    // Entries in the list, and those that are not directories.
    int get_NumEntries();
    int get_FileCount();
    // "1.0.0".
    void get_Version(XString& out);
    // Replaces the password; it cannot be read back.
    void SetPassword(XString& password);

    // ---- Opening, new and close
    // A new, empty archive to be written at path; nothing is written yet.
    bool NewZip(XString& path);
    // Opens the archive file; its members become the entries. A failure leaves it empty.
    bool OpenZip(XString& path);
    // Opens a copy of an archive held in memory.
    bool OpenFromMemory(const u8* data, u32 length);
    bool OpenFromWeb(XString& url);
    // Empties the archive; FileName stays.
    bool CloseZip();

    // ---- Entries (each returned handle is new and owned by the caller; null when none)
    ZipEntryDn* FirstEntry();
    ZipEntryDn* FirstMatchingEntry(XString& pattern);
    ZipEntryDn* GetEntryByName(XString& name);
    ZipEntryDn* GetEntryByIndex(int index);
    ZipEntryDn* GetEntryByID(u32 entryId);
    // Takes the entry out of the archive's list (the handle stays valid); false when the handle
    // does not resolve.
    bool DeleteEntry(ZipEntryDn* entry);
    // The level of every listed entry.
    void SetCompressionLevel(int level);
    // The entries as a tree of "dir" and "file" elements under "zip_contents".
    bool GetDirectoryAsXML(XString& out);
    // Whether the archive file at path is encrypted; this archive is not changed.
    bool IsPasswordProtected(XString& path);

    // ---- Writing (callback may be null)
    // Writes the archive file and opens it again from there.
    bool WriteZip(ZipCallback* callback);
    // Writes the archive file and leaves the archive empty.
    bool WriteZipAndClose(ZipCallback* callback);
    // The archive's bytes into out (emptied first); the archive stays as it is.
    bool WriteToMemory(DataBuffer& out);
    bool WriteExe(XString& exePath, ZipCallback* callback);

    // ---- Adding (callback may be null; count receives the entries added)
    bool AppendFiles(XString& pattern, bool recurse, ZipCallback* callback, int& count);
    bool AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                       bool includeHidden, bool includeSystem, ZipCallback* callback, int& count);
    // False at once for a null array.
    bool AppendMultiple(ClsStringArray* patterns, bool recurse, ZipCallback* callback, int& count);
    bool AppendOneFileOrDir(XString& path, bool saveExtraPath);
    // Every member of the archive file at path becomes an entry of this one.
    bool AppendZip(XString& path);
    // New data entries (log context "AppendData" for both byte forms): the bytes; the text as
    // UTF-16LE code units without a byte-order mark ("AppendUnicode"); the text in the ANSI code
    // page without a terminator ("AppendAnsi").
    ZipEntryDn* AppendData(XString& name, const DataBuffer& bytes);
    ZipEntryDn* AppendDataBytes(XString& name, const u8* data, u32 length);
    ZipEntryDn* AppendUnicode(XString& name, XString& text);
    ZipEntryDn* AppendAnsi(XString& name, XString& text);
    // New entries whose content is raw deflate data inflated: the bytes, or those of a Base64 or
    // hex text.
    ZipEntryDn* AppendCompressed(XString& name, const DataBuffer& bytes);
    ZipEntryDn* AppendBase64X(XString& name, XString& text);
    ZipEntryDn* AppendHexX(XString& name, XString& text);
    // New entries without data; InsertNew puts its entry last whatever the index.
    ZipEntryDn* AppendNew(XString& name);
    ZipEntryDn* InsertNew(XString& name, int index);
    // Wildcard patterns of files the directory scans leave out; a null array empties the list.
    void SetExclusions(ClsStringArray* patterns);
    // A new array of the patterns (the caller owns it), or null.
    ClsStringArray* GetExclusions();
    // Directories of this name are not entered by recursive scans.
    void ExcludeDir(XString& name);

    // ---- Extracting beneath dir (callback may be null): the Extract forms return whether every
    // selected entry was extracted, the Unzip forms how many were (directories included) or -1.
    bool Extract(XString& dir, ZipCallback* callback);
    bool ExtractNewer(XString& dir, ZipCallback* callback);
    bool ExtractInto(XString& dir, ZipCallback* callback);
    bool ExtractMatching(XString& dir, XString& pattern, ZipCallback* callback);
    int Unzip(XString& dir, ZipCallback* callback);
    int UnzipNewer(XString& dir, ZipCallback* callback);
    int UnzipInto(XString& dir, ZipCallback* callback);
    int UnzipMatching(XString& dir, XString& pattern, bool verbose, ZipCallback* callback);
    int UnzipMatchingInto(XString& dir, XString& pattern, bool verbose, ZipCallback* callback);

    // ---- The archive object's log, rendered (line ends CRLF when crlf) or saved as XML
    void GetLogXml(XString& out, bool crlf);
    void GetLogHtml(XString& out, bool crlf);
    void GetLogText(XString& out, bool crlf);
    bool SaveXmlLog(XString& path);

private:
    // Runs body(zip) on the resolved archive object; failure when it cannot be found or the body
    // throws (the escape then goes into the archive's log).
    template <class Result, class Body> Result forward(Result failure, Body&& body) noexcept;
    // forward for the members that return an entry: the entry body(zip) gives is wrapped into a
    // new handle (null stays null), which the caller owns. The handle is made before the body
    // runs, so that running out of memory for it cannot leave an entry the caller never learns
    // of. listHint is where the entry is expected in the archive's list.
    template <class Body> ZipEntryDn* wrapResult(Body&& body, int listHint = 0) noexcept;

    u32 m_zipId = 0;
    int m_hint = 0;
    ZipSystem* m_system = nullptr;
};

} // namespace varnock
