#include <varnock/zip/ZipDn.h>

#include <varnock/foundation/ClsBase.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePages.h>
#include <varnock/text/ClsStringArray.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipEntryDn.h>
#include <varnock/zip/ZipSystem.h>

#include <memory>
#include <new>

namespace varnock {

ZipDn* ZipDn::CreateZipDn() noexcept
{
    return new (std::nothrow) ZipDn();
}

ZipDn::ZipDn() noexcept
{
    m_system = new (std::nothrow) ZipSystem();
    if (m_system == nullptr) return;
    m_system->addRef();
    const int index = runNoThrow(-1, [&] {
        auto zip = std::make_unique<ClsZip2>(m_system);
        const u32 id = zip->getZipId();
        const int at = m_system->registerZip(std::move(zip));
        if (at >= 0) m_zipId = id;
        return at;
    });
    if (index < 0) {
        m_system->release();
        m_system = nullptr;
        return;
    }
    m_hint = index;
}

ZipDn::~ZipDn()
{
    if (m_system) m_system->release();
}

ClsZip2* ZipDn::getZip() noexcept
{
    return m_system ? m_system->findById(m_zipId, m_hint) : nullptr;
}

template <class Result, class Body> Result ZipDn::forward(Result failure, Body&& body) noexcept
{
    ClsZip2* zip = nullptr;
    return runNoThrow(
        failure,
        [&]() -> Result {
            zip = getZip();
            if (zip == nullptr) return failure;
            return body(*zip);
        },
        [&](EscapeKind kind, const char* what) {
            if (zip) ClsBase::logEscape(zip->getLog(), kind, what);
        });
}

template <class Body> ZipEntryDn* ZipDn::wrapResult(Body&& body, int listHint) noexcept
{
    return forward(static_cast<ZipEntryDn*>(nullptr), [&](ClsZip2& zip) -> ZipEntryDn* {
        auto handle = std::make_unique<ZipEntryDn>(m_system, 0, 0);
        ClsZipEntry2* entry = body(zip);
        if (entry == nullptr) return nullptr;
        handle->m_entryId = entry->getEntryId();
        // Where the entry is listed, for NextEntry: the position asked for, else (an entry just
        // added) the end of the list.
        handle->m_listHint =
            zip.getEntryAt(listHint) == entry ? listHint : zip.get_NumEntries() - 1;
        return handle.release();
    });
}

// ---- Properties

int ZipDn::get_OemCodePage()
{
    ClsZip2* zip = getZip();
    return zip ? zip->get_OemCodePage() : oemCodePage();
}

void ZipDn::put_OemCodePage(int codePage)
{
    if (ClsZip2* zip = getZip()) zip->put_OemCodePage(codePage);
}

bool ZipDn::get_PasswordProtect()
{
    ClsZip2* zip = getZip();
    return zip && zip->get_PasswordProtect();
}

void ZipDn::put_PasswordProtect(bool on)
{
    if (ClsZip2* zip = getZip()) zip->put_PasswordProtect(on);
}

int ZipDn::get_Encryption()
{
    ClsZip2* zip = getZip();
    return zip ? zip->get_Encryption() : 0;
}

void ZipDn::put_Encryption(int encryption)
{
    if (ClsZip2* zip = getZip()) zip->put_Encryption(encryption);
}

int ZipDn::get_EncryptKeyLength()
{
    ClsZip2* zip = getZip();
    return zip ? zip->get_EncryptKeyLength() : 0;
}

void ZipDn::put_EncryptKeyLength(int bits)
{
    if (ClsZip2* zip = getZip()) zip->put_EncryptKeyLength(bits);
}

bool ZipDn::get_ClearArchiveAttribute()
{
    ClsZip2* zip = getZip();
    return zip && zip->get_ClearArchiveAttribute();
}

void ZipDn::put_ClearArchiveAttribute(bool on)
{
    if (ClsZip2* zip = getZip()) zip->put_ClearArchiveAttribute(on);
}

bool ZipDn::get_DiscardPaths()
{
    ClsZip2* zip = getZip();
    return zip && zip->get_DiscardPaths();
}

void ZipDn::put_DiscardPaths(bool on)
{
    if (ClsZip2* zip = getZip()) zip->put_DiscardPaths(on);
}

void ZipDn::get_PathPrefix(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_PathPrefix(out);
}

void ZipDn::put_PathPrefix(XString& prefix)
{
    if (ClsZip2* zip = getZip()) zip->put_PathPrefix(prefix);
}

void ZipDn::get_TempDir(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_TempDir(out);
}

void ZipDn::put_TempDir(XString& dir)
{
    if (ClsZip2* zip = getZip()) zip->put_TempDir(dir);
}

void ZipDn::get_Comment(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_Comment(out);
}

void ZipDn::put_Comment(XString& comment)
{
    if (ClsZip2* zip = getZip()) zip->put_Comment(comment);
}

void ZipDn::get_FileName(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_FileName(out);
}

void ZipDn::put_FileName(XString& path)
{
    if (ClsZip2* zip = getZip()) zip->put_FileName(path);
}

void ZipDn::get_AppendFromDir(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_AppendFromDir(out);
}

void ZipDn::put_AppendFromDir(XString& dir)
{
    if (ClsZip2* zip = getZip()) zip->put_AppendFromDir(dir);
}

void ZipDn::get_Proxy(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_Proxy(out);
}

void ZipDn::put_Proxy(XString& proxy)
{
    if (ClsZip2* zip = getZip()) zip->put_Proxy(proxy);
}

bool ZipDn::get_AutoTemp()
{
    ClsZip2* zip = getZip();
    return zip && zip->get_AutoTemp();
}

void ZipDn::put_AutoTemp(bool on)
{
    if (ClsZip2* zip = getZip()) zip->put_AutoTemp(on);
}

bool ZipDn::get_ExeNoInterface()
{
    ClsZip2* zip = getZip();
    return zip && zip->get_ExeNoInterface();
}

void ZipDn::put_ExeNoInterface(bool on)
{
    if (ClsZip2* zip = getZip()) zip->put_ExeNoInterface(on);
}

void ZipDn::get_AutoRun(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_AutoRun(out);
}

void ZipDn::put_AutoRun(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_AutoRun(text);
}

void ZipDn::get_AutoRunParams(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_AutoRunParams(out);
}

void ZipDn::put_AutoRunParams(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_AutoRunParams(text);
}

void ZipDn::get_ExeTitle(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_ExeTitle(out);
}

void ZipDn::put_ExeTitle(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_ExeTitle(text);
}

void ZipDn::get_ExeUnzipCaption(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_ExeUnzipCaption(out);
}

void ZipDn::put_ExeUnzipCaption(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_ExeUnzipCaption(text);
}

void ZipDn::get_ExeIconFile(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_ExeIconFile(out);
}

void ZipDn::put_ExeIconFile(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_ExeIconFile(text);
}

void ZipDn::get_ExeUnzipDir(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_ExeUnzipDir(out);
}

void ZipDn::put_ExeUnzipDir(XString& text)
{
    if (ClsZip2* zip = getZip()) zip->put_ExeUnzipDir(text);
}

int ZipDn::get_NumEntries()
{
    ClsZip2* zip = getZip();
    return zip ? zip->get_NumEntries() : 0;
}

int ZipDn::get_FileCount()
{
    ClsZip2* zip = getZip();
    return zip ? zip->get_FileCount() : 0;
}

void ZipDn::get_Version(XString& out)
{
    if (ClsZip2* zip = getZip()) zip->get_Version(out);
}

void ZipDn::SetPassword(XString& password)
{
    if (ClsZip2* zip = getZip()) zip->SetPassword(password);
}

// ---- Opening, new and close

bool ZipDn::NewZip(XString& path)
{
    return forward(false, [&](ClsZip2& z) { return z.NewZip(path); });
}

bool ZipDn::OpenZip(XString& path)
{
    return forward(false, [&](ClsZip2& z) { return z.OpenZip(path); });
}

bool ZipDn::OpenFromMemory(const u8* data, u32 length)
{
    return forward(false, [&](ClsZip2& z) {
        // The archive object copies what it opens; the buffer only lends it the bytes.
        DataBuffer view;
        view.borrowData(const_cast<u8*>(data), data ? length : 0);
        return z.OpenFromMemory(view);
    });
}

bool ZipDn::OpenFromWeb(XString& url)
{
    return forward(false, [&](ClsZip2& z) { return z.OpenFromWeb(url); });
}

bool ZipDn::CloseZip()
{
    return forward(false, [&](ClsZip2& z) { return z.CloseZip(); });
}

// ---- Entries

ZipEntryDn* ZipDn::FirstEntry()
{
    return wrapResult([](ClsZip2& z) { return z.FirstEntry(); });
}

ZipEntryDn* ZipDn::FirstMatchingEntry(XString& pattern)
{
    return wrapResult([&](ClsZip2& z) { return z.FirstMatchingEntry(pattern); });
}

ZipEntryDn* ZipDn::GetEntryByName(XString& name)
{
    return wrapResult([&](ClsZip2& z) { return z.GetEntryByName(name); });
}

ZipEntryDn* ZipDn::GetEntryByIndex(int index)
{
    return wrapResult([&](ClsZip2& z) { return z.GetEntryByIndex(index); }, index);
}

ZipEntryDn* ZipDn::GetEntryByID(u32 entryId)
{
    return wrapResult([&](ClsZip2& z) { return z.GetEntryByID(entryId); });
}

bool ZipDn::DeleteEntry(ZipEntryDn* entry)
{
    return forward(false, [&](ClsZip2& z) {
        ClsZipEntry2* e = entry ? entry->getEntry() : nullptr;
        return e != nullptr && z.DeleteEntry(e);
    });
}

void ZipDn::SetCompressionLevel(int level)
{
    if (ClsZip2* zip = getZip()) zip->SetCompressionLevel(level);
}

bool ZipDn::GetDirectoryAsXML(XString& out)
{
    return forward(false, [&](ClsZip2& z) { return z.GetDirectoryAsXML(out); });
}

bool ZipDn::IsPasswordProtected(XString& path)
{
    return forward(false, [&](ClsZip2& z) { return z.IsPasswordProtected(path); });
}

// ---- Writing

bool ZipDn::WriteZip(ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.WriteZip(callback); });
}

bool ZipDn::WriteZipAndClose(ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.WriteZipAndClose(callback); });
}

bool ZipDn::WriteToMemory(DataBuffer& out)
{
    return forward(false, [&](ClsZip2& z) {
        out.clear();
        return z.WriteToMemory(out);
    });
}

bool ZipDn::WriteExe(XString& exePath, ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.WriteExe(exePath, callback); });
}

// ---- Adding

bool ZipDn::AppendFiles(XString& pattern, bool recurse, ZipCallback* callback, int& count)
{
    return forward(false,
                   [&](ClsZip2& z) { return z.AppendFiles(pattern, recurse, callback, count); });
}

bool ZipDn::AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                          bool includeHidden, bool includeSystem, ZipCallback* callback, int& count)
{
    return forward(false, [&](ClsZip2& z) {
        return z.AppendFilesEx(pattern, recurse, saveExtraPath, archiveOnly, includeHidden,
                               includeSystem, callback, count);
    });
}

bool ZipDn::AppendMultiple(ClsStringArray* patterns, bool recurse, ZipCallback* callback,
                           int& count)
{
    if (patterns == nullptr) return false;
    return forward(
        false, [&](ClsZip2& z) { return z.AppendMultiple(patterns, recurse, callback, count); });
}

bool ZipDn::AppendOneFileOrDir(XString& path, bool saveExtraPath)
{
    return forward(false, [&](ClsZip2& z) { return z.AppendOneFileOrDir(path, saveExtraPath); });
}

bool ZipDn::AppendZip(XString& path)
{
    return forward(false, [&](ClsZip2& z) { return z.AppendZip(path); });
}

ZipEntryDn* ZipDn::AppendData(XString& name, const DataBuffer& bytes)
{
    return wrapResult([&](ClsZip2& z) { return z.appendDataEntry("AppendData", name, bytes); });
}

ZipEntryDn* ZipDn::AppendDataBytes(XString& name, const u8* data, u32 length)
{
    return wrapResult(
        [&](ClsZip2& z) { return z.appendDataBytes("AppendData", name, data, length); });
}

ZipEntryDn* ZipDn::AppendUnicode(XString& name, XString& text)
{
    return wrapResult([&](ClsZip2& z) {
        const char16_t* units = text.getUnicode();
        DataBuffer bytes;
        for (; units && *units; ++units) {
            const u8 pair[2] = {u8(*units & 0xFF), u8(*units >> 8)};
            if (!bytes.append(pair, 2)) throw std::bad_alloc();
        }
        return z.appendDataEntry("AppendUnicode", name, bytes);
    });
}

ZipEntryDn* ZipDn::AppendAnsi(XString& name, XString& text)
{
    return wrapResult([&](ClsZip2& z) {
        const char* ansi = text.getAnsi();
        return z.appendDataBytes("AppendAnsi", name, reinterpret_cast<const u8*>(ansi),
                                 text.getSizeAnsi());
    });
}

ZipEntryDn* ZipDn::AppendCompressed(XString& name, const DataBuffer& bytes)
{
    return wrapResult(
        [&](ClsZip2& z) { return z.AppendCompressed(name, bytes.getData2(), bytes.getSize()); });
}

ZipEntryDn* ZipDn::AppendBase64X(XString& name, XString& text)
{
    return wrapResult([&](ClsZip2& z) { return z.AppendBase64(name, text); });
}

ZipEntryDn* ZipDn::AppendHexX(XString& name, XString& text)
{
    return wrapResult([&](ClsZip2& z) { return z.AppendHex(name, text); });
}

ZipEntryDn* ZipDn::AppendNew(XString& name)
{
    return wrapResult([&](ClsZip2& z) { return z.AppendNew(name); });
}

ZipEntryDn* ZipDn::InsertNew(XString& name, int index)
{
    return wrapResult([&](ClsZip2& z) { return z.InsertNew(name, index); });
}

void ZipDn::SetExclusions(ClsStringArray* patterns)
{
    if (ClsZip2* zip = getZip()) zip->SetExclusions(patterns);
}

ClsStringArray* ZipDn::GetExclusions()
{
    return forward(static_cast<ClsStringArray*>(nullptr),
                   [](ClsZip2& z) { return z.GetExclusions(); });
}

void ZipDn::ExcludeDir(XString& name)
{
    if (ClsZip2* zip = getZip()) zip->ExcludeDir(name);
}

// ---- Extracting

bool ZipDn::Extract(XString& dir, ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.Extract(dir, callback); });
}

bool ZipDn::ExtractNewer(XString& dir, ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.ExtractNewer(dir, callback); });
}

bool ZipDn::ExtractInto(XString& dir, ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.ExtractInto(dir, callback); });
}

bool ZipDn::ExtractMatching(XString& dir, XString& pattern, ZipCallback* callback)
{
    return forward(false, [&](ClsZip2& z) { return z.ExtractMatching(dir, pattern, callback); });
}

int ZipDn::Unzip(XString& dir, ZipCallback* callback)
{
    return forward(-1, [&](ClsZip2& z) { return z.Unzip(dir, callback); });
}

int ZipDn::UnzipNewer(XString& dir, ZipCallback* callback)
{
    return forward(-1, [&](ClsZip2& z) { return z.UnzipNewer(dir, callback); });
}

int ZipDn::UnzipInto(XString& dir, ZipCallback* callback)
{
    return forward(-1, [&](ClsZip2& z) { return z.UnzipInto(dir, callback); });
}

int ZipDn::UnzipMatching(XString& dir, XString& pattern, bool verbose, ZipCallback* callback)
{
    return forward(-1,
                   [&](ClsZip2& z) { return z.UnzipMatching(dir, pattern, verbose, callback); });
}

int ZipDn::UnzipMatchingInto(XString& dir, XString& pattern, bool verbose, ZipCallback* callback)
{
    return forward(
        -1, [&](ClsZip2& z) { return z.UnzipMatchingInto(dir, pattern, verbose, callback); });
}

// ---- Log

void ZipDn::GetLogXml(XString& out, bool crlf)
{
    if (ClsZip2* zip = getZip()) zip->GetXmlLogX(out, crlf);
}

void ZipDn::GetLogHtml(XString& out, bool crlf)
{
    if (ClsZip2* zip = getZip()) zip->GetHtmlLogX(out, crlf);
}

void ZipDn::GetLogText(XString& out, bool crlf)
{
    if (ClsZip2* zip = getZip()) zip->GetTextLogX(out, crlf);
}

bool ZipDn::SaveXmlLog(XString& path)
{
    ClsZip2* zip = getZip();
    return zip && zip->SaveXmlLogX(path);
}

} // namespace varnock
