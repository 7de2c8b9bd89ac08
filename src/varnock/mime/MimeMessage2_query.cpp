// Queries and conveniences on a MimeMessage2 tree: type tests, the searches for the HTML body
// and the related-parts container, recipient lists, uuencoded and AppleDouble bodies, attachment
// names, moving a tree into a node, and the media type of a file extension. Searches walk the
// tree with work lists, never by recursion.
#include <varnock/mime/MimeMessage2.h>

#include <varnock/foundation/TextMatch.h>

#include <varnock/mime/Rfc822Address.h>
#include <varnock/text/Uu.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

bool typeContainsHtml(const MimeMessage2& node)
{
    StringBuffer t;
    node.getContentType(t);
    return t.containsNoCase("text/html");
}

bool typeIsHtml(const MimeMessage2& node)
{
    StringBuffer t;
    node.getContentType(t);
    return t.equalsIgnoreCase("text/html");
}

// The HTML part among the direct sub-parts of a multipart/alternative node.
MimeMessage2* htmlOfAlternative(const MimeMessage2& alt)
{
    for (int i = 0; i < alt.getNumParts(); ++i) {
        MimeMessage2* p = alt.getPart(i);
        if (!p->isMultipart() && !p->isAttachment() && typeIsHtml(*p)) return p;
    }
    return nullptr;
}

// The last path component of a name given with '/' or '\' separators.
StringBuffer lastComponent(const StringBuffer& path)
{
    const char* s = path.getString();
    const char* slash = strrchr(s, '/');
    const char* back = strrchr(s, '\\');
    const char* cut = slash > back ? slash : back;
    return StringBuffer(cut ? cut + 1 : s);
}

struct ExtensionType {
    const char* extension;
    const char* mediaType;
};

// Looked up in this order; the first match wins. "hqx" appears twice, as it always has.
const ExtensionType kExtensionTypes[] = {
    {"abs", "audio/x-mpeg"},
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"aim", "application/x-aim"},
    {"art", "image/x-jg"},
    {"asf", "video/x-ms-asf"},
    {"asx", "video/x-ms-asf"},
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"avx", "video/x-rad-screenplay"},
    {"bcpio", "application/x-bcpio"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"body", "text/html"},
    {"cdf", "application/x-cdf"},
    {"cer", "application/x-x509-ca-cert"},
    {"class", "application/java"},
    {"cpio", "application/x-cpio"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"dib", "image/bmp"},
    {"doc", "application/msword"},
    {"dtd", "text/plain"},
    {"dv", "video/x-dv"},
    {"dvi", "application/x-dvi"},
    {"eps", "application/postscript"},
    {"etx", "text/x-setext"},
    {"exe", "application/octet-stream"},
    {"gif", "image/gif"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/x-gzip"},
    {"hdf", "application/x-hdf"},
    {"hqx", "application/mac-binhex40"},
    {"htc", "text/x-component"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"hqx", "application/mac-binhex40"},
    {"ief", "image/ief"},
    {"jad", "text/vnd.sun.j2me.app-descriptor"},
    {"jar", "application/java-archive"},
    {"java", "text/plain"},
    {"jnlp", "application/x-java-jnlp-file"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"kar", "audio/x-midi"},
    {"latex", "application/x-latex"},
    {"m3u", "audio/x-mpegurl"},
    {"mac", "image/x-macpaint"},
    {"man", "application/x-troff-man"},
    {"me", "application/x-troff-me"},
    {"mid", "audio/x-midi"},
    {"midi", "audio/x-midi"},
    {"mif", "application/x-mif"},
    {"mov", "video/quicktime"},
    {"movie", "video/x-sgi-movie"},
    {"mp1", "audio/x-mpeg"},
    {"mp2", "audio/x-mpeg"},
    {"mp3", "audio/x-mpeg"},
    {"mpa", "audio/x-mpeg"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpega", "audio/x-mpeg"},
    {"mpg", "video/mpeg"},
    {"mpv2", "video/mpeg2"},
    {"ms", "application/x-wais-source"},
    {"nc", "application/x-netcdf"},
    {"oda", "application/oda"},
    {"pbm", "image/x-portable-bitmap"},
    {"pct", "image/pict"},
    {"pdf", "application/pdf"},
    {"pgm", "image/x-portable-graymap"},
    {"pic", "image/pict"},
    {"pict", "image/pict"},
    {"pls", "audio/x-scpls"},
    {"png", "image/png"},
    {"pnm", "image/x-portable-anymap"},
    {"pnt", "image/x-macpaint"},
    {"ppm", "image/x-portable-pixmap"},
    {"ps", "application/postscript"},
    {"psd", "image/x-photoshop"},
    {"qt", "video/quicktime"},
    {"qti", "image/x-quicktime"},
    {"qtif", "image/x-quicktime"},
    {"ras", "image/x-cmu-raster"},
    {"rgb", "image/x-rgb"},
    {"rm", "application/vnd.rn-realmedia"},
    {"roff", "application/x-troff"},
    {"rtf", "application/rtf"},
    {"rtx", "text/richtext"},
    {"sh", "application/x-sh"},
    {"shar", "application/x-shar"},
    {"smf", "audio/x-midi"},
    {"snd", "audio/basic"},
    {"src", "application/x-wais-source"},
    {"sv4cpio", "application/x-sv4cpio"},
    {"sv4crc", "application/x-sv4crc"},
    {"swf", "application/x-shockwave-flash"},
    {"t", "application/x-troff"},
    {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"},
    {"tex", "application/x-tex"},
    {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"tr", "application/x-troff"},
    {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"},
    {"ulw", "audio/basic"},
    {"ustar", "application/x-ustar"},
    {"xbm", "image/x-xbitmap"},
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"wav", "audio/x-wav"},
    {"wbmp", "image/vnd.wap.wbmp"},
    {"wml", "text/vnd.wap.wml"},
    {"wmlc", "application/vnd.wap.wmlc"},
    {"wmls", "text/vnd.wap.wmls"},
    {"wmlscriptc", "application/vnd.wap.wmlscriptc"},
    {"wrl", "x-world/x-vrml"},
    {"Z", "application/x-compress"},
    {"z", "application/x-compress"},
    {"zip", "application/zip"},
    {"xml", "text/xml"},
};
static_assert(sizeof(kExtensionTypes) / sizeof(kExtensionTypes[0]) == 128,
              "the extension table has 128 rows");

void parseAddressField(const MimeMessage2& node, const char* name,
                       OwnedPtrArray<Rfc822Address>& out)
{
    StringBuffer value;
    node.getHeaderField(name, value);
    value.trimWhitespace();
    if (value.getSize() == 0) return;
    Rfc822Address::parseAddressList(value.getString(), out, false, nullptr);
}

} // namespace

bool MimeMessage2::isMultipart() const
{
    return startsWithNoCase(m_contentType.getString(), "multipart");
}

MimeMessage2* MimeMessage2::findMultipartRelated()
{
    // Depth first, in order, descending only into multipart parts.
    std::vector<std::pair<MimeMessage2*, int>> stack;
    stack.push_back({this, 0});
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->getNumParts()) {
            stack.pop_back();
            continue;
        }
        MimeMessage2* p = top.first->getPart(top.second++);
        if (p->isMultipartRelated()) return p;
        if (p->isMultipart() && static_cast<int>(stack.size()) <= kMaxDepth)
            stack.push_back({p, 0});
    }
    return nullptr;
}

MimeMessage2* MimeMessage2::findHtmlBodyPart()
{
    MimeMessage2* level = this;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        if (level->isMultipartAlternative()) return htmlOfAlternative(*level);
        if (level->getNumParts() == 0) return typeIsHtml(*level) ? level : nullptr;
        MimeMessage2* firstMultipart = nullptr;
        for (int i = 0; i < level->getNumParts(); ++i) {
            MimeMessage2* p = level->getPart(i);
            if (p->isMultipartAlternative()) return htmlOfAlternative(*p);
            if (typeContainsHtml(*p)) return p;
            if (!firstMultipart && p->isMultipart()) firstMultipart = p;
        }
        if (!firstMultipart) return nullptr;
        level = firstMultipart;
    }
    return nullptr;
}

std::unique_ptr<MimeMessage2> MimeMessage2::extractAppleDoubleDataPart()
{
    if (!m_contentType.equalsIgnoreCase("multipart/appledouble") || getNumParts() < 2)
        return nullptr;
    return detachPart(1);
}

void MimeMessage2::convertUuencodedBody()
{
    if (!m_transferEncoding.equalsIgnoreCase("x-uuencode")) return;
    StringBuffer text;
    text.appendN(m_body.getData2(), static_cast<int>(m_body.getSize()));
    DataBuffer decoded;
    Uu uu;
    if (!uu.decodeString(text, decoded)) return;
    m_body.takeBuffer(decoded);
    setTransferEncoding("base64");
}

void MimeMessage2::getToAddresses(OwnedPtrArray<Rfc822Address>& out) const
{
    parseAddressField(*this, "to", out);
}

void MimeMessage2::getCcAddresses(OwnedPtrArray<Rfc822Address>& out) const
{
    parseAddressField(*this, "cc", out);
}

void MimeMessage2::getBccAddresses(OwnedPtrArray<Rfc822Address>& out)
{
    parseAddressField(*this, "bcc", out);
    m_header.removeField("bcc");
    m_modified = true;
}

void MimeMessage2::removeAttachmentPaths()
{
    std::vector<std::pair<MimeMessage2*, int>> stack;
    stack.push_back({this, 0});
    while (!stack.empty()) {
        MimeMessage2* node = stack.back().first;
        const int depth = stack.back().second;
        stack.pop_back();
        if (node->m_filename.getSize()) {
            const StringBuffer last = lastComponent(node->m_filename);
            if (!last.equalsSb(node->m_filename)) node->setFilename(last.getString());
        }
        if (node->m_name.getSize()) {
            const StringBuffer last = lastComponent(node->m_name);
            if (!last.equalsSb(node->m_name)) node->setName(last.getString());
        }
        if (depth >= kMaxDepth) continue;
        for (int i = 0; i < node->getNumParts(); ++i)
            stack.push_back({node->getPart(i), depth + 1});
    }
}

void MimeMessage2::takeFrom(MimeMessage2& other)
{
    if (&other == this) return;
    clear();
    m_boundary.setStringSb(other.m_boundary);
    m_charset.copyFrom(other.m_charset);
    m_contentId.setStringSb(other.m_contentId);
    m_contentType.setStringSb(other.m_contentType);
    m_disposition.setStringSb(other.m_disposition);
    m_transferEncoding.setStringSb(other.m_transferEncoding);
    m_filename.setStringSb(other.m_filename);
    m_header.copyFrom(other.m_header);
    m_micalg.setStringSb(other.m_micalg);
    m_typeParam.setStringSb(other.m_typeParam);
    m_body.copyFrom(other.m_body);
    m_opaque = other.m_opaque;
    m_modified = other.m_modified;
    m_name.setStringSb(other.m_name);
    m_protocol.setStringSb(other.m_protocol);
    m_smimeType.setStringSb(other.m_smimeType);
    for (auto& part : other.m_parts)
        m_parts.push_back(std::move(part));
    other.m_parts.clear();
}

const char* MimeMessage2::contentTypeFromExtension(const char* ext)
{
    if (ext) {
        for (const ExtensionType& row : kExtensionTypes)
            if (equalsNoCase(ext, row.extension)) return row.mediaType;
    }
    return "application/octet-stream";
}

} // namespace varnock
