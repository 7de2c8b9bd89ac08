/*
 * Implements each public call as a small lambda handed to forward(), which looks the entry up by
 * id, empties the owner's log for calls that report, and runs the lambda under runNoThrow. No
 * entry pointer is kept between calls; what persists is the id, the registry reference and two
 * hints that only speed up lookups. NextEntry and the log renderers add steps of their own around
 * that path: the first searches the owner's list, the others decide what the output holds after a
 * failure.
 */
#include <varnock/zip/ZipEntryDn.h>

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>

namespace varnock {

ZipEntryDn::ZipEntryDn(ZipSystem* system, u32 entryId, int listHint)
    : m_entryId(entryId), m_listHint(listHint), m_system(system)
{
    if (m_system) m_system->addRef();
}

ZipEntryDn::~ZipEntryDn()
{
    // This may be the last reference on the registry, so nothing may touch m_system after it.
    if (m_system) m_system->release();
}

ClsZipEntry2* ZipEntryDn::getEntry() const noexcept
{
    if (m_system == nullptr) return nullptr;
    // m_slotHint is mutable so that this const lookup can remember the slot it found; it starts at
    // -1, before any lookup.
    return m_system->findEntryById(m_entryId, m_slotHint);
}

LogBase* ZipEntryDn::ownerLog(const ClsZipEntry2* entry) noexcept
{
    // Null comes back both for an unresolved entry and for an entry without an owner, so callers
    // need a single test.
    ClsZip2* owner = entry ? entry->getOwner() : nullptr;
    return owner ? owner->getLog() : nullptr;
}

template <class Result, class Body>
Result ZipEntryDn::forward(Result failure, bool clearsLog, Body&& body) noexcept
{
    // Declared outside both lambdas so that the escape handler sees what the body lambda resolved.
    // If the lookup itself escapes, this is still null and ownerLog gives null.
    ClsZipEntry2* entry = nullptr;
    return runNoThrow(
        failure,
        [&]() -> Result {
            entry = getEntry();
            if (entry == nullptr) return failure;
            if (clearsLog) {
                // Must come before the body runs, or it would wipe what the body logs.
                if (LogBase* log = ownerLog(entry)) log->clearLog();
            }
            return body(*entry);
        },
        [&](EscapeKind kind, const char* what) {
            ClsBase::logEscape(ownerLog(entry), kind, what);
        });
}

// ---- Properties

void ZipEntryDn::get_FileName(XString& out)
{
    // forward needs a result type, so void members return a bool that is ignored here. The name
    // goes through a local buffer, so out is not touched until getFileName has succeeded.
    forward(false, false, [&](ClsZipEntry2& e) {
        StringBuffer name;
        e.getFileName(name);
        out.setFromUtf8(name.getString());
        return true;
    });
}

bool ZipEntryDn::put_FileName(XString& name)
{
    return forward(false, false, [&](ClsZipEntry2& e) { return e.setFileName(name.getUtf8()); });
}

void ZipEntryDn::get_Comment(XString& out)
{
    forward(false, false, [&](ClsZipEntry2& e) {
        StringBuffer comment;
        e.getComment(comment);
        out.setFromUtf8(comment.getString());
        return true;
    });
}

bool ZipEntryDn::put_Comment(XString& comment)
{
    return forward(false, false, [&](ClsZipEntry2& e) { return e.setComment(comment.getUtf8()); });
}

u32 ZipEntryDn::get_UncompressedLength()
{
    // The failure value fixes the template's Result type: a plain 0 would deduce int instead of
    // u32.
    return forward(u32(0), false, [](ClsZipEntry2& e) { return e.getUncompressedLength(); });
}

u32 ZipEntryDn::get_CompressedLength()
{
    return forward(u32(0), false, [](ClsZipEntry2& e) { return e.getCompressedLength(); });
}

int ZipEntryDn::get_CompressionLevel()
{
    return forward(0, false, [](ClsZipEntry2& e) { return int(e.getCompressionLevel()); });
}

void ZipEntryDn::put_CompressionLevel(int level)
{
    forward(false, false, [&](ClsZipEntry2& e) {
        e.setCompressionLevel(level);
        return true;
    });
}

int ZipEntryDn::get_CompressionMethod()
{
    // 0 is also the stored method, so it does not show whether the handle resolved; get_EntryType
    // does, with -1.
    return forward(0, false, [](ClsZipEntry2& e) { return int(e.getCompressionMethod()); });
}

void ZipEntryDn::put_CompressionMethod(int method)
{
    forward(false, false, [&](ClsZipEntry2& e) {
        e.setCompressionMethod(method);
        return true;
    });
}

int ZipEntryDn::get_EntryType()
{
    return forward(-1, false, [](ClsZipEntry2& e) { return int(e.getEntryType()); });
}

void ZipEntryDn::get_FileDateTime(SYSTEMTIME& out)
{
    forward(false, false, [&](ClsZipEntry2& e) {
        e.getFileDateTime(&out);
        return true;
    });
}

void ZipEntryDn::put_FileDateTime(const SYSTEMTIME& localTime)
{
    forward(false, false, [&](ClsZipEntry2& e) {
        e.setFileDateTime(localTime);
        return true;
    });
}

bool ZipEntryDn::get_IsDirectory()
{
    return forward(false, false, [](ClsZipEntry2& e) { return e.isDirectory(); });
}

u32 ZipEntryDn::get_EntryID()
{
    // Asks the resolved entry instead of returning m_entryId, so the result drops to 0 once the
    // entry is gone, while getEntryId() keeps giving the stored id.
    return forward(u32(0), false, [](ClsZipEntry2& e) { return e.getEntryId(); });
}

// ---- Data

bool ZipEntryDn::Inflate(DataBuffer& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.inflate(out); });
}

bool ZipEntryDn::InflateToStringAnsi(bool addCR, StringBuffer& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.inflateToString(addCR, out); });
}

bool ZipEntryDn::InflateToStringAnsi2(StringBuffer& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.inflateToString2(out); });
}

bool ZipEntryDn::InflateToUnicode(XString& out, XString& charset)
{
    return forward(false, true,
                   [&](ClsZipEntry2& e) { return e.inflateToUnicode(charset.getUtf8(), out); });
}

bool ZipEntryDn::Copy(DataBuffer& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.copy(out); });
}

bool ZipEntryDn::CopyToBase64(XString& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) {
        StringBuffer text;
        const bool ok = e.copyToBase64(text);
        // Runs whatever ok is: a failed copy on a resolved entry still replaces out with what text
        // holds, while an unresolved handle leaves out alone.
        out.setFromUtf8(text.getString());
        return ok;
    });
}

bool ZipEntryDn::CopyToHex(XString& out)
{
    return forward(false, true, [&](ClsZipEntry2& e) {
        StringBuffer text;
        const bool ok = e.copyToHex(text);
        out.setFromUtf8(text.getString());
        return ok;
    });
}

bool ZipEntryDn::ReplaceData(DataBuffer& bytes)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.replaceData(bytes); });
}

bool ZipEntryDn::AppendData(DataBuffer& bytes)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.appendData(bytes); });
}

// ---- The archive's entry list

ZipEntryDn* ZipEntryDn::NextEntry()
{
    // The cast gives Result a pointer type, since a bare nullptr would deduce nullptr_t. If new
    // throws below, forward turns that into null as well.
    return forward(static_cast<ZipEntryDn*>(nullptr), false, [&](ClsZipEntry2& e) -> ZipEntryDn* {
        ClsZip2* owner = e.getOwner();
        if (owner == nullptr) return nullptr;
        const auto isThis = [&](const ClsZipEntry2* listed) {
            // The id alone is not enough: a cleared entry still in the list does not count as a
            // place to continue from, so its handle gets null.
            return listed != nullptr && !listed->isCleared() && listed->getEntryId() == m_entryId;
        };
        const int n = owner->get_NumEntries();
        // The hint is right when the handle came from the walk or an index; otherwise (a handle
        // from a name lookup, or a list changed since) one scan finds the place.
        int at = isThis(owner->getEntryAt(m_listHint)) ? m_listHint : -1;
        // The scan is skipped when the hint was right, and stops at the first match because at is
        // then no longer negative.
        for (int i = 0; at < 0 && i < n; ++i)
            if (isThis(owner->getEntryAt(i))) at = i;
        if (at < 0) return nullptr;
        // The new handle carries its own index as hint, so a walk over the list needs no scan at
        // each step. With n = 5, at = 1 and entry 2 cleared, i passes 2 and the handle is made
        // with hint 3, where the next call looks first.
        for (int i = at + 1; i < n; ++i) {
            const ClsZipEntry2* next = owner->getEntryAt(i);
            if (next != nullptr && !next->isCleared())
                return new ZipEntryDn(m_system, next->getEntryId(), i);
        }
        return nullptr;
    });
}

// ---- Extraction

bool ZipEntryDn::Extract(XString& dir)
{
    return forward(false, true,
                   [&](ClsZipEntry2& e) { return e.extract(dir.getUtf8(), "Extract"); });
}

bool ZipEntryDn::ExtractInto(XString& dir)
{
    return forward(false, true, [&](ClsZipEntry2& e) { return e.extractInto(dir.getUtf8()); });
}

// ---- Log

void ZipEntryDn::renderLog(XString& out, bool crlf,
                           void (ClsZipEntry2::*render)(StringBuffer&, bool) const)
{
    // A rendering that runs out of memory gives an empty text, never a part of the log.
    const bool ok = forward(false, false, [&](ClsZipEntry2& e) {
        StringBuffer text;
        (e.*render)(text, crlf);
        out.setFromUtf8(text.getString());
        return true;
    });
    // ok is false both when the handle did not resolve and when rendering threw. The second lookup
    // tells them apart: an unresolved handle leaves out unchanged, a failed rendering empties it.
    if (!ok && getEntry() != nullptr) out.clear();
}

void ZipEntryDn::GetLogXml(XString& out, bool crlf)
{
    renderLog(out, crlf, &ClsZipEntry2::getLogXml);
}

void ZipEntryDn::GetLogHtml(XString& out, bool crlf)
{
    renderLog(out, crlf, &ClsZipEntry2::getLogHtml);
}

void ZipEntryDn::GetLogText(XString& out, bool crlf)
{
    renderLog(out, crlf, &ClsZipEntry2::getLogText);
}

bool ZipEntryDn::SaveXmlLog(XString& path)
{
    // The log is not cleared first, since that would empty the very text to be saved.
    return forward(false, false, [&](ClsZipEntry2& e) { return e.saveXmlLog(path.getUtf8()); });
}

} // namespace varnock
