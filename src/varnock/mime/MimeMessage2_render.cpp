// The MIME serialiser: writes a MimeMessage2 tree as MIME text. The tree is walked with a stack
// of frames (one per open multipart node), so a tree of any depth is written without recursion;
// rendering never changes the tree.
#include <varnock/mime/MimeMessage2.h>

#include <varnock/platform/CodePageIds.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

const char kPreamble[] = "This is a multi-part message in MIME format.\r\n\r\n";

void appendText(DataBuffer& out, const char* s)
{
    out.append(s, static_cast<u32>(strlen(s)));
}

void appendSb(DataBuffer& out, const StringBuffer& s)
{
    out.append(s.getString(), s.getSize());
}

struct Frame {
    const MimeMessage2* node;
    int index;
};

void appendDelimiter(DataBuffer& out, const MimeMessage2& node, bool closing)
{
    appendText(out, "--");
    StringBuffer b;
    node.getBoundary(b);
    appendSb(out, b);
    appendText(out, closing ? "--\r\n" : "\r\n");
}

// The signed content of a multipart/signed node is written back from the text it was parsed
// from, byte for byte, so its signature stays valid.
bool writesRawSignedContent(const MimeMessage2& node)
{
    return node.isMultipartSigned() && node.getNumParts() >= 2 &&
           node.getPart(0)->getRawText().getSize() != 0;
}

// The body of node: its encoded body, or its sub-parts between delimiter lines.
void writeBody(const MimeMessage2& root, DataBuffer& out)
{
    std::vector<Frame> stack;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const MimeMessage2& node = *f.node;
        if (node.getNumParts() == 0) {
            node.encodeBody(out);
            stack.pop_back();
            continue;
        }
        const bool rawSigned = writesRawSignedContent(node);
        const int count = rawSigned ? 2 : node.getNumParts();
        if (f.index > 0) appendText(out, "\r\n");
        if (f.index == count) {
            appendDelimiter(out, node, true);
            stack.pop_back();
            continue;
        }
        const int i = f.index++;
        appendDelimiter(out, node, false);
        const MimeMessage2& child = *node.getPart(i);
        if (rawSigned && i == 0) {
            appendSb(out, child.getRawText());
            continue;
        }
        StringBuffer header;
        child.getHeaderText(header);
        appendSb(out, header);
        appendText(out, "\r\n\r\n");
        stack.push_back({&child, 0});
    }
}

} // namespace

void MimeMessage2::getHeaderText(StringBuffer& out) const
{
    m_header.getHeaderText(out, nullptr, m_charset);
}

void MimeMessage2::getMimeBytes(DataBuffer& out) const
{
    StringBuffer header;
    getHeaderText(header);
    appendSb(out, header);
    appendText(out, "\r\n\r\n");
    if (getNumParts() && m_useMmMessage) appendText(out, kPreamble);
    writeBody(*this, out);
}

void MimeMessage2::getMime(StringBuffer& out) const
{
    DataBuffer bytes;
    getMimeBytes(bytes);
    out.appendN(bytes.getData2(), static_cast<int>(bytes.getSize()));
}

void MimeMessage2::getEntireBody(StringBuffer& out) const
{
    DataBuffer bytes;
    writeBody(*this, bytes);
    out.appendN(bytes.getData2(), static_cast<int>(bytes.getSize()));
}

void MimeMessage2::encodeBody(DataBuffer& out) const
{
    if (m_opaque) {
        out.appendBuffer(m_body);
        return;
    }
    const DataBuffer* body = &m_body;
    DataBuffer converted;
    const int cp = m_charset.getCodePage();
    if (m_contentType.beginsWith("text/") && cp != 0 && cp != codepage::kUtf8 && cp != 20127) {
        EncodingConvert conv;
        conv.convert(codepage::kUtf8, cp, m_body.getData2(), m_body.getSize(), converted);
        body = &converted;
    }
    ContentCoding coder;
    if (m_transferEncoding.equalsIgnoreCase("base64")) {
        StringBuffer text;
        coder.encodeBase64(body->getData2(), body->getSize(), text);
        appendSb(out, text);
    } else if (m_transferEncoding.equalsIgnoreCase("quoted-printable")) {
        StringBuffer text;
        coder.encodeQuotedPrintable(body->getData2(), body->getSize(), text);
        appendSb(out, text);
    } else {
        out.appendBuffer(*body);
    }
}

void MimeMessage2::getEncodedBody(StringBuffer& out) const
{
    DataBuffer bytes;
    encodeBody(bytes);
    out.appendN(bytes.getData2(), static_cast<int>(bytes.getSize()));
}

void MimeMessage2::getEncodedBodyRaw(StringBuffer& out) const
{
    ContentCoding coder;
    const bool qp = m_transferEncoding.equalsIgnoreCase("quoted-printable");
    const bool hasNul = m_body.containsChar('\0');
    if (m_transferEncoding.equalsIgnoreCase("base64") || (!qp && hasNul))
        coder.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    else if (qp)
        coder.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), out);
    else
        out.appendN(m_body.getData2(), static_cast<int>(m_body.getSize()));
}

} // namespace varnock
