// The mail manager's loaders: stored mail (an EML file, MIME text, an mbox file, the XML form of
// one e-mail and of a bundle) turned into new e-mail and bundle objects. The mbox and bundle
// readers run in the retrieval engine so that its filter applies; LoadXmlFile reads a bundle as
// it was stored, with a temporary engine of default settings.
//
// Order: the bundles come out in the reverse of the source's order (the engine's list is taken
// from its last e-mail to its first). Applications rely on that order; keep it.
#include <varnock/mail/ClsMailMan.h>

#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/LogBase.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/MailBundle.h>
#include <varnock/mail/MailMan.h>

#include <memory>
#include <new>
#include <utility>

namespace varnock {

namespace {

constexpr const char* kEmlFailed = "Failed to load EML file to create email object.";
constexpr const char* kMimeFailed = "Failed to create email object from MIME string";
constexpr const char* kXmlEmailFailed = "Failed to load XML email";

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// A new e-mail that load (one of ClsEmail's file loaders) filled from the file; null, with failure
// and the file's name in the log, when it could not.
ClsEmail* emailFromFile(const char* utf8Path, bool (ClsEmail::*load)(const char*),
                        const char* failure, LogBase& log)
{
    std::unique_ptr<ClsEmail> email(new ClsEmail());
    if (!((*email).*load)(orEmpty(utf8Path))) {
        log.logError(failure);
        log.logData("filename", orEmpty(utf8Path));
        return nullptr;
    }
    return email.release();
}

} // namespace

void ClsMailMan::adoptReversed(MailBundle& loaded, ClsEmailBundle& bundle, bool resetDate,
                               int sourceKind)
{
    for (int i = loaded.getCount() - 1; i >= 0; --i) {
        std::unique_ptr<Email2> e = loaded.removeAt(i);
        if (!e) continue;
        if (resetDate) e->setDateNow();
        e->fix8bitEncodings();
        e->setSourceKind(sourceKind);
        if (!bundle.adoptEmail(std::unique_ptr<ClsEmail>(new ClsEmail(std::move(e)))))
            throw std::bad_alloc();
    }
}

ClsEmail* ClsMailMan::LoadEml(const char* utf8Path)
{
    CallFrame frame(*this, "LoadEml");
    return frame.run<ClsEmail*>(
        nullptr, [&] { return emailFromFile(utf8Path, &ClsEmail::LoadEml, kEmlFailed, m_log); });
}

ClsEmail* ClsMailMan::LoadEmlX(XString& path)
{
    return runNoThrow<ClsEmail*>(nullptr, [&] { return LoadEml(path.getUtf8()); });
}

ClsEmail* ClsMailMan::LoadMime(const StringBuffer& mime)
{
    CallFrame frame(*this, "LoadMime");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        std::unique_ptr<Email2> e =
            Email2::createFromMimeText(mime, m_autoUnwrapSecurity, false, &m_log);
        if (!e) {
            m_log.logError(kMimeFailed);
            return nullptr;
        }
        if (m_resetDateOnLoad) e->setDateNow();
        return new ClsEmail(std::move(e));
    });
}

ClsEmail* ClsMailMan::LoadMimeX(XString& mime)
{
    return runNoThrow<ClsEmail*>(nullptr, [&] { return LoadMime(mime.getUtf8Sb()); });
}

ClsEmail* ClsMailMan::LoadXmlEmail(const char* utf8Path)
{
    CallFrame frame(*this, "LoadXmlEmail");
    return frame.run<ClsEmail*>(nullptr, [&] {
        return emailFromFile(utf8Path, &ClsEmail::LoadXml, kXmlEmailFailed, m_log);
    });
}

ClsEmail* ClsMailMan::LoadXmlEmailX(XString& path)
{
    return runNoThrow<ClsEmail*>(nullptr, [&] { return LoadXmlEmail(path.getUtf8()); });
}

ClsEmail* ClsMailMan::LoadXmlEmailString(const StringBuffer& xml)
{
    CallFrame frame(*this, "LoadXmlEmailString");
    return frame.run<ClsEmail*>(nullptr, [&]() -> ClsEmail* {
        std::unique_ptr<ClsEmail> email(new ClsEmail());
        if (!email->SetFromXmlText(xml)) {
            m_log.logError(kXmlEmailFailed);
            return nullptr;
        }
        return email.release();
    });
}

ClsEmail* ClsMailMan::LoadXmlEmailStringX(XString& xml)
{
    return runNoThrow<ClsEmail*>(nullptr, [&] { return LoadXmlEmailString(xml.getUtf8Sb()); });
}

ClsEmailBundle* ClsMailMan::LoadMbx(const char* utf8Path)
{
    CallFrame frame(*this, "LoadMbx");
    return frame.run<ClsEmailBundle*>(nullptr, [&]() -> ClsEmailBundle* {
        std::unique_ptr<MailBundle> loaded =
            m_pop.loadMbx(orEmpty(utf8Path), m_autoUnwrapSecurity, m_log);
        std::unique_ptr<ClsEmailBundle> bundle(new ClsEmailBundle());
        adoptReversed(*loaded, *bundle, m_resetDateOnLoad, Email2::kSourceMbox);
        return bundle.release();
    });
}

ClsEmailBundle* ClsMailMan::LoadMbxX(XString& path)
{
    return runNoThrow<ClsEmailBundle*>(nullptr, [&] { return LoadMbx(path.getUtf8()); });
}

ClsEmailBundle* ClsMailMan::LoadXmlString(const StringBuffer& xml)
{
    CallFrame frame(*this, "LoadXmlString");
    return frame.run<ClsEmailBundle*>(nullptr, [&]() -> ClsEmailBundle* {
        std::unique_ptr<MailBundle> loaded = m_pop.loadXmlBundle(xml, m_autoUnwrapSecurity, m_log);
        if (!loaded) return nullptr;
        std::unique_ptr<ClsEmailBundle> bundle(new ClsEmailBundle());
        adoptReversed(*loaded, *bundle, m_resetDateOnLoad, Email2::kSourceXml);
        return bundle.release();
    });
}

ClsEmailBundle* ClsMailMan::LoadXmlStringX(XString& xml)
{
    return runNoThrow<ClsEmailBundle*>(nullptr, [&] { return LoadXmlString(xml.getUtf8Sb()); });
}

ClsEmailBundle* ClsMailMan::LoadXmlFile(const char* utf8Path)
{
    CallFrame frame(*this, "LoadXmlFile");
    return frame.run<ClsEmailBundle*>(nullptr, [&]() -> ClsEmailBundle* {
        std::unique_ptr<ClsEmailBundle> bundle(new ClsEmailBundle());
        if (!xmlFileToBundle(orEmpty(utf8Path), *bundle, m_log)) return nullptr;
        return bundle.release();
    });
}

ClsEmailBundle* ClsMailMan::LoadXmlFileX(XString& path)
{
    return runNoThrow<ClsEmailBundle*>(nullptr, [&] { return LoadXmlFile(path.getUtf8()); });
}

bool ClsMailMan::xmlStringToBundle(const StringBuffer& xml, ClsEmailBundle& bundle, LogBase& log)
{
    // A bundle read as it was stored: no filter, and the S/MIME layers stay in place.
    return runNoThrow(
        false,
        [&] {
            MailMan stored;
            std::unique_ptr<MailBundle> loaded = stored.loadXmlBundle(xml, false, log);
            if (!loaded) return false;
            adoptReversed(*loaded, bundle, false, Email2::kSourceXml);
            return true;
        },
        [&](EscapeKind kind, const char* what) { logEscape(&log, kind, what); });
}

bool ClsMailMan::xmlFileToBundle(const char* utf8Path, ClsEmailBundle& bundle, LogBase& log)
{
    return runNoThrow(
        false,
        [&] {
            std::unique_ptr<StringBuffer> text(
                StringBuffer::createFromFile(orEmpty(utf8Path), &log));
            return text && xmlStringToBundle(*text, bundle, log);
        },
        [&](EscapeKind kind, const char* what) { logEscape(&log, kind, what); });
}

} // namespace varnock
