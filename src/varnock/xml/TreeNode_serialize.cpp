// The serializer: one fixed layout (no indentation, CRLF after every closing tag, an element
// begins a line only as the first child of its parent, empty elements as an opening and a
// closing tag, attribute values in double quotes, content escaped or in CDATA sections). The
// escaping rules that keep the output well-formed are in XmlEscape.h; what a lenient parse took
// that XML cannot carry is written in a form it can: a tag or attribute name that is not a Name
// repaired (XmlName.h), an attribute name once, the declaration in its one allowed form.
//
// The walk is iterative over the first-child, next-sibling and parent links, so the depth of the
// tree costs nothing; everything goes to one XmlWriter and then to the caller's buffer at once.

#include <varnock/xml/TreeNode.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/AttributeSet.h>
#include <varnock/xml/XmlEscape.h>
#include <varnock/xml/XmlName.h>
#include <varnock/xml/XmlWriter.h>

#include <cstring>

namespace varnock {

namespace {

void writeAttributes(XmlWriter& out, const AttributeSet* attributes,
                     CharacterFilter* filter = nullptr)
{
    if (attributes != nullptr) attributes->writeAsXml(out, filter);
}

// A tag XML cannot carry as a name (one the lenient parser took, such as "1a") is written
// repaired (see xmlname::repairedName), an empty one as "nothing".
void writeTagName(XmlWriter& out, const TreeNode& node)
{
    if (node.getTagSize() == 0)
        out.literal("nothing");
    else
        xmlname::writeName(out, node.getTag(), node.getTagSize());
}

void writeOpenTag(XmlWriter& out, const TreeNode& node, CharacterFilter* filter = nullptr)
{
    out.put('<');
    writeTagName(out, node);
    writeAttributes(out, node.getAttributes(), filter);
    out.put('>');
}

void writeCloseTag(XmlWriter& out, const TreeNode& node)
{
    out.literal("</");
    writeTagName(out, node);
    out.literal(">\r\n");
}

void writeContent(XmlWriter& out, const TreeNode& node, CharacterFilter* filter = nullptr)
{
    if (node.getContentSize() == 0) return;
    if (node.getCdata())
        xmlescape::writeCdata(out, node.getContent(), node.getContentSize(), filter);
    else
        xmlescape::writeContent(out, node.getContent(), node.getContentSize(), filter);
}

void writePrologItems(XmlWriter& out, const TreeInfo& document)
{
    for (const std::unique_ptr<TreeNode>& item : document.getProlog()) {
        if (item == nullptr || item->getAttributes() == nullptr) continue;
        out.literal("<?xml-stylesheet");
        writeAttributes(out, item->getAttributes());
        out.literal(" ?>\r\n");
    }
}

bool isVersionNumber(const char* v)
{
    if (v[0] != '1' || v[1] != '.' || v[2] == 0) return false;
    for (v += 2; *v != 0; ++v)
        if (*v < '0' || *v > '9') return false;
    return true;
}

bool isEncodingName(const char* v)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(v[0])) return false;
    for (++v; *v != 0; ++v)
        if (!letter(*v) && !(*v >= '0' && *v <= '9') && *v != '.' && *v != '_' && *v != '-')
            return false;
    return true;
}

void writePseudoAttribute(XmlWriter& out, const char* name, size_t n, const StringBuffer& value)
{
    out.put(' ');
    out.put(name, n);
    out.literal("=\"");
    out.put(value.getString(), value.getSize());
    out.put('"');
}

// The declaration in the one form XML allows: the version (a "1.x" as held, else "1.0"), the
// encoding when it is held and has the form of an encoding name, and standalone last when it is
// "yes" or "no". Whatever else the lenient parser took into the declaration is not written.
void writeDeclaration(XmlWriter& out, TreeNode& declaration)
{
    out.literal("<?xml");
    StringBuffer value;
    if (!declaration.getAttributeValueByName("version", value) ||
        !isVersionNumber(value.getString()))
        value.setString("1.0");
    writePseudoAttribute(out, "version", 7, value);
    if (declaration.getAttributeValueByName("encoding", value) && isEncodingName(value.getString()))
        writePseudoAttribute(out, "encoding", 8, value);
    if (declaration.getAttributeValueByName("standalone", value)) {
        // "standalone" goes last, where XML wants it; the declaration keeps the new order.
        declaration.updateAttribute("standalone", value.getString());
        if (std::strcmp(value.getString(), "yes") == 0 || std::strcmp(value.getString(), "no") == 0)
            writePseudoAttribute(out, "standalone", 10, value);
    }
    out.literal(" ?>\r\n");
}

void writeProlog(XmlWriter& out, TreeInfo& document)
{
    if (TreeNode* declaration = document.getDeclaration()) writeDeclaration(out, *declaration);
    writePrologItems(out, document);
    const StringBuffer* doctype = document.getDoctypeText();
    if (doctype != nullptr && doctype->getSize() != 0) {
        out.put(doctype->getString(), doctype->getSize());
        out.literal("\r\n");
    }
}

} // namespace

bool TreeNode::serialize(StringBuffer& out, int index) const
{
    return serialize(out, index, nullptr);
}

bool TreeNode::serialize(StringBuffer& out, int index, CharacterFilter* filter) const
{
    XmlWriter writer(4096);
    if (m_document != nullptr && m_document->getRoot() == this) writeProlog(writer, *m_document);
    const TreeNode* node = this;
    bool first = index == 0;
    for (;;) {
        if (first) writer.literal("\r\n");
        writeOpenTag(writer, *node, filter);
        writeContent(writer, *node, filter);
        if (node->m_numChildren != 0) {
            node = node->m_children[0];
            first = true;
            continue;
        }
        // A leaf: close it and every ancestor it is the last child of, up to the next sibling.
        for (;;) {
            writeCloseTag(writer, *node);
            if (node == this) return writer.flushTo(out);
            if (TreeNode* next = node->getNextSibling()) {
                node = next;
                first = false;
                break;
            }
            node = node->m_parent;
        }
    }
}

void TreeNode::appendOpenTag(StringBuffer& out) const
{
    XmlWriter writer(256);
    writeOpenTag(writer, *this);
    writer.flushTo(out);
}

void TreeNode::appendCloseTag(StringBuffer& out) const
{
    XmlWriter writer(64);
    writeCloseTag(writer, *this);
    writer.flushTo(out);
}

void TreeNode::appendContentXml(StringBuffer& out) const
{
    XmlWriter writer(m_content.len + 64);
    writeContent(writer, *this);
    writer.flushTo(out);
}

void TreeNode::appendPrologItems(StringBuffer& out) const
{
    if (m_document == nullptr) return;
    XmlWriter writer(256);
    writePrologItems(writer, *m_document);
    writer.flushTo(out);
}

} // namespace varnock
