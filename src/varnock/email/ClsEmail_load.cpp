// ClsEmail: loading the e-mail from EML files, MIME text, XML and Mime objects, and writing it
// out as MIME text, EML and XML files, Mime objects and web-archive files.
//
// The rule every load keeps: the new engine is built whole before anything is replaced. Only a
// built engine takes the old one's place (replaceEngine), so a file that cannot be read, XML that
// holds no message or a build that runs out of memory leaves the e-mail, and always the replace
// patterns, as they were.
//
// Files are written whole through FileSys: the bytes go to a new file beside the name, which
// takes the name only once every byte is written, so a failed save leaves the old file intact.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>
#include <varnock/mime/MimeMessage2.h>

#include <memory>
#include <string>

namespace varnock {

namespace {

constexpr const char* kFilenameMissing = "The filename parameter is missing";
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" ?>\n";
constexpr const char* kMhtBaseName = "tmpMht.mht";

// The trimmed UTF-8 form of a path argument.
StringBuffer trimmedPath(const char* utf8Path)
{
    StringBuffer path(utf8Path ? utf8Path : "");
    path.trimWhitespace();
    return path;
}

// The e-mail held in the XML form, signed and encrypted layers unwrapped; null when the text
// holds no "mime_message" element.
std::unique_ptr<Email2> buildFromXml(const StringBuffer& xml, LogBase* log)
{
    std::unique_ptr<MimeMessage2> message =
        MimeMessage2::createFromXml(xml, "mime_message", true, log);
    if (!message) return nullptr;
    return Email2::createFromMimeMessage(*message, true, false, log);
}

// A private copy of the part and everything below it. The e-mail is built from the copy because
// building takes fields and bodies out of the tree it is given (the Bcc field, the body of an
// attached message or of a uuencoded part), and the Mime object must not change.
std::unique_ptr<MimeMessage2> copyOfPart(const MimeMessage2& part, LogBase* log)
{
    DataBuffer bytes;
    part.getMimeBytes(bytes);
    std::unique_ptr<MimeMessage2> copy(new MimeMessage2());
    if (!copy->loadMimeBytes(bytes.getData2(), bytes.getSize(), log)) return nullptr;
    return copy;
}

// Deletes the temporary file it names when the member that made it fails on the way.
struct TempFileRemover {
    std::string path;
    TempFileRemover() = default;
    TempFileRemover(const TempFileRemover&) = delete;
    TempFileRemover& operator=(const TempFileRemover&) = delete;
    ~TempFileRemover()
    {
        if (!path.empty()) FileSys::deleteFileUtf8(path.c_str(), nullptr);
    }
};

} // namespace

// ---- Loading

bool ClsEmail::LoadEmlX(XString& path)
{
    return LoadEml(path.getUtf8());
}

bool ClsEmail::LoadEml(const char* utf8Path)
{
    return runNoThrow(
        false,
        [&] {
            std::unique_ptr<StringBuffer> text(StringBuffer::createFromFile(utf8Path, &m_log));
            if (!text) return false;
            std::unique_ptr<Email2> fresh = Email2::createFromMimeText(*text, true, false, &m_log);
            if (!fresh) return false;
            replaceEngine(std::move(fresh));
            return true;
        },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsEmail::LoadXmlX(XString& path)
{
    return LoadXml(path.getUtf8());
}

bool ClsEmail::LoadXml(const char* utf8Path)
{
    return runNoThrow(
        false,
        [&] {
            std::unique_ptr<StringBuffer> text(StringBuffer::createFromFile(utf8Path, &m_log));
            if (!text) return false;
            std::unique_ptr<Email2> fresh = buildFromXml(*text, &m_log);
            if (!fresh) return false;
            replaceEngine(std::move(fresh));
            return true;
        },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsEmail::LoadXmlStringX(XString& xml)
{
    return runNoThrow(
        false, [&] { return SetFromXmlText(xml.getUtf8Sb()); },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsEmail::SetFromXmlText(const StringBuffer& xml)
{
    return runNoThrow(
        false,
        [&] {
            std::unique_ptr<Email2> fresh = buildFromXml(xml, &m_log);
            if (!fresh) return false;
            replaceEngine(std::move(fresh));
            return true;
        },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsEmail::SetFromMimeTextX(XString& text, bool unwrapSecurity)
{
    return runNoThrow(
        false, [&] { return SetFromMimeText(text.getUtf8Sb(), unwrapSecurity); },
        [this](EscapeKind kind, const char* what) { logEscape(&m_log, kind, what); });
}

bool ClsEmail::SetFromMimeText(const StringBuffer& text, bool unwrapSecurity)
{
    CallFrame frame(*this, "SetFromMimeText");
    const bool ok = frame.run(false, [&] {
        std::unique_ptr<Email2> fresh =
            Email2::createFromMimeText(text, unwrapSecurity, false, &m_log);
        if (!fresh) return false;
        replaceEngine(std::move(fresh));
        return true;
    });
    if (!ok) m_log.logError("Failed to create email object from MIME text");
    return ok;
}

bool ClsEmail::SetFromMimeObject(ClsMime* mime)
{
    CallFrame frame(*this, "SetFromMimeObject");
    const bool ok = frame.run(false, [&] {
        if (!mime) {
            m_log.logError("NULL parameter");
            return false;
        }
        std::unique_ptr<Email2> fresh;
        if (const MimeMessage2* part = mime->getMimeMessage()) {
            std::unique_ptr<MimeMessage2> copy = copyOfPart(*part, &m_log);
            if (copy) fresh = Email2::createFromMimeMessage(*copy, false, false, &m_log);
        }
        if (!fresh) {
            StringBuffer text;
            mime->GetMime(text);
            fresh = Email2::createFromMimeText(text, false, false, &m_log);
        }
        if (!fresh) return false;
        replaceEngine(std::move(fresh));
        return true;
    });
    if (!ok && mime) m_log.logError("Failed to create email object from MIME object");
    return ok;
}

// ---- Writing

bool ClsEmail::GetMime(StringBuffer& out)
{
    CallFrame frame(*this, "GetMime");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        const bool fix8bit = !e->contentType().equalsIgnoreCase("message/rfc822");
        e->renderMime(e, out, nullptr, &m_log, 0, fix8bit);
        return true;
    });
}

bool ClsEmail::GetMimeX(XString& out)
{
    return runNoThrow(
        false,
        [&] {
            out.clear();
            StringBuffer text;
            if (!GetMime(text)) return false;
            if (text.is7bit())
                out.setFromUtf8(text.getString());
            else
                out.setFromAnsi(text.getString());
            return true;
        },
        [&](EscapeKind kind, const char* what) {
            out.clear();
            logEscape(&m_log, kind, what);
        });
}

bool ClsEmail::GetXml(StringBuffer& out)
{
    CallFrame frame(*this, "GetXml");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        e->getXml(out, true, &m_log);
        return true;
    });
}

bool ClsEmail::GetXmlX(XString& out)
{
    return runNoThrow(
        false,
        [&] {
            out.clear();
            StringBuffer xml;
            if (!GetXml(xml)) return false;
            out.setFromUtf8(xml.getString());
            return true;
        },
        [&](EscapeKind kind, const char* what) {
            out.clear();
            logEscape(&m_log, kind, what);
        });
}

bool ClsEmail::SaveEmlX(XString& path)
{
    return SaveEml(path.getUtf8());
}

bool ClsEmail::SaveEml(const char* utf8Path)
{
    CallFrame frame(*this, "SaveEml");
    return frame.run(false, [&] {
        const StringBuffer path = trimmedPath(utf8Path);
        if (path.getSize() == 0) {
            m_log.logError(kFilenameMissing);
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer mime;
        e->renderMime(e, mime, nullptr, &m_log, 0, false);
        if (!FileSys::writeEntireFileUtf8(path.getString(), mime.getString(), mime.getSize(),
                                          &m_log)) {
            m_log.logError("Failed to write EML file.");
            return false;
        }
        // The file just written keeps the field; the e-mail loses it only once that file exists,
        // so a save that failed can be tried again with the e-mail as it was.
        e->removeHeaderField("X-Unsent");
        return true;
    });
}

bool ClsEmail::SaveXmlX(XString& path)
{
    return SaveXml(path.getUtf8());
}

bool ClsEmail::SaveXml(const char* utf8Path)
{
    CallFrame frame(*this, "SaveXml");
    return frame.run(false, [&] {
        const StringBuffer path = trimmedPath(utf8Path);
        if (path.getSize() == 0) {
            m_log.logError(kFilenameMissing);
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer xml(kXmlDeclaration);
        e->getXml(xml, true, &m_log);
        xml.toLF();
        return FileSys::writeEntireFileUtf8(path.getString(), xml.getString(), xml.getSize(),
                                            &m_log);
    });
}

ClsMime* ClsEmail::GetMimeObject()
{
    CallFrame frame(*this, "GetMimeObject");
    return frame.run<ClsMime*>(nullptr, [&]() -> ClsMime* {
        Email2* e = engineOrError();
        if (!e) return nullptr;
        StringBuffer xml;
        e->getXml(xml, false, &m_log);
        std::unique_ptr<ClsMime> mime(new ClsMime());
        if (!mime->loadXmlInternal(xml)) {
            m_log.logError("Failed to create MIME object from the email's XML");
            return nullptr;
        }
        return mime.release();
    });
}

bool ClsEmail::CreateTempMhtX(XString& path)
{
    CallFrame frame(*this, "CreateTempMht");
    const bool ok = frame.run(false, [&] {
        StringBuffer target = trimmedPath(path.getUtf8());
        path.clear();
        Email2* e = engineOrError();
        if (!e) return false;
        std::unique_ptr<Email2> copy = e->cloneForMht(&m_log);
        if (!copy) {
            m_log.logError("Failed to make the web-archive copy of the email");
            return false;
        }
        StringBuffer mime;
        copy->renderMime(copy.get(), mime, nullptr, &m_log, 0, false);
        copy.reset();

        TempFileRemover remover;
        if (target.getSize() == 0) {
            // The name is created here, exclusively and private to this user, so nobody else
            // can hold or replace the file the archive is written into.
            if (!FileSys::getTempFilenameInTempDirUtf8(kMhtBaseName, target)) {
                m_log.logError("Failed to create a temporary file");
                if (target.getSize()) m_log.logData("filename", target.getString());
                return false;
            }
            remover.path = target.getString();
        }
        if (!FileSys::writeEntireFileUtf8(target.getString(), mime.getString(), mime.getSize(),
                                          &m_log))
            return false;
        remover.path.clear();
        path.setFromUtf8(target.getString());
        return true;
    });
    if (!ok) path.clear();
    return ok;
}

} // namespace varnock
