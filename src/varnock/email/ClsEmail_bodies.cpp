// ClsEmail: the plain and HTML bodies, the alternatives of a multipart/alternative e-mail, and
// the same bodies as bytes in a charset the caller names.
//
// The engine holds every text body in UTF-8 and decides where a body lives in the tree; this
// file chooses which body a reader gets, applies the charset-adoption rule to new text, and
// converts between UTF-8 and the caller's charset. A charset name the table does not know leaves
// the bytes as they are (taken as, or given out as, UTF-8), as the engine itself does.
#include <varnock/email/ClsEmail.h>

#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/Charset.h>
#include <varnock/text/ClsStringArray.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/HtmlHelp.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

DataBuffer bytesOf(const char* utf8)
{
    DataBuffer d;
    if (utf8) d.append(utf8, static_cast<u32>(std::strlen(utf8)));
    return d;
}

// The charset's code page when the conversion tables know it and it is not UTF-8; else 0.
int foreignCodePage(const char* charsetName)
{
    const int cp = Charset::nameToCodePage(charsetName);
    return cp == codepage::kUtf8 ? 0 : cp;
}

bool isUnicodeCodePage(int cp)
{
    return cp == codepage::kUtf16Le || cp == codepage::kUtf16Be || cp == codepage::kUtf32Le ||
           cp == codepage::kUtf32Be;
}

DataBuffer utf8FromCharset(const char* charsetName, const DataBuffer& bytes)
{
    const int cp = foreignCodePage(charsetName);
    if (cp == 0) return bytes;
    DataBuffer utf8;
    EncodingConvert().convert(cp, codepage::kUtf8, bytes.getData2(), bytes.getSize(), utf8);
    return utf8;
}

bool isPlainSinglePart(const Email2& e)
{
    return !e.isMultipartAlternative() &&
           (e.contentType().getSize() == 0 || e.contentType().equalsIgnoreCase("text/plain"));
}

// The plain-text body: a report's first sub-part, else the e-mail's own text when it is a single
// plain part, else the first text/plain alternative. False when there is none.
bool pickPlainText(const Email2& e, DataBuffer& out)
{
    if (e.isMultipartReport() && e.getNumParts() > 0) {
        e.getPart(0)->getFirstTextBody(out);
        return true;
    }
    if (isPlainSinglePart(e)) {
        e.getFirstTextBody(out);
        return true;
    }
    const int index = e.getPlainTextAltIndex();
    return index >= 0 && e.getAlternativeBody(index, out);
}

// The HTML body: the e-mail's own text when it is a single text/html part, else the first
// text/html alternative.
bool pickHtml(const Email2& e, DataBuffer& out)
{
    if (!e.isMultipartAlternative() && e.contentType().equalsIgnoreCase("text/html")) {
        e.getFirstTextBody(out);
        return true;
    }
    const int index = e.getHtmlAltIndex();
    return index >= 0 && e.getAlternativeBody(index, out);
}

void appendCrlfText(const DataBuffer& body, StringBuffer& out)
{
    StringBuffer text;
    text.appendData(body);
    text.toCRLF();
    out.appendSb(text);
}

// Stores the HTML in the HTML alternative (replacing its body) or adds one; returns the HTML
// alternative now present.
Email2* setOrAddHtmlAlternative(Email2& e, const DataBuffer& html)
{
    if (Email2* alt = e.getHtmlAltPart()) {
        alt->setHtmlBody(html);
        return e.getHtmlAltPart();
    }
    e.addAlternativePart(Email2::createHtmlPart(html, e.charset()));
    return e.getHtmlAltPart();
}

// The XString form of a body reader that fills UTF-8 text: out is cleared, then given the text;
// it stays empty when the reader fails or an exception escapes.
template <class Read> bool readAsXString(XString& out, Read read)
{
    return runNoThrow(
        false,
        [&] {
            out.clear();
            StringBuffer text;
            if (!read(text)) return false;
            out.setFromUtf8(text.getString());
            return true;
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

} // namespace

// ---- Setting bodies

void ClsEmail::put_BodyX(XString& text)
{
    runNoThrowVoid([&] {
        Email2* e = getEmail2();
        if (!e) return;
        if (!text.isEmpty()) adoptCharsetFor(*e, text);
        if (e->contentType().equalsIgnoreCase("text/html")) {
            StringBuffer type, name, protocol, micalg, boundary, smime, typeParam;
            Charset cs;
            e->getContentTypeParams(type, name, protocol, micalg, cs, boundary, smime, typeParam);
            e->setContentType("text/plain", name.getString(), protocol.getString(),
                              micalg.getString(), &cs, boundary.getString(), smime.getString(),
                              typeParam.getString());
        }
        DataBuffer bytes;
        bytes.append(text.getUtf8(), text.getSizeUtf8());
        e->setBody(bytes, false);
    });
}

void ClsEmail::get_BodyX(XString& out)
{
    runNoThrowVoid(
        [&] {
            out.clear();
            Email2* e = getEmail2();
            if (!e) return;
            DataBuffer body;
            e->getFirstTextBody(body);
            StringBuffer text;
            text.appendData(body);
            out.setFromUtf8(text.getString());
        },
        [&](EscapeKind, const char*) { out.clear(); });
}

bool ClsEmail::SetHtmlBody(XString& html)
{
    return runNoThrow(false, [&] { return SetHtmlBodyFromUtf8(html.getUtf8()); });
}

bool ClsEmail::SetHtmlBodyFromUtf8(const char* html)
{
    CallFrame frame(*this, "SetHtmlBodyFromUtf8");
    return frame.run(false, [&] {
        if (!html) {
            m_log.logError("HTML string is NULL");
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer declared;
        HtmlHelp::getCharset(html, declared);
        Email2* target = e->getHtmlAltPart();
        if (!target) target = e;
        // The target learns its charset before the text is stored, so that the engine does not
        // choose one of its own for text that arrives without any.
        if (target->charset().getCodePage() == 0 && declared.getSize() == 0 && *html)
            adoptCharsetForUtf8(*target, html);
        e->setHtmlBody(bytesOf(html));
        return true;
    });
}

bool ClsEmail::AddHtmlAltBodyX(XString& html)
{
    return runNoThrow(false, [&] { return AddHtmlAltBodyUtf8(html.getUtf8()); });
}

bool ClsEmail::AddHtmlAltBodyUtf8(const char* html)
{
    CallFrame frame(*this, "AddHtmlAltBodyUtf8");
    return frame.run(false, [&] {
        if (!html) {
            m_log.logError("HTML string is NULL");
            return false;
        }
        Email2* e = engineOrError();
        if (!e) return false;
        Email2* alt = setOrAddHtmlAlternative(*e, bytesOf(html));
        if (alt && alt->charset().getCodePage() == 0 && *html) adoptCharsetForUtf8(*alt, html);
        return alt != nullptr;
    });
}

bool ClsEmail::AddPlainTextAltBodyX(XString& text)
{
    CallFrame frame(*this, "AddPlainTextAltBodyUtf8");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        if (!text.isEmpty()) adoptCharsetFor(*e, text);
        DataBuffer bytes;
        bytes.append(text.getUtf8(), text.getSizeUtf8());
        std::unique_ptr<Email2> part = Email2::createPlainTextPart(bytes);
        if (!part) return false;
        e->addAlternativePart(std::move(part));
        return true;
    });
}

bool ClsEmail::SetMbHtmlBody(XString& charset, const DataBuffer& bytes)
{
    CallFrame frame(*this, "SetMbHtmlBody");
    return frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        StringBuffer html;
        html.appendData(utf8FromCharset(charset.getUtf8(), bytes));
        Email2* alt = setOrAddHtmlAlternative(*e, bytesOf(html.getString()));
        if (alt && alt->charset().getCodePage() == 0 && html.getSize())
            adoptCharsetForUtf8(*alt, html.getString());
        return alt != nullptr;
    });
}

void ClsEmail::SetMbPlainTextBody(XString& charset, const DataBuffer& bytes)
{
    CallFrame frame(*this, "SetMbPlainTextBody");
    frame.run(false, [&] {
        Email2* e = engineOrError();
        if (!e) return false;
        if (e->getHtmlAltPart()) {
            e->addPlainTextAlternative(utf8FromCharset(charset.getUtf8(), bytes));
            return true;
        }
        Charset cs;
        cs.setByName(charset.getUtf8());
        e->setBodyFromCharset(cs, bytes, false);
        return true;
    });
}

// ---- Reading bodies

bool ClsEmail::GetPlainTextBodyX(XString& out)
{
    return readAsXString(out, [&](StringBuffer& text) { return GetPlainTextBodyUtf8(text); });
}

bool ClsEmail::GetPlainTextBodyUtf8(StringBuffer& out)
{
    CallFrame frame(*this, "GetPlainTextBodyUtf8");
    return frame.run(false, [&] {
        Email2* e = getEmail2();
        DataBuffer body;
        if (!e || !pickPlainText(*e, body)) return false;
        appendCrlfText(body, out);
        return true;
    });
}

bool ClsEmail::GetHtmlBodyX(XString& out)
{
    return readAsXString(
        out, [&](StringBuffer& text) { return GetHtmlBodyUtf8(text) && text.getSize() != 0; });
}

bool ClsEmail::GetHtmlBodyUtf8(StringBuffer& out)
{
    CallFrame frame(*this, "GetHtmlBodyUtf8");
    return frame.run(false, [&] {
        Email2* e = getEmail2();
        DataBuffer body;
        if (!e || !pickHtml(*e, body)) return false;
        appendCrlfText(body, out);
        return true;
    });
}

bool ClsEmail::GetAltBody(int index, XString& out)
{
    return readAsXString(out, [&](StringBuffer& text) { return GetAltBodyUtf8(index, text); });
}

bool ClsEmail::GetAltBodyUtf8(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetAltBodyUtf8");
    return frame.run(false, [&] {
        Email2* e = getEmail2();
        DataBuffer body;
        if (!e || !e->getAlternativeBody(index, body)) return false;
        appendCrlfText(body, out);
        return true;
    });
}

bool ClsEmail::GetAlternativeContentTypeX(int index, XString& out)
{
    return readAsXString(
        out, [&](StringBuffer& text) { return GetAlternativeContentType(index, text); });
}

bool ClsEmail::GetAlternativeContentType(int index, StringBuffer& out)
{
    CallFrame frame(*this, "GetAlternativeContentType");
    return frame.run(false, [&] {
        Email2* e = getEmail2();
        return e && e->getAlternativeContentType(index, out);
    });
}

bool ClsEmail::GetMbPlainTextBody(XString& charset, DataBuffer& out)
{
    CallFrame frame(*this, "GetMbPlainTextBody");
    const bool ok = frame.run(false, [&] {
        out.clear();
        Email2* e = getEmail2();
        DataBuffer body;
        if (!e || !pickPlainText(*e, body)) {
            m_log.logError("No plain-text body found. (2)");
            return false;
        }
        const int cp = foreignCodePage(charset.getUtf8());
        if (cp == 0)
            out.takeBuffer(body);
        else
            EncodingConvert().convert(codepage::kUtf8, cp, body.getData2(), body.getSize(), out);
        return true;
    });
    if (!ok) out.clear();
    return ok;
}

bool ClsEmail::GetMbHtmlBody(XString& charset, DataBuffer& out)
{
    CallFrame frame(*this, "GetMbHtmlBody");
    const bool ok = frame.run(false, [&] {
        out.clear();
        StringBuffer name(charset.getUtf8());
        name.trimWhitespace();
        name.toLowerCaseAscii();
        Email2* e = getEmail2();
        DataBuffer body;
        if (!e || !pickHtml(*e, body)) return false;
        // An unknown name gives the UTF-8 text, and its META tag then says so.
        const int cp = Charset::nameToCodePage(name.getString());
        if (cp == 0) name.setString("utf-8");
        DataBuffer bytes;
        if (cp != 0 && cp != codepage::kUtf8)
            EncodingConvert().convert(codepage::kUtf8, cp, body.getData2(), body.getSize(), bytes);
        else
            bytes.takeBuffer(body);
        if (!isUnicodeCodePage(cp)) {
            StringBuffer html;
            html.appendData(bytes);
            StringBuffer declared;
            HtmlHelp::getCharset(html.getString(), declared);
            if (!declared.equalsIgnoreCase(name.getString())) {
                HtmlHelp::removeContentTypeMetas(html);
                HtmlHelp::addCharsetMeta(html, name.getString());
                bytes.clear();
                bytes.append(html.getString(), html.getSize());
            }
        }
        out.takeBuffer(bytes);
        return true;
    });
    if (!ok) out.clear();
    return ok;
}

// ---- Queries and transformations

bool ClsEmail::HasHtmlBody()
{
    return runNoThrow(false, [&] {
        Email2* e = getEmail2();
        return e && e->getHtmlAltPart() != nullptr;
    });
}

bool ClsEmail::HasPlainTextBody()
{
    return runNoThrow(false, [&] {
        Email2* e = getEmail2();
        if (!e) return false;
        return isPlainSinglePart(*e) || e->getPlainTextAltIndex() >= 0;
    });
}

bool ClsEmail::IsMultipartReport()
{
    return runNoThrow(false, [&] {
        Email2* e = getEmail2();
        return e && e->isMultipartReport();
    });
}

int ClsEmail::get_NumAlternatives()
{
    return runNoThrow(0, [&] {
        Email2* e = getEmail2();
        return e ? e->getNumAlternatives() : 0;
    });
}

void ClsEmail::UnSpamify()
{
    runNoThrowVoid([&] {
        if (Email2* e = getEmail2()) e->unSpamify();
    });
}

bool ClsEmail::ExtractBaseUrls(ClsStringArray& out)
{
    return runNoThrow(false, [&] {
        out.put_Unique(true);
        Email2* e = getEmail2();
        if (!e) return false;
        std::vector<StringBuffer> hosts;
        e->getLinkedHosts(hosts);
        for (const StringBuffer& host : hosts)
            out.Append(host.getString());
        return true;
    });
}

} // namespace varnock
