#pragma once
// ZipEntryDn: the native object behind one public ZipEntry. It holds no pointer to its entry, only
// the entry's id and one reference on the registry that owns it (ZipSystem), and resolves the id
// on every call, in constant time. So a handle stays usable after its Zip object is gone (the
// registry lives while any handle holds it); a handle of an entry that was deleted from the
// archive finds a valid empty entry, and one whose archive was closed or reopened (the registry
// then drops the entry) resolves to nothing, never to freed memory.
//
// A handle that no longer resolves returns each member's failure value and logs nothing, so the
// archive's log keeps the previous call's content. Resolved calls forward to the entry object;
// those that report clear the owner archive's log first (they are public calls of their own),
// and whatever escapes the entry object, std::bad_alloc above all, becomes the failure value with
// "Out of memory." or "Internal error" in that log. No member throws.

#include <varnock/foundation/NoThrow.h>
#include <varnock/platform/FileTime.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ClsZipEntry2;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class ZipSystem;

class ZipEntryDn {
public:
    // A handle of the entry with that id, taking one reference on the registry (which may be
    // null: such a handle never resolves). listHint is where the entry was last seen in its
    // archive's entry list; NextEntry looks there first.
    ZipEntryDn(ZipSystem* system, u32 entryId, int listHint);
    // Gives the registry reference back; nothing else (the entry is neither written nor cleared).
    virtual ~ZipEntryDn();
    ZipEntryDn(const ZipEntryDn&) = delete;
    ZipEntryDn& operator=(const ZipEntryDn&) = delete;

    // The entry object the handle names, or null (the registry keeps owning it).
    ClsZipEntry2* getEntry() const noexcept;
    u32 getEntryId() const { return m_entryId; }
    ZipSystem* getSystem() const { return m_system; }

    // ---- Properties (no log). Getters leave out unchanged when the handle does not resolve.
    // The entry name with '\' separators; setting stores it with '/' (false when it cannot).
    void get_FileName(XString& out);
    bool put_FileName(XString& name);
    void get_Comment(XString& out);
    bool put_Comment(XString& comment);
    u32 get_UncompressedLength();
    u32 get_CompressedLength();
    // 0 to 9 (0 when the handle does not resolve); see ClsZipEntry2 for what a setting keeps.
    int get_CompressionLevel();
    void put_CompressionLevel(int level);
    // 0 stored, 8 deflated, or a mapped member's own method.
    int get_CompressionMethod();
    void put_CompressionMethod(int method);
    // 0 mapped, 1 file, 2 data, 3 empty; -1 when the handle does not resolve.
    int get_EntryType();
    // The entry's date and time (calendar fields); setting has effect on mapped and file entries.
    void get_FileDateTime(SYSTEMTIME& out);
    void put_FileDateTime(const SYSTEMTIME& localTime);
    bool get_IsDirectory();
    // The entry's id (0 when the handle does not resolve).
    u32 get_EntryID();

    // ---- Data (logging into the owner archive's log; false on failure)
    // The uncompressed content (out replaced).
    bool Inflate(DataBuffer& out);
    // The content as 8-bit text: with addCR a CR is put before every bare LF, without it every CR
    // is removed (out replaced).
    bool InflateToStringAnsi(bool addCR, StringBuffer& out);
    // The content's bytes appended to out unchanged.
    bool InflateToStringAnsi2(StringBuffer& out);
    // The content read as text in the named charset (an unknown charset gives an empty text).
    bool InflateToUnicode(XString& out, XString& charset);
    // The content compressed (and encrypted) exactly as it is, or would be, stored; as bytes, as
    // one line of Base64, or as upper-case hex.
    bool Copy(DataBuffer& out);
    bool CopyToBase64(XString& out);
    bool CopyToHex(XString& out);
    // The entry becomes a data entry whose bytes are replaced by, or followed by, bytes.
    bool ReplaceData(DataBuffer& bytes);
    bool AppendData(DataBuffer& bytes);

    // ---- The archive's entry list
    // A new handle of the next entry of the archive's list that is not cleared (the caller owns
    // it); null after the last one, or when this entry is no longer listed.
    ZipEntryDn* NextEntry();

    // ---- Writing the entry beneath dir (made with its missing parents)
    // Under its whole name, or (Into) under the last part of it.
    bool Extract(XString& dir);
    bool ExtractInto(XString& dir);

    // ---- The owner archive's log (empty for an entry without one)
    void GetLogXml(XString& out, bool crlf);
    void GetLogHtml(XString& out, bool crlf);
    void GetLogText(XString& out, bool crlf);
    bool SaveXmlLog(XString& path);

private:
    // The Zip facade makes a handle before it knows the entry it will name.
    friend class ZipDn;

    // Runs body(entry) on the resolved entry; failure when the handle does not resolve or the
    // body throws (then the escape goes into the owner's log). With clearsLog the owner's log is
    // emptied first, as a public call of its own does.
    template <class Result, class Body>
    Result forward(Result failure, bool clearsLog, Body&& body) noexcept;
    // The owner's log of the entry, or null.
    static LogBase* ownerLog(const ClsZipEntry2* entry) noexcept;
    // Renders the owner's log through one of the entry's renderers.
    void renderLog(XString& out, bool crlf,
                   void (ClsZipEntry2::*render)(StringBuffer&, bool) const);

    u32 m_entryId;
    int m_listHint;
    // The entry's slot in the registry, once a lookup found it.
    mutable int m_slotHint = -1;
    ZipSystem* m_system;
};

} // namespace varnock
