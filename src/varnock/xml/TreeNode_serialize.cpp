// The serializer: one fixed layout (no indentation, CRLF after every closing tag, an element
// begins a line only as the first child of its parent, empty elements as an opening and a
// closing tag, attribute values in double quotes, content escaped or in CDATA sections). The
// escaping rules that keep the output well-formed are in XmlEscape.h.
//
// The walk is iterative over the first-child, next-sibling and parent links, so the depth of the
// tree costs nothing; everything goes to one XmlWriter and then to the caller's buffer at once.

#include <varnock/xml/TreeNode.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/AttributeSet.h>
#include <varnock/xml/XmlEscape.h>
#include <varnock/xml/XmlWriter.h>

namespace varnock {

namespace {

void writeAttributes(XmlWriter& out, const AttributeSet* attributes,
                     CharacterFilter* filter = nullptr)
{
    if (attributes != nullptr) attributes->writeAsXml(out, filter);
}

void writeTagName(XmlWriter& out, const TreeNode& node)
{
    if (node.getTagSize() == 0)
        out.literal("nothing");
    else
        out.put(node.getTag(), node.getTagSize());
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

void writeProlog(XmlWriter& out, TreeInfo& document)
{
    if (TreeNode* declaration = document.getDeclaration()) {
        out.literal("<?xml");
        // "standalone" goes last, where XML wants it; the declaration keeps the new order.
        StringBuffer standalone;
        if (declaration->getAttributeValueByName("standalone", standalone))
            declaration->updateAttribute("standalone", standalone.getString());
        writeAttributes(out, declaration->getAttributes());
        out.literal(" ?>\r\n");
    }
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
            if (node->m_next != nullptr) {
                node = node->m_next;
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
