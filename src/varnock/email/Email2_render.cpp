// Email2: MIME output, the repair of 8-bit transfer encodings, the XML form and the split into
// standalone parts.
//
// Rendering is where text bodies leave UTF-8: a text leaf is written in its declared charset and
// transfer encoding. What the declaration would misstate is set right on the node first, so the
// header never names a charset the body is not in and no byte of a body is lost:
//  - a text body that its charset cannot hold whole is declared and written as "utf-8";
//  - untyped 8-bit text is declared "utf-8" when it is valid UTF-8, else taken as Latin-1;
//  - a body with NUL bytes is never written unencoded (it goes base64).
// Rendering creates no boundary or identifier, so a second rendering of the same tree gives the
// same text.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/HtmlHelp.h>

#include <cstring>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

bool isValidUtf8(const DataBuffer& body)
{
    EncodingConvert conv;
    DataBuffer out;
    return conv.convert(codepage::kUtf8, codepage::kUtf16Le, body.getData2(), body.getSize(), out);
}

bool convertsWhole(const DataBuffer& utf8, int cp)
{
    EncodingConvert conv;
    DataBuffer out;
    return conv.convert(codepage::kUtf8, cp, utf8.getData2(), utf8.getSize(), out);
}

// Whether the output charset leaves the stored UTF-8 text as it is.
bool keepsUtf8(int cp)
{
    return cp == 0 || cp == codepage::kUtf8 || cp == codepage::kUsAscii;
}

Charset byCodePage(int cp)
{
    Charset c;
    c.setByCodePage(cp);
    return c;
}

} // namespace

void Email2::renderMime(const Email2* root, StringBuffer& out, const char* excludePrefix,
                        LogBase* log, int depth, bool fix8bit)
{
    if (!root) root = this;
    if (m_contentType.equals("message/rfc822")) fix8bit = false;

    // Step 2: the charset the header is written in.
    Charset working(root->m_charset);
    if (working.getCodePage() == 0) {
        if (depth == 0) {
            const Email2* alt = getHtmlAltPart();
            if (!alt || alt->m_charset.getCodePage() == 0) alt = getPlainTextAltPart();
            if (alt) working.copyFrom(alt->m_charset);
        } else {
            working.copyFrom(m_charset);
        }
    }
    if (isAttachment(false) && m_charset.getCodePage() != 0) working.copyFrom(m_charset);

    // Step 3: "8bit" becomes a real encoding when asked.
    StringBuffer cte;
    m_header.getFieldValue("content-transfer-encoding", cte);
    cte.trimWhitespace();
    if (fix8bit && cte.equalsIgnoreCase("8bit"))
        setTransferEncoding(charsetNeedsBase64(working.getCodePage()) ? "base64"
                                                                      : "quoted-printable");

    const bool leaf = getNumParts() == 0;
    const bool hasNul = m_body.containsChar('\0');
    // Step 4: 8-bit text without a charset of its own gets one that tells what its bytes are
    // (whatever charset the message's header is written in: the body's bytes are this node's).
    if (leaf && !m_disposition.equalsIgnoreCase("attachment") &&
        (m_contentType.getSize() == 0 || m_contentType.containsNoCase("text/")) &&
        (m_charset.getCodePage() == 0 || m_contentType.getSize() == 0) && !m_body.is7bit() &&
        !hasNul) {
        int cp = codepage::kUtf8;
        if (!isValidUtf8(m_body)) {
            DataBuffer utf8;
            EncodingConvert conv;
            if (conv.convert(codepage::kIso8859_1, codepage::kUtf8, m_body.getData2(),
                             m_body.getSize(), utf8) &&
                utf8.getSize())
                m_body.takeBuffer(utf8);
            cp = codepage::kIso8859_1;
        }
        const Charset cs = byCodePage(cp);
        const StringBuffer type(m_contentType.getSize() ? m_contentType.getString() : "text/plain");
        setContentType(type.getString(), nullptr, nullptr, nullptr, &cs, nullptr, nullptr, nullptr);
        if (m_transferEncoding.getSize() == 0) setTransferEncoding("quoted-printable");
    }

    if (leaf && beginsNoCase(m_contentType, "text/")) {
        // A charset that cannot hold the text whole would lose characters: write UTF-8.
        const int cp = m_charset.getCodePage();
        const bool fits = cp == 0 || cp == codepage::kUtf8 ||
                          (cp == codepage::kUsAscii ? m_body.is7bit() : convertsWhole(m_body, cp));
        if (!fits) {
            setCharset(byCodePage(codepage::kUtf8));
            if (!m_transferEncoding.equalsIgnoreCase("base64"))
                setTransferEncoding("quoted-printable");
        }
    }
    if (leaf && hasNul && !m_transferEncoding.equalsIgnoreCase("base64") &&
        !m_transferEncoding.equalsIgnoreCase("quoted-printable"))
        setTransferEncoding("base64");

    // Step 5.
    if (m_contentType.equals("multipart/alternative"))
        removeHeaderField("Content-Transfer-Encoding");

    m_header.getHeaderText(out, excludePrefix, working);
    out.append("\r\n\r\n");

    if (leaf) {
        renderBody(out);
        return;
    }
    out.append("This is a multi-part message in MIME format.\r\n\r\n");
    for (int i = 0; i < getNumParts(); ++i) {
        StringBuffer child(30000u);
        getPart(i)->renderMime(root, child, excludePrefix, log, depth + 1, fix8bit);
        out.append("--");
        out.appendSb(m_boundary);
        out.append("\r\n");
        out.appendSb(child);
        out.append("\r\n");
    }
    out.append("--");
    out.appendSb(m_boundary);
    out.append("--\r\n");
}

void Email2::renderBody(StringBuffer& out) const
{
    const int cp = m_charset.getCodePage();
    const DataBuffer* bytes = &m_body;
    DataBuffer converted;
    if (beginsNoCase(m_contentType, "text/") && !keepsUtf8(cp)) {
        EncodingConvert conv;
        conv.convert(codepage::kUtf8, cp, m_body.getData2(), m_body.getSize(), converted);
        if (beginsNoCase(m_contentType, "text/html") && cp != codepage::kUtf16Le &&
            cp != codepage::kUtf16Be) {
            StringBuffer html;
            html.appendData(converted);
            HtmlHelp::ensureHtmlHeadBody(html);
            StringBuffer declared;
            HtmlHelp::getCharset(html.getString(), declared);
            if (!declared.equalsIgnoreCase(m_charset.getName())) {
                HtmlHelp::removeContentTypeMetas(html);
                HtmlHelp::addCharsetMeta(html, m_charset.getName());
            }
            converted.clear();
            converted.append(html.getString(), html.getSize());
        }
        bytes = &converted;
    }
    ContentCoding cc;
    if (m_transferEncoding.equalsIgnoreCase("base64"))
        cc.encodeBase64(bytes->getData2(), bytes->getSize(), out);
    else if (m_transferEncoding.equalsIgnoreCase("quoted-printable"))
        cc.encodeQuotedPrintable(bytes->getData2(), bytes->getSize(), out);
    else
        out.appendN(bytes->getData2(), static_cast<int>(bytes->getSize()));
}

void Email2::fix8bitEncodings()
{
    auto choose = [](Email2& n) {
        if (n.m_charset.getCodePage())
            n.setEncodingForCodePage(n.m_charset.getCodePage());
        else
            n.setTransferEncoding("quoted-printable");
    };
    std::vector<Email2*> todo{this};
    while (!todo.empty()) {
        Email2* n = todo.back();
        todo.pop_back();
        if (n->m_contentType.equalsIgnoreCase("text/html"))
            choose(*n);
        else if ((beginsNoCase(n->m_contentType, "text/") || n->m_contentType.getSize() == 0) &&
                 (n->m_transferEncoding.equalsIgnoreCase("8bit") || !n->m_body.is7bit()))
            choose(*n);
        for (int i = 0; i < n->getNumParts(); ++i)
            todo.push_back(n->getPart(i));
    }
}

void Email2::getXml(StringBuffer& out, bool fix8bit, LogBase* log)
{
    if (fix8bit) fix8bitEncodings();
    StringBuffer mime;
    renderMime(this, mime, nullptr, log, 0, false);
    MimeMessage2 message;
    // The rendering holds no raw NUL byte (bodies with NULs are written base64), and any that
    // came with a header travel as placeholders: nothing is blanked.
    message.loadMimeBytes(mime.getString(), mime.getSize(), log);
    if (m_bcc.getSize() > 0) {
        StringBuffer bcc;
        getBccAddrList(bcc);
        bcc.trimWhitespace();
        message.setHeaderField("Bcc", bcc.getString());
    }
    message.getXmlElement(out, 0);
}

void Email2::decompose(std::vector<StringBuffer>& out, LogBase* log)
{
    std::vector<Email2*> todo{this};
    std::vector<std::unique_ptr<Email2>> keep;
    while (!todo.empty()) {
        Email2* n = todo.back();
        todo.pop_back();
        if (n->m_contentType.equalsIgnoreCase("message/rfc822")) {
            StringBuffer text;
            text.appendData(*n->getFirstLeafBody());
            std::unique_ptr<Email2> inner = createFromMimeText(text, false, false, log);
            if (inner) {
                todo.push_back(inner.get());
                keep.push_back(std::move(inner));
            }
            continue;
        }
        if (!n->isMultipart() || n->getNumParts() == 0) {
            out.emplace_back();
            out.back().reserve(30000);
            n->renderMime(n, out.back(), nullptr, log, 0, false);
            continue;
        }
        for (int i = n->getNumParts() - 1; i >= 0; --i)
            todo.push_back(n->getPart(i));
    }
}

} // namespace varnock
