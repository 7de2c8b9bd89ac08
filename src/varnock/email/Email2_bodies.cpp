// Email2: text bodies, alternatives, charsets and the reshaping of the part tree.
//
// Shapes: one body is a single node; plain and HTML bodies a multipart/alternative (plain
// first); HTML with related items a multipart/related whose first child is the HTML (or the
// alternative holding it); any of these with attachments a multipart/mixed whose first child is
// the body node. Text bodies are UTF-8 in every node.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/mime/MimeMessage2.h>
#include <varnock/platform/CodePageIds.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/HtmlHelp.h>

#include <cstring>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

bool convertsTo(const DataBuffer& utf8, int codePage)
{
    EncodingConvert conv;
    DataBuffer out;
    return conv.convert(codepage::kUtf8, codePage, utf8.getData2(), utf8.getSize(), out);
}

Charset charsetOf(int codePage)
{
    Charset c;
    c.setByCodePage(codePage);
    return c;
}

} // namespace

// ---- Storing bodies

void Email2::setBody(const DataBuffer& text, bool isHtml)
{
    Email2* node = this;
    const char* candidate = "quoted-printable";
    for (;;) {
        candidate = "quoted-printable";
        if (node->m_charset.getCodePage() == 0 && !text.is7bit()) {
            const int headerCp = node->m_header.getCodePage();
            if (headerCp != 0 && convertsTo(text, headerCp)) {
                const Charset c = charsetOf(headerCp);
                if (c.getCodePage()) node->setCharset(c);
            }
            if (node->m_charset.getCodePage() == 0) {
                int cp = codepage::kUtf8;
                for (int tryCp : {codepage::kIso8859_1, codepage::kIso8859_2})
                    if (convertsTo(text, tryCp)) {
                        cp = tryCp;
                        break;
                    }
                node->setCharset(charsetOf(cp));
            }
        }
        if (charsetNeedsBase64(node->m_charset.getCodePage())) candidate = "base64";
        if ((node->isMultipartRelated() || node->isMultipartMixed()) && node->getNumParts() > 0) {
            node = node->getPart(0);
            continue;
        }
        break;
    }
    if (node->isMultipartAlternative()) {
        if (isHtml)
            node->addAlternativePart(createHtmlPart(text, node->m_charset));
        else
            node->addAlternativePart(createPlainTextPart(text));
        return;
    }
    if (node->getNumParts() == 0) {
        node->setTransferEncoding(candidate);
        node->m_body.copyFrom(text);
        return;
    }
    for (int i = 0; i < node->getNumParts(); ++i) {
        Email2* child = node->getPart(i);
        if (child->getNumParts() == 0) {
            child->m_body.copyFrom(text);
            return;
        }
    }
    std::unique_ptr<Email2> child = createChildNode();
    child->setBody(text, isHtml);
    child->setTransferEncoding(candidate);
    node->insertPart(0, std::move(child));
}

void Email2::setHtmlBody(const DataBuffer& html)
{
    StringBuffer text(reinterpret_cast<const char*>(html.getData2()), html.getSize());
    HtmlHelp::ensureHtmlHeadBody(text);
    StringBuffer declared;
    HtmlHelp::getCharset(text.getString(), declared);
    if (declared.getSize() == 0)
        HtmlHelp::addCharsetMeta(text, m_charset.getCodePage() ? m_charset.getName() : "utf-8");
    DataBuffer stored;
    stored.append(text.getString(), text.getSize());
    setBody(stored, true);

    if (isMultipartRelated() && getNumParts() > 0) {
        const Email2* first = getPart(0);
        if (!first->isMultipart() && beginsNoCase(first->m_contentType, "text"))
            setContentTypeTypeParam("text/html");
    }
    Email2* leaf = this;
    while (leaf->isMultipart() && leaf->getNumParts() > 0)
        leaf = leaf->getPart(0);
    if (leaf->isMultipart()) return;
    if (leaf->m_body.getSize() != stored.getSize()) return;
    const StringBuffer name(leaf->m_name), protocol(leaf->m_protocol), micalg(leaf->m_micalg),
        boundary(leaf->m_boundary), smime(leaf->m_smimeType), typeParam(leaf->m_typeParam);
    const Charset cs(leaf->m_charset);
    leaf->setContentType("text/html", name.getString(), protocol.getString(), micalg.getString(),
                         &cs, boundary.getString(), smime.getString(), typeParam.getString());
    if (m_charset.getCodePage())
        leaf->setEncodingForCodePage(m_charset.getCodePage());
    else
        leaf->setTransferEncoding("quoted-printable");
}

void Email2::setBodyFromCharset(const Charset& charset, const DataBuffer& data, bool isHtml)
{
    const int cp = charset.getCodePage();
    if (cp != 0 && cp != codepage::kUtf8) {
        DataBuffer utf8;
        EncodingConvert conv;
        conv.convert(cp, codepage::kUtf8, data.getData2(), data.getSize(), utf8);
        setBody(utf8, isHtml);
        return;
    }
    setBody(data, isHtml);
}

std::unique_ptr<Email2> Email2::createPlainTextPart(const DataBuffer& text)
{
    std::unique_ptr<Email2> p = createChildNode();
    p->setBody(text, false);
    p->m_formatFlowed = true;
    const Charset none;
    p->setContentType("text/plain", nullptr, nullptr, nullptr, &none, nullptr, nullptr, nullptr);
    return p;
}

std::unique_ptr<Email2> Email2::createHtmlPart(const DataBuffer& html, const Charset& charset)
{
    std::unique_ptr<Email2> p = createChildNode();
    p->setHtmlBody(html);
    p->setContentType("text/html", nullptr, nullptr, nullptr, &charset, nullptr, nullptr, nullptr);
    p->setEncodingForCodePage(charset.getCodePage());
    return p;
}

void Email2::addPlainTextAlternative(const DataBuffer& text)
{
    addAlternativePart(createPlainTextPart(text));
}

void Email2::addAlternativePart(std::unique_ptr<Email2> part)
{
    if (!part) return;
    Email2* target = this;
    if (isMultipartMixed() && getNumParts() > 0) target = getPart(0);
    if (target->isMultipartRelated()) {
        target->setContentTypeTypeParam("multipart/alternative");
        if (target->getNumParts() > 0) target = target->getPart(0);
    }
    if (!target->isMultipartAlternative()) {
        target->convertToAlternative();
        if (target->isMultipartRelated() && target->getNumParts() > 0) target = target->getPart(0);
    }
    for (int i = 0; i < target->getNumParts(); ++i) {
        Email2* child = target->getPart(i);
        if (!child->m_contentType.equalsIgnoreCaseSb(part->m_contentType)) continue;
        DataBuffer body;
        part->getFirstTextBody(body);
        child->setBody(body, false);
        child->m_formatFlowed = true;
        child->refreshContentType();
        return;
    }
    if (beginsNoCase(part->m_contentType, "text/plain"))
        target->insertPart(0, std::move(part));
    else
        target->appendPart(std::move(part));
}

// ---- Reading bodies

namespace {

bool isMediaType(const StringBuffer& type)
{
    return beginsNoCase(type, "application") || beginsNoCase(type, "image") ||
           beginsNoCase(type, "video") || beginsNoCase(type, "audio");
}

} // namespace

void Email2::getFirstTextBody(DataBuffer& out) const
{
    const Email2* node = this;
    for (;;) {
        while (node->isMultipart() && node->getNumParts() > 0)
            node = node->getPart(0);
        if (node->getNumParts() == 0) {
            if (isMediaType(node->m_contentType))
                out.clear();
            else
                out.appendBuffer(node->m_body);
            return;
        }
        for (int i = 0; i < node->getNumParts(); ++i) {
            const Email2* c = node->getPart(i);
            if (c->getNumParts() == 0 && !c->looksLikeAttachment()) {
                out.appendBuffer(c->m_body);
                return;
            }
        }
        node = node->getPart(0);
    }
}

DataBuffer* Email2::getFirstLeafBody()
{
    Email2* node = this;
    for (;;) {
        while (node->isMultipart() && node->getNumParts() > 0)
            node = node->getPart(0);
        if (node->getNumParts() == 0) return &node->m_body;
        for (int i = 0; i < node->getNumParts(); ++i) {
            Email2* c = node->getPart(i);
            if (c->getNumParts() == 0 && !c->looksLikeAttachment()) return &c->m_body;
        }
        node = node->getPart(0);
    }
}

bool Email2::getPlainTextBody(StringBuffer& out) const
{
    if (isMultipartReport()) {
        if (getNumParts() == 0) return false;
        DataBuffer b;
        getPart(0)->getFirstTextBody(b);
        out.appendData(b);
        return true;
    }
    if (!isMultipartAlternative() && m_contentType.equalsIgnoreCase("text/plain")) {
        DataBuffer b;
        getFirstTextBody(b);
        out.appendData(b);
        return true;
    }
    const int i = getPlainTextAltIndex();
    if (i < 0) return false;
    DataBuffer b;
    getAlternativeBody(i, b);
    out.appendData(b);
    return true;
}

bool Email2::getHtmlBody(StringBuffer& out) const
{
    if (!isMultipartAlternative() && m_contentType.equalsIgnoreCase("text/html")) {
        DataBuffer b;
        getFirstTextBody(b);
        out.appendData(b);
        return true;
    }
    const int i = getHtmlAltIndex();
    if (i < 0) return false;
    DataBuffer b;
    getAlternativeBody(i, b);
    out.appendData(b);
    return true;
}

void Email2::collectAlternatives(const Email2* node, const Email2* root, std::vector<Email2*>& out)
{
    auto takeChildren = [&](const Email2* n) {
        for (int i = 0; i < n->getNumParts(); ++i) {
            Email2* c = n->getPart(i);
            if (c->isMultipartAlternative() || c->isMultipartRelated())
                collectAlternatives(c, root, out);
            else if (!c->isMultipart() && !c->looksLikeAttachment() &&
                     c->m_contentType.beginsWith("text/"))
                out.push_back(c);
        }
    };
    if (node == root && node->m_contentType.getSize() == 0 && node->m_disposition.getSize() == 0) {
        out.push_back(const_cast<Email2*>(node));
        return;
    }
    if (node->isMultipartMixed()) {
        takeChildren(node);
        return;
    }
    if (node->m_contentType.equalsIgnoreCase("multipart/signed")) {
        for (int i = 0; i < node->getNumParts(); ++i) {
            const Email2* c = node->getPart(i);
            if (c->m_contentType.containsNoCase("pkcs7")) continue;
            collectAlternatives(c, root, out);
            return;
        }
        return;
    }
    if (node->getNumParts() > 0) {
        if (node->isMultipartAlternative() || node->isMultipartRelated()) takeChildren(node);
        return;
    }
    if (!node->looksLikeAttachment() && node->m_contentType.beginsWith("text/"))
        out.push_back(const_cast<Email2*>(node));
}

int Email2::getNumAlternatives() const
{
    std::vector<Email2*> alts;
    collectAlternatives(this, this, alts);
    return static_cast<int>(alts.size());
}

bool Email2::getAlternativeContentType(int index, StringBuffer& out) const
{
    std::vector<Email2*> alts;
    collectAlternatives(this, this, alts);
    if (index < 0 || index >= static_cast<int>(alts.size())) return false;
    out.setStringSb(alts[static_cast<size_t>(index)]->m_contentType);
    return true;
}

bool Email2::getAlternativeBody(int index, DataBuffer& out) const
{
    std::vector<Email2*> alts;
    collectAlternatives(this, this, alts);
    if (index < 0 || index >= static_cast<int>(alts.size())) return false;
    alts[static_cast<size_t>(index)]->getFirstTextBody(out);
    return true;
}

namespace {

int altIndexOf(const Email2& e, const char* type)
{
    std::vector<Email2*> alts;
    Email2::collectAlternatives(&e, &e, alts);
    for (size_t i = 0; i < alts.size(); ++i)
        if (alts[i]->contentType().equalsIgnoreCase(type)) return static_cast<int>(i);
    return -1;
}

Email2* altPartOf(const Email2& e, const char* type)
{
    std::vector<Email2*> alts;
    Email2::collectAlternatives(&e, &e, alts);
    for (Email2* a : alts)
        if (a->contentType().equalsIgnoreCase(type)) return a;
    return nullptr;
}

Email2* findTextPart(const Email2* node, const char* type)
{
    while (node) {
        if (node->isMultipartAlternative()) {
            for (int i = 0; i < node->getNumParts(); ++i)
                if (node->getPart(i)->contentType().equalsIgnoreCase(type)) return node->getPart(i);
            return nullptr;
        }
        if (node->getNumParts() == 0)
            return node->contentType().equalsIgnoreCase(type) ? const_cast<Email2*>(node) : nullptr;
        node = node->getPart(0);
    }
    return nullptr;
}

} // namespace

int Email2::getPlainTextAltIndex() const
{
    return altIndexOf(*this, "text/plain");
}
int Email2::getHtmlAltIndex() const
{
    return altIndexOf(*this, "text/html");
}
Email2* Email2::getPlainTextAltPart() const
{
    return altPartOf(*this, "text/plain");
}
Email2* Email2::getHtmlAltPart() const
{
    return altPartOf(*this, "text/html");
}
Email2* Email2::findPlainTextPart() const
{
    return findTextPart(this, "text/plain");
}
Email2* Email2::findHtmlPart() const
{
    return findTextPart(this, "text/html");
}

// ---- Charsets

void Email2::setCharset(const Charset& charset)
{
    const StringBuffer type(m_contentType), name(m_name), protocol(m_protocol), micalg(m_micalg),
        boundary(m_boundary), smime(m_smimeType), typeParam(m_typeParam);
    const Charset cs(charset);
    setContentType(type.getString(), name.getString(), protocol.getString(), micalg.getString(),
                   &cs, boundary.getString(), smime.getString(), typeParam.getString());
    m_charset.copyFrom(cs);
}

void Email2::setCharsetName(const char* name)
{
    Charset cs;
    cs.setByName(name);
    setCharset(cs);
}

bool Email2::setHtmlCharset(const Charset& charset)
{
    if (charset.getCodePage() == 0) return false;
    Email2* html = findHtmlPart();
    if (!html) return false;
    const int current = html->m_charset.getCodePage();
    if (current != charset.getCodePage() && current != codepage::kUtf16Le &&
        current != codepage::kUtf16Be) {
        StringBuffer text;
        text.appendData(html->m_body);
        HtmlHelp::ensureHtmlHeadBody(text);
        HtmlHelp::removeContentTypeMetas(text);
        HtmlHelp::addCharsetMeta(text, charset.getName());
        html->m_body.clear();
        html->m_body.append(text.getString(), text.getSize());
    }
    html->setCharset(charset);
    html->setEncodingForCodePage(charset.getCodePage());
    return true;
}

bool Email2::setPlainTextCharset(const Charset& charset)
{
    if (charset.getCodePage() == 0) return false;
    Email2* plain = findPlainTextPart();
    if (!plain) return false;
    plain->setCharset(charset);
    return true;
}

bool Email2::setHtmlCharsetName(const char* name)
{
    Charset cs;
    cs.setByName(name);
    return setHtmlCharset(cs);
}

bool Email2::setPlainTextCharsetName(const char* name)
{
    Charset cs;
    cs.setByName(name);
    return setPlainTextCharset(cs);
}

void Email2::adoptBodyCharset()
{
    if (m_charset.getCodePage() != 0) return;
    const Email2* src = getHtmlAltPart();
    if (!src || src->m_charset.getCodePage() == 0) src = getPlainTextAltPart();
    if (!src || src->m_charset.getCodePage() == 0) return;
    const Charset cs(src->m_charset);
    setCharset(cs);
}

// ---- Reshaping

namespace {

// Moves the content (type, parameters, charset, encoding, body or children) of from into to.
void moveContent(Email2& from, Email2& to, bool moveChildren)
{
    StringBuffer type, name, protocol, micalg, boundary, smime, typeParam;
    Charset cs;
    from.getContentTypeParams(type, name, protocol, micalg, cs, boundary, smime, typeParam);
    to.setFormatFlowed(from.getFormatFlowed());
    to.setContentType(type.getString(), name.getString(), protocol.getString(), micalg.getString(),
                      &cs, boundary.getString(), smime.getString(), typeParam.getString());
    StringBuffer enc;
    from.getTransferEncoding(enc);
    if (enc.getSize()) to.setTransferEncoding(enc.getString());
    if (moveChildren) {
        while (from.getNumParts() > 0)
            to.appendPart(from.detachPart(0));
    } else {
        to.getBodyBuffer().takeBuffer(from.getBodyBuffer());
        from.getBodyBuffer().clear();
    }
}

void makeMultipart(Email2& node, const char* type, const char* suffix, const char* typeParam)
{
    StringBuffer boundary;
    MimeMessage2::generateBoundary(boundary);
    boundary.append(suffix);
    node.setFormatFlowed(false);
    const Charset none;
    node.setContentType(type, nullptr, nullptr, nullptr, &none, boundary.getString(), nullptr,
                        typeParam);
    node.removeHeaderField("Content-Transfer-Encoding");
}

} // namespace

void Email2::wrapInMixed()
{
    Email2* target = this;
    if (isMultipartRelated() && getNumParts() > 0) target = getPart(0);
    std::unique_ptr<Email2> child = createChildNode();
    moveContent(*target, *child, target->isMultipart());
    target->appendPart(std::move(child));
    makeMultipart(*target, "multipart/mixed", "_.MIX", nullptr);
}

void Email2::convertToAlternative()
{
    Email2* target = this;
    if ((isMultipartRelated() || isMultipartMixed()) && getNumParts() > 0) target = getPart(0);
    std::unique_ptr<Email2> child = createChildNode();
    const bool untyped = target->m_contentType.getSize() == 0;
    moveContent(*target, *child, false);
    if (untyped)
        child->setContentType("text/plain", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    target->appendPart(std::move(child));
    makeMultipart(*target, "multipart/alternative", "_.ALT", nullptr);
}

void Email2::convertToRelated()
{
    std::unique_ptr<Email2> child = createChildNode();
    const StringBuffer former(m_contentType);
    moveContent(*this, *child, isMultipart());
    appendPart(std::move(child));
    makeMultipart(*this, "multipart/related", "_.REL", former.getString());
}

std::unique_ptr<Email2> Email2::createRelatedContainer()
{
    std::unique_ptr<Email2> c = createNewEmail();
    c->setDefaultMailer();
    StringBuffer boundary;
    MimeMessage2::generateBoundary(boundary);
    boundary.append("_.REL");
    const Charset none;
    c->setContentType("multipart/related", nullptr, nullptr, nullptr, &none, boundary.getString(),
                      nullptr, nullptr);
    for (const char* f : {"X-Mailer", "Mime-Version", "Date", "Message-ID",
                          "Content-Transfer-Encoding", "X-Priority"})
        c->removeHeaderField(f);
    c->m_messageIdDomainPending = false;
    return c;
}

void Email2::wrapRelatedInMixed()
{
    std::unique_ptr<Email2> container = createRelatedContainer();
    const StringBuffer typeParam(m_typeParam);
    if (typeParam.getSize()) container->setContentTypeTypeParam(typeParam.getString());
    while (getNumParts() > 0)
        container->appendPart(detachPart(0));
    makeMultipart(*this, "multipart/mixed", "_.MIX", nullptr);
    appendPart(std::move(container));
}

} // namespace varnock
