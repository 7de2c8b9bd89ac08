#include <varnock/mime/ClsMime.h>

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/mime/SharedMime.h>

#include <memory>
#include <utility>

namespace varnock {

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr const char* kXmlRootTag = "mime_message";

// The tree's reference held by a view, given back when the view lets go.
void release(SharedMime*& shared)
{
    if (shared) shared->decRefCount();
    shared = nullptr;
}

} // namespace

ClsMime::ClsMime()
{
    std::unique_ptr<SharedMime> fresh(new SharedMime());
    attachShared(fresh.get(), fresh->getMessage());
    fresh.release();
}

ClsMime::~ClsMime()
{
    release(m_shared);
}

void ClsMime::attachShared(SharedMime* shared, MimeMessage2* part)
{
    // The token is the one step that may throw; it is taken before anything changes.
    std::weak_ptr<const void> alive = part->lifeToken();
    shared->incRefCount();
    release(m_shared);
    m_shared = shared;
    m_part = part;
    m_partAlive = std::move(alive);
}

ClsMime* ClsMime::createPartObject(SharedMime* shared, MimeMessage2* part)
{
    std::unique_ptr<ClsMime> view(new ClsMime());
    view->attachShared(shared, part);
    return view.release();
}

MimeMessage2& ClsMime::current()
{
    if (m_partAlive.expired()) {
        // Made before the old reference goes, so running out of memory here leaves the view
        // stale but consistent (it is checked again on the next call).
        std::unique_ptr<SharedMime> fresh(new SharedMime());
        attachShared(fresh.get(), fresh->getMessage());
        fresh.release();
        m_log.logError("The part this object viewed was removed from its message; the object "
                       "now holds a new empty part.");
    }
    return *m_part;
}

MimeMessage2* ClsMime::getMimeMessage()
{
    return runNoThrow<MimeMessage2*>(nullptr, [&] { return &current(); });
}

// ---- Loading

bool ClsMime::LoadMimeX(XString& text)
{
    CallFrame frame(*this, "LoadMime");
    return frame.run(false, [&] {
        current().loadMime(text.getUtf8Sb(), &m_log);
        return true;
    });
}

bool ClsMime::LoadMime(const StringBuffer& text)
{
    CallFrame frame(*this, "LoadMime");
    return frame.run(false, [&] {
        current().loadMime(text, &m_log);
        return true;
    });
}

bool ClsMime::loadBytes(const DataBuffer& bytes)
{
    // loadMimeBytes carries NUL bytes as placeholders itself; it refuses only a text whose
    // placeholders would pass the part's decoding limit, which is a failure, not a load.
    if (!current().loadMimeBytes(bytes.getData2(), bytes.getSize(), &m_log)) {
        m_log.logError("The MIME text was not loaded.");
        return false;
    }
    return true;
}

bool ClsMime::LoadMimeBinary(const DataBuffer& bytes)
{
    return runNoThrow(
        false, [&] { return loadBytes(bytes); },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsMime::LoadMimeFileX(XString& path)
{
    return LoadMimeFile(path.getUtf8());
}

bool ClsMime::LoadMimeFile(const char* utf8Path)
{
    CallFrame frame(*this, "LoadMimeFile");
    return frame.run(false, [&] {
        DataBuffer bytes;
        if (!bytes.loadFileUtf8(utf8Path, &m_log)) return false;
        return loadBytes(bytes);
    });
}

bool ClsMime::loadXmlText(const StringBuffer& xml)
{
    MimeMessage2& part = current();
    std::unique_ptr<MimeMessage2> built =
        MimeMessage2::createFromXml(xml, kXmlRootTag, part.getUseMmMessage(), &m_log);
    if (!built) {
        m_log.logError("Failed to create MIME from XML");
        return false;
    }
    part.takeFrom(*built);
    return true;
}

bool ClsMime::LoadXmlX(XString& xml)
{
    CallFrame frame(*this, "LoadXml");
    return frame.run(false, [&] { return loadXmlText(xml.getUtf8Sb()); });
}

bool ClsMime::LoadXml(const StringBuffer& xml)
{
    CallFrame frame(*this, "LoadXml");
    return frame.run(false, [&] { return loadXmlText(xml); });
}

bool ClsMime::LoadXmlFileX(XString& path)
{
    return LoadXmlFile(path.getUtf8());
}

bool ClsMime::LoadXmlFile(const char* utf8Path)
{
    CallFrame frame(*this, "LoadXmlFile");
    return frame.run(false, [&] {
        std::unique_ptr<StringBuffer> text(StringBuffer::createFromFile(utf8Path, &m_log));
        if (!text) return false;
        return loadXmlText(*text);
    });
}

// ---- Rendering and saving

namespace {

// Runs render into a fresh buffer and hands it to out only when it is complete.
template <class Render> bool renderInto(XString& out, Render render)
{
    out.clear();
    StringBuffer text;
    render(text);
    out.setFromUtf8(text.getString());
    return true;
}

} // namespace

bool ClsMime::GetMimeX(XString& out)
{
    CallFrame frame(*this, "GetMime");
    return frame.run(
        false, [&] { return renderInto(out, [&](StringBuffer& t) { current().getMime(t); }); });
}

bool ClsMime::GetMime(StringBuffer& out)
{
    CallFrame frame(*this, "GetMime");
    return frame.run(false, [&] {
        out.clear();
        current().getMime(out);
        return true;
    });
}

bool ClsMime::GetEntireHeadX(XString& out)
{
    CallFrame frame(*this, "GetEntireHead");
    return frame.run(false, [&] {
        return renderInto(out, [&](StringBuffer& t) { current().getHeaderText(t); });
    });
}

bool ClsMime::GetEntireHead(StringBuffer& out)
{
    CallFrame frame(*this, "GetEntireHead");
    return frame.run(false, [&] {
        out.clear();
        current().getHeaderText(out);
        return true;
    });
}

bool ClsMime::GetEntireBodyX(XString& out)
{
    return runNoThrow(
        false,
        [&] { return renderInto(out, [&](StringBuffer& t) { current().getEntireBody(t); }); },
        [&](EscapeKind kind, const char* what) {
            out.clear();
            logEscape(&m_log, kind, what);
        });
}

bool ClsMime::GetXmlX(XString& out)
{
    CallFrame frame(*this, "GetXml");
    return frame.run(
        false, [&] { return renderInto(out, [&](StringBuffer& t) { current().getXml(t); }); });
}

bool ClsMime::GetXml(StringBuffer& out)
{
    CallFrame frame(*this, "GetXml");
    return frame.run(false, [&] {
        out.clear();
        current().getXml(out);
        return true;
    });
}

bool ClsMime::SaveMimeX(XString& path)
{
    return SaveMime(path.getUtf8());
}

bool ClsMime::SaveMime(const char* utf8Path)
{
    CallFrame frame(*this, "SaveMime");
    return frame.run(false, [&] {
        // The rendered bytes go to the file as they are: NUL bytes of opaque bodies are bytes
        // there already, and a body that holds the placeholder's text keeps that text.
        DataBuffer bytes;
        current().getMimeBytes(bytes);
        return bytes.saveToFileUtf8(utf8Path, &m_log);
    });
}

bool ClsMime::SaveXmlX(XString& path)
{
    return SaveXml(path.getUtf8());
}

bool ClsMime::SaveXml(const char* utf8Path)
{
    CallFrame frame(*this, "SaveXml");
    return frame.run(false, [&] {
        StringBuffer xml;
        current().getXml(xml);
        return FileSys::writeEntireFileUtf8(utf8Path, xml.getString(), xml.getSize(), &m_log);
    });
}

// ---- Parts

int ClsMime::get_NumParts()
{
    return runNoThrow(0, [&] { return current().getNumParts(); });
}

ClsMime* ClsMime::GetPart(int index)
{
    CallFrame frame(*this, "GetPart");
    return frame.run<ClsMime*>(nullptr, [&]() -> ClsMime* {
        MimeMessage2& part = current();
        MimeMessage2* sub = part.getPart(index);
        if (sub == nullptr) {
            m_log.logError("Failed to get MIME message part");
            m_log.logDataLong("num_parts", part.getNumParts());
            m_log.logDataLong("requested_part_index", index);
            return nullptr;
        }
        return createPartObject(m_shared, sub);
    });
}

void ClsMime::makeContainer()
{
    MimeMessage2& part = current();
    if (part.isMultipart()) return;
    DataBuffer text;
    part.getMimeBytes(text);
    std::unique_ptr<MimeMessage2> old(new MimeMessage2());
    old->setDecodeLimit(part.getDecodeLimit());
    old->loadMimeBytes(text.getData2(), text.getSize(), &m_log);
    part.newMultipartMixed();
    part.appendPart(std::move(old));
}

bool ClsMime::AppendPart(ClsMime& other)
{
    CallFrame frame(*this, "AppendPart");
    return frame.run(false, [&] {
        // The copy is taken first: other may view this very part or one below it, which the
        // container step rebuilds.
        DataBuffer text;
        other.current().getMimeBytes(text);
        std::unique_ptr<MimeMessage2> copy(new MimeMessage2());
        copy->loadMimeBytes(text.getData2(), text.getSize(), &m_log);
        makeContainer();
        current().appendPart(std::move(copy));
        return true;
    });
}

bool ClsMime::AppendPartFromFileX(XString& path)
{
    return AppendPartFromFile(path.getUtf8());
}

bool ClsMime::AppendPartFromFile(const char* utf8Path)
{
    CallFrame frame(*this, "AppendPartFromFile");
    return frame.run(false, [&] {
        // The part is built first, so a file that cannot be read leaves the message unchanged.
        std::unique_ptr<MimeMessage2> part(new MimeMessage2());
        if (!buildPartFromFile(utf8Path, *part, true)) return false;
        makeContainer();
        current().appendPart(std::move(part));
        return true;
    });
}

bool ClsMime::RemovePart(int index)
{
    return runNoThrow(
        false,
        [&] {
            current().removePart(index);
            return true;
        },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsMime::NewMultipartMixed()
{
    CallFrame frame(*this, "NewMultipartMixed");
    return frame.run(false, [&] {
        current().newMultipartMixed();
        return true;
    });
}

bool ClsMime::NewMultipartRelated()
{
    CallFrame frame(*this, "NewMultipartRelated");
    return frame.run(false, [&] {
        current().newMultipartRelated();
        return true;
    });
}

bool ClsMime::NewMultipartAlternative()
{
    CallFrame frame(*this, "NewMultipartAlternative");
    return frame.run(false, [&] {
        current().newMultipartAlternative();
        return true;
    });
}

bool ClsMime::NewMessageRfc822(ClsMime* other)
{
    CallFrame frame(*this, "NewMessageRfc822");
    return frame.run(false, [&] {
        if (other == nullptr) {
            m_log.logError("NULL argument");
            return false;
        }
        // Rendered before the clear: other may view this part or one below it. The message is
        // kept byte for byte; converting its 8-bit text would change the message it carries.
        DataBuffer text;
        other->current().getMimeBytes(text);
        MimeMessage2& part = current();
        part.clear();
        part.setContentType("message/rfc822");
        part.setBodyExact(text.getData2(), text.getSize());
        return true;
    });
}

void ClsMime::get_VersionX(XString& out)
{
    runNoThrowVoid([&] { out.setFromUtf8(kVersion); },
                   [&](EscapeKind, const char*) { out.clear(); });
}

// ---- Content-type predicates

bool ClsMime::mediaTypeIs(const char* type)
{
    return runNoThrow(
        false, [&] { return StringBuffer(current().getContentTypeStr()).equalsIgnoreCase(type); });
}

bool ClsMime::mediaTypeBegins(const char* prefix)
{
    return runNoThrow(false, [&] {
        const char* type = current().getContentTypeStr();
        for (; *prefix; ++prefix, ++type) {
            const auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            };
            if (*type == '\0' || lower(*type) != lower(*prefix)) return false;
        }
        return true;
    });
}

bool ClsMime::IsMultipart()
{
    return runNoThrow(false, [&] { return current().isMultipart(); });
}
bool ClsMime::IsPlainText()
{
    return mediaTypeIs("text/plain");
}
bool ClsMime::IsHtml()
{
    return mediaTypeIs("text/html");
}
bool ClsMime::IsXml()
{
    return mediaTypeIs("text/xml");
}
bool ClsMime::IsMultipartMixed()
{
    return mediaTypeIs("multipart/mixed");
}
bool ClsMime::IsMultipartAlternative()
{
    return mediaTypeIs("multipart/alternative");
}
bool ClsMime::IsMultipartRelated()
{
    return mediaTypeIs("multipart/related");
}
bool ClsMime::IsText()
{
    return mediaTypeBegins("text/");
}
bool ClsMime::IsApplicationData()
{
    return mediaTypeBegins("application/");
}
bool ClsMime::IsImage()
{
    return mediaTypeBegins("image/");
}
bool ClsMime::IsAudio()
{
    return mediaTypeBegins("audio/");
}
bool ClsMime::IsVideo()
{
    return mediaTypeBegins("video/");
}
bool ClsMime::IsAttachment()
{
    return runNoThrow(false, [&] { return current().isAttachment(); });
}

} // namespace varnock
