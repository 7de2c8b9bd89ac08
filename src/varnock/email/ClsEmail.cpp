/*
 * Creates and holds the e-mail engine behind the facade and supplies the shared steps: fetching or
 * swapping the engine, checking an index, adopting a charset and copying text out. An engine that
 * could not be made at construction is tried again by getEmail2, so m_engine may be null and is
 * best reached through getEmail2 or engineOrError.
 */
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/Charset.h>
#include <varnock/text/UnicodeInfo.h>

#include <string>

namespace varnock {

namespace {

// Turns a failed creation into null, so the constructors can finish without an engine.
std::unique_ptr<Email2> newDefaultEmail() noexcept
{
    return runNoThrow<std::unique_ptr<Email2>>(nullptr, [] { return Email2::createNewEmail(); });
}

} // namespace

ClsEmail::ClsEmail() : m_engine(newDefaultEmail())
{
    if (m_engine) m_engine->setSourceKind(Email2::kSourceNew);
}

ClsEmail::ClsEmail(Email2* engine) : m_engine(engine)
{
    if (!m_engine) m_engine = newDefaultEmail();
}

ClsEmail::ClsEmail(std::unique_ptr<Email2> engine) : m_engine(std::move(engine))
{
    if (!m_engine) m_engine = newDefaultEmail();
}

ClsEmail::~ClsEmail() = default;

Email2* ClsEmail::getEmail2()
{
    if (!m_engine) m_engine = newDefaultEmail();
    return m_engine.get();
}

Email2* ClsEmail::engineOrError()
{
    Email2* e = getEmail2();
    if (!e) m_log.logError("No internal email object");
    return e;
}

void ClsEmail::replaceEngine(std::unique_ptr<Email2> fresh)
{
    // The move deletes the old engine, so pointers obtained earlier from getEmail2 dangle
    // afterwards.
    if (fresh) m_engine = std::move(fresh);
}

void ClsEmail::logIndexError(IndexKind kind, int index, int count)
{
    const char* what = "attachment";
    const char* countName = "num_attachments";
    if (kind == IndexKind::RelatedItem) {
        what = "related item";
        countName = "num_related_items";
    } else if (kind == IndexKind::AttachedMessage) {
        what = "attached message";
        countName = "num_attached_msgs";
    }
    std::string text = std::string("Index out of range: no ") + what +
                       " at index = " + std::to_string(index) + ".";
    m_log.logError(text.c_str());
    m_log.logDataLong("index", index);
    m_log.logDataLong(countName, count);
}

bool ClsEmail::checkIndex(IndexKind kind, int index, int count)
{
    // With count 3 the indexes 0 to 2 pass; with count 0 none does.
    if (index >= 0 && index < count) return true;
    logIndexError(kind, index, count);
    return false;
}

int ClsEmail::adoptCharsetFor(Email2& target, XString& text)
{
    if (target.charset().getCodePage() != 0) return target.charset().getCodePage();
    const char16_t* units = text.getUnicode();
    // Counts UTF-16 units up to the terminating zero, so a surrogate pair counts as two; a null
    // pointer gives 0.
    int n = 0;
    while (units && units[n]) ++n;
    UnicodeInfo info;
    info.analyze(units, n);
    Charset chosen;
    info.chooseCharset(chosen);
    if (chosen.getCodePage() != 0) target.setCharset(chosen);
    // Read back from the target, so a text like "Hello", for which no charset is chosen, returns
    // 0.
    return target.charset().getCodePage();
}

int ClsEmail::adoptCharsetForUtf8(Email2& target, const char* utf8)
{
    if (target.charset().getCodePage() != 0) return target.charset().getCodePage();
    XString text;
    text.appendUtf8(utf8 ? utf8 : "");
    return adoptCharsetFor(target, text);
}

bool ClsEmail::setUtf8Out(const StringBuffer& utf8, XString& out)
{
    return runNoThrow(false, [&] {
        out.setFromUtf8(utf8.getString());
        return true;
    });
}

} // namespace varnock
