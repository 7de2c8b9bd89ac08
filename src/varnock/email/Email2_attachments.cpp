// Email2: which parts are attachments, related items and attached messages; making, adding,
// finding, renaming and removing them.
#include <varnock/email/Email2.h>
#include <varnock/email/EmailTextHelp.h>

#include <varnock/foundation/LogBase.h>
#include <varnock/text/ContentCoding.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace varnock {

using emailtext::beginsNoCase;

namespace {

bool isRfc822(const StringBuffer& type)
{
    return type.equalsIgnoreCase("message/rfc822");
}

} // namespace

// ---- Tests

bool Email2::isAttachment(bool inlineMediaCounts) const
{
    if (isRfc822(m_contentType)) return false;
    if (m_disposition.equalsIgnoreCase("attachment")) return true;
    if (!m_disposition.equalsIgnoreCase("inline")) {
        if (m_name.getSize() && m_transferEncoding.equalsIgnoreCase("base64")) return true;
        return m_contentType.equals("application/edifact") ||
               m_contentType.equals("application/smil");
    }
    if (isMultipart()) return false;
    if (m_filename.getSize()) return true;
    if (inlineMediaCounts)
        return m_contentType.beginsWith("image/") || m_contentType.beginsWith("application/") ||
               m_contentType.beginsWith("audio/") || m_contentType.beginsWith("video/");
    return m_contentType.beginsWith("image/") && m_contentType.contains("-tiff");
}

bool Email2::looksLikeAttachment() const
{
    if (isRfc822(m_contentType)) return false;
    if (m_disposition.equalsIgnoreCase("attachment")) return true;
    if (m_name.getSize() && m_transferEncoding.equalsIgnoreCase("base64")) return true;
    return m_contentType.equals("application/edifact") || m_contentType.equals("application/smil");
}

bool Email2::isMarkedAttachment() const
{
    return !isRfc822(m_contentType) && m_disposition.equalsIgnoreCase("attachment");
}

// ---- Enumeration

void Email2::collectAttachments(Email2* node, bool inlineMediaCounts, std::vector<Email2*>& out,
                                int index)
{
    if (node->isAttachment(inlineMediaCounts) && !node->isMultipart()) {
        if (index < 0) out.push_back(node);
        return;
    }
    const bool mixed = node->isMultipartMixed();
    const bool related = node->isMultipartRelated();
    for (int i = 0; i < node->getNumParts(); ++i) {
        Email2* child = node->getPart(i);
        const bool isAtt =
            (mixed && child->isAttachment(true)) || (related && child->isMarkedAttachment());
        if (isAtt) {
            if (index >= 0 && static_cast<int>(out.size()) == index) {
                out.push_back(node->detachPart(i).release());
                return;
            }
            out.push_back(child);
            continue;
        }
        const bool descend =
            (mixed && (child->isMultipartRelated() || child->isMultipartMixed())) ||
            node->isMultipartAlternative();
        if (!descend) continue;
        collectAttachments(child, mixed, out, index);
        if (index >= 0 && static_cast<int>(out.size()) >= index + 1) return;
    }
}

int Email2::getNumAttachments() const
{
    std::vector<Email2*> list;
    collectAttachments(const_cast<Email2*>(this), isMultipartMixed(), list, -1);
    return static_cast<int>(list.size());
}

Email2* Email2::getAttachment(int index) const
{
    std::vector<Email2*> list;
    collectAttachments(const_cast<Email2*>(this), isMultipartMixed(), list, -1);
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(index)];
}

bool Email2::dropAttachment(int index)
{
    if (index < 0) return false;
    std::vector<Email2*> list;
    collectAttachments(this, isMultipartMixed(), list, index);
    if (static_cast<int>(list.size()) != index + 1 || list.back() == this) return false;
    // The last entry was detached from its parent by the search.
    delete list.back();
    return true;
}

void Email2::dropAttachments()
{
    std::vector<Email2*> todo{this};
    while (!todo.empty()) {
        Email2* n = todo.back();
        todo.pop_back();
        const bool mixed = n->isMultipartMixed();
        const bool related = n->isMultipartRelated();
        for (int i = n->getNumParts() - 1; i >= 0; --i) {
            const Email2* c = n->getPart(i);
            if ((mixed && c->isAttachment(true)) || (related && c->isMarkedAttachment()))
                n->deletePart(i);
        }
        for (int i = 0; i < n->getNumParts(); ++i) {
            Email2* c = n->getPart(i);
            if (c->isMultipartRelated() || c->isMultipartMixed()) todo.push_back(c);
        }
    }
}

int Email2::dropParts(const std::vector<const Email2*>& parts)
{
    std::unordered_set<const Email2*> listed(parts.begin(), parts.end());
    int removed = 0;
    std::vector<Email2*> todo{this};
    while (!todo.empty() && removed < static_cast<int>(listed.size())) {
        Email2* n = todo.back();
        todo.pop_back();
        auto gone = std::remove_if(
            n->m_parts.begin(), n->m_parts.end(),
            [&](const std::unique_ptr<Email2>& c) { return listed.count(c.get()) != 0; });
        removed += static_cast<int>(n->m_parts.end() - gone);
        n->m_parts.erase(gone, n->m_parts.end());
        for (const std::unique_ptr<Email2>& c : n->m_parts)
            todo.push_back(c.get());
    }
    return removed;
}

void Email2::addAttachmentHeaderField(int index, const char* name, const char* value)
{
    if (Email2* a = getAttachment(index)) a->setHeaderField(name, value);
}

void Email2::getAttachmentFilename(StringBuffer& out) const
{
    out.clear();
    if (m_filename.getSize())
        out.setStringSb(m_filename);
    else if (m_name.getSize())
        out.setStringSb(m_name);
    else {
        StringBuffer loc;
        m_header.getFieldValue("content-location", loc);
        if (loc.getSize() && loc.containsChar('.'))
            out.setStringSb(loc);
        else
            out.setString("attachedFile.dat");
    }
    if (out.containsNoCase("?Q?") || out.containsNoCase("?B?"))
        ContentCoding().decodeRfc2047ToUtf8(out);
}

void Email2::setAttachmentName(const char* name)
{
    const StringBuffer type(m_contentType), protocol(m_protocol), micalg(m_micalg),
        boundary(m_boundary), smime(m_smimeType), typeParam(m_typeParam), disp(m_disposition);
    const Charset cs(m_charset);
    setContentType(type.getString(), name, protocol.getString(), micalg.getString(), &cs,
                   boundary.getString(), smime.getString(), typeParam.getString());
    m_charset.copyFrom(cs);
    setContentDisposition(disp.getString(), name);
}

void Email2::removeAttachmentPaths()
{
    std::vector<Email2*> todo{this};
    while (!todo.empty()) {
        Email2* n = todo.back();
        todo.pop_back();
        if (n->m_filename.getSize() || n->m_name.getSize()) {
            StringBuffer f;
            n->getAttachmentFilename(f);
            f.stripDirectory();
            if (f.getSize()) n->setAttachmentName(f.getString());
        }
        for (int i = 0; i < n->getNumParts(); ++i)
            todo.push_back(n->getPart(i));
    }
}

// ---- Making parts

namespace {

void lowerExtensionOf(const char* name, StringBuffer& ext)
{
    ext.clear();
    const char* dot = strrchr(name, '.');
    if (!dot) return;
    ext.setString(dot + 1);
    ext.toLowerCaseAscii();
}

void baseNameOf(const char* path, StringBuffer& out)
{
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    const char* p = slash ? slash + 1 : (back ? back + 1 : path);
    out.setString(p);
}

// The attachment's type: the given one, else the table's for the extension, else the default.
void attachmentType(const char* name, const char* given, StringBuffer& type)
{
    type.clear();
    if (given) {
        type.setString(given);
        type.trimWhitespace();
        if (type.getSize() == 0) type.setString("application/octet-stream");
        return;
    }
    StringBuffer ext;
    lowerExtensionOf(name, ext);
    if (ext.getSize()) Email2::contentTypeFromExtension(ext.getString(), type);
    if (type.getSize() == 0) type.setString("application/octet-stream");
}

std::unique_ptr<Email2> makeAttachment(const char* path, const char* contentType)
{
    StringBuffer type, file;
    attachmentType(path, contentType, type);
    baseNameOf(path, file);
    std::unique_ptr<Email2> node = Email2::createNewEmail();
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"})
        node->removeHeaderField(f);
    const Charset none;
    node->setContentType(type.getString(), file.getString(), nullptr, nullptr, &none, nullptr,
                         nullptr, nullptr);
    node->setTransferEncoding(beginsNoCase(type, "text") ? "quoted-printable" : "base64");
    node->setContentDisposition("attachment", file.getString());
    return node;
}

std::unique_ptr<Email2> makeRelated(const char* path, const char* contentType)
{
    std::unique_ptr<Email2> node = Email2::createNewEmail();
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"})
        node->removeHeaderField(f);
    node->generateContentId();
    StringBuffer type;
    if (contentType) {
        type.setString(contentType);
    } else {
        StringBuffer ext;
        lowerExtensionOf(path, ext);
        if (!strchr(path, '.'))
            type.setString("application/octet-stream");
        else
            Email2::contentTypeFromExtension(ext.getString(), type);
    }
    StringBuffer file;
    baseNameOf(path, file);
    const Charset none;
    // An unknown extension keeps the type the node was made with.
    node->setContentType(type.getSize() ? type.getString() : nullptr, file.getString(), nullptr,
                         nullptr, &none, nullptr, nullptr, nullptr);
    node->setTransferEncoding(beginsNoCase(type, "text") ? "quoted-printable" : "base64");
    return node;
}

} // namespace

std::unique_ptr<Email2> Email2::createFileAttachment(const char* path, const char* contentType,
                                                     LogBase* log)
{
    if (!path || !*path) return nullptr;
    DataBuffer data;
    if (!data.loadFileUtf8(path, log)) return nullptr;
    std::unique_ptr<Email2> node = makeAttachment(path, contentType);
    node->m_body.takeBuffer(data);
    return node;
}

std::unique_ptr<Email2> Email2::createDataAttachment(const char* name, const char* contentType,
                                                     const void* bytes, u32 n)
{
    const char* nm = name && *name ? name : "attach.dat";
    std::unique_ptr<Email2> node = makeAttachment(nm, contentType);
    if (bytes && n) node->m_body.append(bytes, n);
    return node;
}

std::unique_ptr<Email2> Email2::createRelatedFile(const char* path, const char* contentType,
                                                  LogBase* log)
{
    if (!path || !*path) return nullptr;
    DataBuffer data;
    if (!data.loadFileUtf8(path, nullptr)) {
        if (log) {
            log->logData("filename", path);
            log->logError("File does not exist, or cannot open file.");
        }
        return nullptr;
    }
    std::unique_ptr<Email2> node = makeRelated(path, contentType);
    node->m_body.takeBuffer(data);
    return node;
}

std::unique_ptr<Email2> Email2::createRelatedData(const char* name, const char* contentType,
                                                  const DataBuffer& data)
{
    if (!name || !*name) return nullptr;
    std::unique_ptr<Email2> node = makeRelated(name, contentType);
    node->m_body.copyFrom(data);
    return node;
}

// ---- Adding

bool Email2::addAttachmentPart(std::unique_ptr<Email2> part, StringBuffer& outContentType)
{
    if (!part) return false;
    if (!isMultipartMixed()) {
        if (isMultipartRelated())
            wrapRelatedInMixed();
        else
            wrapInMixed();
    }
    outContentType.setStringSb(part->m_contentType);
    appendPart(std::move(part));
    return true;
}

bool Email2::addFileAttachment(const char* path, const char* contentType,
                               StringBuffer& outContentType, LogBase* log)
{
    return addAttachmentPart(createFileAttachment(path, contentType, log), outContentType);
}

bool Email2::addDataAttachment(const char* name, const char* contentType, const DataBuffer& data,
                               StringBuffer& outContentType)
{
    outContentType.clear();
    return addAttachmentPart(
        createDataAttachment(name, contentType, data.getData2(), data.getSize()), outContentType);
}

void Email2::addRelatedPart(std::unique_ptr<Email2> part)
{
    if (!part) return;
    if (Email2* related = findRelatedPart()) {
        related->appendPart(std::move(part));
        return;
    }
    if (!isMultipartMixed()) {
        convertToRelated();
        appendPart(std::move(part));
        return;
    }
    std::unique_ptr<Email2> container = createRelatedContainer();
    int pick = -1;
    for (int i = 0; i < getNumParts() && pick < 0; ++i)
        if (getPart(i)->isMultipartAlternative()) pick = i;
    for (int i = 0; i < getNumParts() && pick < 0; ++i)
        if (!getPart(i)->isMultipart()) pick = i;
    if (pick >= 0) {
        std::unique_ptr<Email2> body = detachPart(pick);
        if (body->isMultipartAlternative())
            container->setContentTypeTypeParam("multipart/alternative");
        else if (body->m_contentType.getSize())
            container->setContentTypeTypeParam(body->m_contentType.getString());
        container->appendPart(std::move(body));
    }
    container->appendPart(std::move(part));
    insertPart(0, std::move(container));
}

// ---- Related items

Email2* Email2::findRelatedPart() const
{
    if (isMultipartRelated()) return const_cast<Email2*>(this);
    for (int i = 0; i < getNumParts(); ++i)
        if (Email2* r = getPart(i)->findRelatedPart()) return r;
    return nullptr;
}

int Email2::getNumRelatedItems() const
{
    const Email2* r = findRelatedPart();
    if (!r || r->getNumParts() == 0) return 0;
    return r->getNumParts() - 1;
}

Email2* Email2::getRelatedItem(int index) const
{
    const Email2* r = findRelatedPart();
    if (!r || index < 0) return nullptr;
    return r->getPart(index + 1);
}

namespace {

Email2* relatedByFirstChildren(Email2* e)
{
    while (e && !e->isMultipartRelated())
        e = e->getPart(0);
    return e;
}

} // namespace

void Email2::dropRelatedItem(int index)
{
    Email2* r = relatedByFirstChildren(this);
    if (!r || index < 0 || index + 1 >= r->getNumParts()) return;
    r->deletePart(index + 1);
}

void Email2::dropRelatedItems()
{
    Email2* r = relatedByFirstChildren(this);
    if (!r) return;
    while (r->getNumParts() > 1)
        r->deletePart(r->getNumParts() - 1);
}

// ---- Attached messages

int Email2::getNumAttachedMessages() const
{
    if (isRfc822(m_contentType)) return 1;
    int n = 0;
    if (isMultipartMixed() || isMultipartReport()) {
        for (int i = 0; i < getNumParts(); ++i)
            if (isRfc822(getPart(i)->m_contentType)) ++n;
        return n;
    }
    for (int i = 0; i < getNumParts(); ++i)
        n += getPart(i)->getNumAttachedMessages();
    return n;
}

bool Email2::getAttachedMessageFilename(int index, StringBuffer& out) const
{
    out.clear();
    if (isRfc822(m_contentType)) {
        if (index != 0) return false;
        out.setStringSb(m_filename);
        return true;
    }
    if (isMultipartMixed() || isMultipartReport()) {
        int seen = 0;
        for (int i = 0; i < getNumParts(); ++i) {
            const Email2* c = getPart(i);
            if (!isRfc822(c->m_contentType)) continue;
            if (seen++ == index) {
                out.setStringSb(c->m_filename);
                return true;
            }
        }
        return false;
    }
    // Each child's messages count against the index, as getNumAttachedMessages counts them.
    for (int i = 0; i < getNumParts() && index >= 0; ++i) {
        const Email2* c = getPart(i);
        if (c->getAttachedMessageFilename(index, out)) return true;
        index -= c->getNumAttachedMessages();
    }
    return false;
}

} // namespace varnock
