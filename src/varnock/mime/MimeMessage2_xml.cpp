// The XML form of a MimeMessage2 tree: one "mime_message" element per node, with a "header"
// element (one child per field) and a "body" element (the body text, or one "subpart" per
// sub-part). Writing and reading walk the tree with explicit stacks; a node deeper than
// kMaxDepth is written with its sub-parts as MIME text in its body.
//
// What is written is always well-formed XML in UTF-8: header content is 7-bit (non-ASCII text
// appears as RFC 2047 words, raw bytes as one "8bit" word), a field or parameter name that is no
// XML name is carried in a "mime-field" element or in the content, and a body that is not valid
// UTF-8 text without control characters, or that holds "]]>", is written in base64.
#include <varnock/mime/MimeMessage2.h>

#include <varnock/foundation/ParamString.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/mime/Rfc822Address.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/TreeNode.h>
#include <varnock/xml/XmlName.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace varnock {

namespace {

constexpr int kMaxParams = 101;
// The element that carries a field whose name is no XML name.
const char kOddFieldTag[] = "mime-field";

bool isNameOf(const StringBuffer& s)
{
    return s.getSize() && xmlname::isName(s.getString(), s.getSize()) && !s.containsChar(':');
}

void appendEscaped(StringBuffer& out, const StringBuffer& text)
{
    out.appendXmlEscaped(text.getString());
}

// Text that XML 1.0 can carry as it is: valid UTF-8 without control characters other than tab,
// LF and CR.
bool isXmlText(const DataBuffer& b)
{
    const u8* s = b.getData2();
    const u32 n = b.getSize();
    for (u32 i = 0; i < n;) {
        const u8 c = s[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        u32 len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (len == 0 || c > 0xF4 || i + len > n) return false;
        for (u32 k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        if (len == 3 && c == 0xE0 && s[i + 1] < 0xA0) return false;
        if (len == 3 && c == 0xED && s[i + 1] >= 0xA0) return false;
        if (len == 4 && c == 0xF0 && s[i + 1] < 0x90) return false;
        if (len == 4 && c == 0xF4 && s[i + 1] >= 0x90) return false;
        if (len == 3 && c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) return false;
        i += len;
    }
    return true;
}

bool needsCdata(const DataBuffer& b)
{
    const u8* s = b.getData2();
    const u32 n = b.getSize();
    if (n && (strchr(" \t\r\n", s[0]) || strchr(" \t\r\n", s[n - 1]))) return true;
    for (u32 i = 0; i < n; ++i)
        if (s[i] == '\n' || s[i] == '\t' || s[i] == '&' || s[i] == '<' || s[i] == '>' ||
            s[i] == '\r')
            return true;
    return false;
}

bool isAddressField(const StringBuffer& n)
{
    return n.equals("return-path") || n.equals("from") || n.equals("sender") ||
           n.equals("reply-to");
}

bool isAddressListField(const StringBuffer& n)
{
    return n.equals("to") || n.equals("cc") || n.equals("x-rcpt-to");
}

void append8bitSafe(StringBuffer& out, const StringBuffer& content)
{
    if (content.is7bit())
        out.appendSb(content);
    else
        ContentCoding::encodeQWord(content.getString(), content.getSize(), "8bit", out);
}

} // namespace

int MimeMessage2::writeHeaderXml(StringBuffer& out) const
{
    StringBuffer unfolded;
    m_header.getHeaderTextUnfolded(unfolded, nullptr, m_charset);
    out.append("<header>\n");
    int count = 0;
    // One field per line of the unfolded header text.
    const char* p = unfolded.getString();
    while (*p) {
        const char* eol = p;
        while (*eol && *eol != '\r' && *eol != '\n')
            ++eol;
        const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(eol - p)));
        if (!colon) {
            p = *eol ? eol + 1 : eol;
            continue;
        }
        StringBuffer name;
        name.appendN(p, static_cast<int>(colon - p));
        name.trimWhitespace();
        name.toLowerCaseAscii();
        const char* v = colon + 1;
        while (v < eol && (*v == ' ' || *v == '\t'))
            ++v;
        StringBuffer value;
        value.appendN(v, static_cast<int>(eol - v));
        p = eol;
        while (*p == '\r' || *p == '\n')
            ++p;
        if (name.getSize() == 0) continue;

        StringBuffer content;
        StringBuffer attributes;
        bool multiLine = name.equals("message-id");
        bool markup = false;
        if (name.beginsWith("content-")) {
            // Content-* values are a value and parameters; quoted runs are held aside while the
            // text is split.
            ParamString ps;
            ps.setString(value.getString());
            const char* t = ps.getString();
            const char* stop = t;
            const bool isType = name.equals("content-type");
            while (*stop && *stop != ';' && !(isType && (*stop == ' ' || *stop == '\t')))
                ++stop;
            content.appendN(t, static_cast<int>(stop - t));
            content.trimWhitespace();
            if (isType) {
                content.toLowerCaseAscii();
                multiLine = true;
            }
            // The pieces after the value. A piece becomes an attribute when its name is an XML
            // name and its value is not empty; of several with one name only the last one, and
            // at most the last kMaxParams in all. What is read back lists the other pieces
            // first and the attributes after them, so a second pass makes the same choice.
            struct Piece {
                StringBuffer name;
                StringBuffer value;
                std::string raw;
                bool attribute;
            };
            std::vector<Piece> pieces;
            std::map<std::string, size_t> last;
            const char* q = stop;
            while (*q) {
                while (*q && strchr("; \t", *q))
                    ++q;
                if (!*q) break;
                const char* ns = q;
                while (*q && !strchr("= \t;", *q))
                    ++q;
                Piece piece;
                piece.name.appendN(ns, static_cast<int>(q - ns));
                piece.name.toLowerCaseAscii();
                while (*q == ' ' || *q == '\t')
                    ++q;
                if (*q == '=') {
                    ++q;
                    const char* vs = q;
                    while (*q && *q != ';')
                        ++q;
                    piece.value.appendN(vs, static_cast<int>(q - vs));
                    piece.value.trimWhitespace();
                    ps.replaceParams(piece.value, false);
                }
                piece.raw.assign(ns, static_cast<size_t>(q - ns));
                piece.attribute =
                    piece.value.getSize() && isNameOf(piece.name) && piece.value.is7bit();
                if (piece.attribute) last[piece.name.getString()] = pieces.size();
                pieces.push_back(std::move(piece));
            }
            int kept = 0;
            for (size_t i = pieces.size(); i-- > 0;) {
                Piece& piece = pieces[i];
                if (piece.attribute)
                    piece.attribute = last[piece.name.getString()] == i && kept++ < kMaxParams;
            }
            for (const Piece& piece : pieces) {
                if (piece.attribute) {
                    attributes.append(" ");
                    attributes.appendSb(piece.name);
                    attributes.append("=\"");
                    appendEscaped(attributes, piece.value);
                    attributes.append("\"");
                } else {
                    // Not an attribute: kept in the content as it stood.
                    if (content.lastChar() != ';') content.append("; ");
                    content.append(piece.raw.c_str());
                }
            }
            // Quoted runs of the value and of the pieces that are no attributes come back.
            ps.replaceParams(content, true);
        } else {
            content.setStringSb(value);
        }

        StringBuffer inner;
        if (isAddressField(name)) {
            multiLine = true;
            std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&content, nullptr);
            if (a) {
                a->appendXml(inner);
                markup = true;
            }
        } else if (isAddressListField(name)) {
            multiLine = true;
            OwnedPtrArray<Rfc822Address> list;
            Rfc822Address::parseAddressList(content.getString(), list, false, nullptr);
            if (list.getSize()) {
                for (int i = 0; i < list.getSize(); ++i)
                    list.elementAt(i)->appendXml(inner);
            } else {
                inner.append("<description>");
                StringBuffer seven;
                append8bitSafe(seven, content);
                appendEscaped(inner, seven);
                inner.append("</description>");
            }
            markup = true;
        }
        if (!markup) {
            StringBuffer seven;
            append8bitSafe(seven, content);
            appendEscaped(inner, seven);
        }
        const bool oddName = !isNameOf(name);
        out.append("<");
        if (oddName) {
            out.append(kOddFieldTag);
            out.append(" name=\"");
            StringBuffer seven;
            append8bitSafe(seven, name);
            appendEscaped(out, seven);
            out.append("\"");
        } else {
            out.appendSb(name);
        }
        out.appendSb(attributes);
        out.append(multiLine ? ">\n" : ">");
        out.appendSb(inner);
        out.append(multiLine ? "\n</" : "</");
        out.append(oddName ? kOddFieldTag : name.getString());
        out.append(">\n");
        ++count;
    }
    out.append("</header>\n");
    return count;
}

// The writer: one frame per open node element.
class MimeXmlWriter {
public:
    explicit MimeXmlWriter(StringBuffer& out) : m_out(out) {}

    void write(MimeMessage2& root)
    {
        StringBuffer header;
        root.writeHeaderXml(header);
        open(root, header, 0);
        while (!m_stack.empty()) {
            Frame& f = m_stack.back();
            if (f.next > 0) m_out.append("</subpart>\n");
            MimeMessage2* child = nullptr;
            StringBuffer childHeader;
            // Parts without header fields are written too (an empty header element): a part
            // that relies on the defaults keeps its body.
            if (f.next < f.node->getNumParts()) {
                child = f.node->getPart(f.next++);
                child->writeHeaderXml(childHeader);
            }
            if (!child) {
                m_out.append("\n</body>\n</mime_message>\n");
                m_stack.pop_back();
                continue;
            }
            m_out.append("<subpart>\n");
            const int depth = f.depth + 1;
            open(*child, childHeader, depth);
        }
    }

private:
    struct Frame {
        MimeMessage2* node;
        int next;
        int depth;
    };

    // Writes the node's element up to its body; a node with sub-parts (within the depth limit)
    // gets a frame, any other is written whole.
    void open(MimeMessage2& node, StringBuffer& header, int depth)
    {
        m_out.append("<mime_message>\n");
        if (node.getNumParts() && depth < MimeMessage2::kMaxDepth) {
            m_out.appendSb(header);
            m_out.append("<body>\n");
            // A frame whose next index is 0 has written no subpart yet.
            m_stack.push_back({&node, 0, depth});
            return;
        }
        if (!node.m_opaque && node.m_body.containsChar('\0') &&
            !node.m_transferEncoding.equalsIgnoreCase("base64")) {
            // The body text would be base64 anyway; the header must say so.
            node.setTransferEncoding("base64");
            header.clear();
            node.writeHeaderXml(header);
        }
        DataBuffer text;
        bodyText(node, text);
        if (!isXmlText(text) || findBytes(text.getData2(), text.getSize(), "]]>", 3)) {
            node.setTransferEncoding("base64");
            header.clear();
            node.writeHeaderXml(header);
            text.clear();
            bodyText(node, text);
        }
        m_out.appendSb(header);
        m_out.append("<body>\n");
        if (needsCdata(text)) {
            m_out.append("<![CDATA[");
            m_out.appendN(text.getData2(), static_cast<int>(text.getSize()));
            m_out.append("]]>");
        } else {
            m_out.appendN(text.getData2(), static_cast<int>(text.getSize()));
        }
        m_out.append("\n</body>\n</mime_message>\n");
    }

    static void bodyText(const MimeMessage2& node, DataBuffer& out)
    {
        StringBuffer s;
        if (node.getNumParts()) {
            // Deeper than the limit: the sub-parts travel as MIME text.
            node.getEntireBody(s);
            if (node.m_transferEncoding.equalsIgnoreCase("base64")) {
                StringBuffer b64;
                ContentCoding().encodeBase64(s.getString(), s.getSize(), b64);
                s.setStringSb(b64);
            }
        } else if (node.m_opaque) {
            if (node.m_transferEncoding.equalsIgnoreCase("base64")) {
                ContentCoding().encodeBase64(node.m_body.getData2(), node.m_body.getSize(), s);
            } else {
                s.appendN(node.m_body.getData2(), static_cast<int>(node.m_body.getSize()));
            }
        } else {
            node.getEncodedBodyRaw(s);
        }
        out.append(s.getString(), s.getSize());
    }

    StringBuffer& m_out;
    std::vector<Frame> m_stack;
};

void MimeMessage2::getXmlElement(StringBuffer& out, int)
{
    MimeXmlWriter(out).write(*this);
}

void MimeMessage2::getXml(StringBuffer& out)
{
    // The text is UTF-8 whatever the message's charset: bodies are held in UTF-8 and header
    // content is 7-bit.
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    getXmlElement(out, 0);
}

namespace {

void decode8bit(const char* text, StringBuffer& out)
{
    if (!stristr(text, "?8bit?")) {
        out.append(text);
        return;
    }
    DataBuffer raw;
    ContentCoding().decodeRfc2047Raw(StringBuffer(text), raw);
    out.appendN(raw.getData2(), static_cast<int>(raw.getSize()));
}

bool isAddressTag(const char* tag)
{
    static const char* const kTags[] = {"from", "return-path", "sender",   "reply-to",
                                        "to",   "cc",          "x-rcpt-to"};
    for (const char* t : kTags)
        if (strcmp(tag, t) == 0) return true;
    return false;
}

void headerLineFrom(const TreeNode& e, StringBuffer& header)
{
    const char* tag = e.getTag();
    if (isAddressTag(tag)) {
        header.append(tag);
        header.append(": ");
        int written = 0;
        for (int i = 0; i < e.getNumChildren(); ++i) {
            const TreeNode* a = e.getChild(i);
            const TreeNode* addr = a->getChildWithTag("addr");
            const TreeNode* name = a->getChildWithTag("name");
            if (!addr || !name) continue;
            if (written++) header.append(",\n\t");
            StringBuffer n;
            decode8bit(name->getContent(), n);
            n.trimWhitespace();
            if (n.getSize()) {
                n.replaceAll("\\", "\\\\");
                n.replaceAll("\"", "\\\"");
                header.append("\"");
                header.appendSb(n);
                header.append("\" ");
            }
            header.append("<");
            header.append(addr->getContent());
            header.append(">");
        }
        if (!written) {
            const TreeNode* d = e.getChildWithTag("description");
            if (d) decode8bit(d->getContent(), header);
        }
        header.append("\n");
        return;
    }
    StringBuffer name(tag);
    int firstAttribute = 0;
    if (strcmp(tag, kOddFieldTag) == 0 && e.getNumAttributes() > 0) {
        StringBuffer attrName;
        e.getAttributeName(0, attrName);
        if (attrName.equals("name")) {
            name.clear();
            StringBuffer v;
            e.getAttributeValue(0, v);
            decode8bit(v.getString(), name);
            firstAttribute = 1;
        }
    }
    header.appendSb(name);
    header.append(": ");
    StringBuffer content;
    decode8bit(e.getContent(), content);
    while (content.getSize() && strchr(" \t\r\n", content.lastChar()))
        content.shorten(1);
    header.appendSb(content);
    for (int i = firstAttribute; i < e.getNumAttributes(); ++i) {
        StringBuffer an;
        StringBuffer av;
        e.getAttributeName(i, an);
        e.getAttributeValue(i, av);
        if (!an.getSize() || !av.getSize()) continue;
        header.append("; ");
        header.appendSb(an);
        header.append("=\"");
        header.appendSb(av);
        header.append("\"");
    }
    header.append("\n");
}

} // namespace

// The reader: mime_message elements to nodes, children first, with an explicit stack.
class MimeXmlReader {
public:
    MimeXmlReader(bool useMmMessage, LogBase* log) : m_useMm(useMmMessage), m_log(log) {}

    std::unique_ptr<MimeMessage2> build(const TreeNode& element)
    {
        if (!element.getChildWithTag("header") || !element.getChildWithTag("body")) return nullptr;
        // Post-order: every element is listed after its parent, and built in reverse order.
        struct Item {
            const TreeNode* element;
            int parent;
            int depth;
        };
        std::vector<Item> items = {{&element, -1, 0}};
        for (size_t i = 0; i < items.size(); ++i) {
            const TreeNode* body = items[i].element->getChildWithTag("body");
            if (!body || items[i].depth >= MimeMessage2::kMaxDepth) continue;
            for (int k = 0; k < body->getNumChildren(); ++k) {
                const TreeNode* sub = body->getChild(k);
                if (strcmp(sub->getTag(), "subpart") != 0 || sub->getNumChildren() == 0) continue;
                const TreeNode* e = sub->getChild(0);
                if (!e->getChildWithTag("header") || !e->getChildWithTag("body")) continue;
                items.push_back({e, static_cast<int>(i), items[i].depth + 1});
            }
        }
        // Children are listed in order after their parent; built in reverse, each parent's
        // list comes out reversed and is turned round once.
        std::vector<std::vector<std::unique_ptr<MimeMessage2>>> built(items.size());
        std::unique_ptr<MimeMessage2> root;
        for (size_t i = items.size(); i-- > 0;) {
            OwnedPtrArray<MimeMessage2> parts;
            for (size_t k = built[i].size(); k-- > 0;)
                parts.append(std::move(built[i][k]));
            built[i].clear();
            auto node = std::make_unique<MimeMessage2>();
            buildNode(*items[i].element, *node, parts);
            if (items[i].parent < 0)
                root = std::move(node);
            else
                built[static_cast<size_t>(items[i].parent)].push_back(std::move(node));
        }
        return root;
    }

private:
    void buildNode(const TreeNode& e, MimeMessage2& node, OwnedPtrArray<MimeMessage2>& parts)
    {
        const TreeNode* headerElement = e.getChildWithTag("header");
        const TreeNode* body = e.getChildWithTag("body");
        StringBuffer header;
        for (int i = 0; i < headerElement->getNumChildren(); ++i)
            headerLineFrom(*headerElement->getChild(i), header);
        StringBuffer text;
        if (body->getNumChildren() == 0)
            text.appendN(body->getContent(), static_cast<int>(body->getContentSize()));
        if (text.getSize() == 0 && parts.getSize() && m_useMm)
            text.append("This is a multi-part message in MIME format.");
        node.buildFromParts(header.getString(), text.getString(), text.getSize(), parts, true,
                            m_log);
        node.setUseMmMessage(m_useMm);
    }

    bool m_useMm;
    LogBase* m_log;
};

std::unique_ptr<MimeMessage2> MimeMessage2::createFromXml(const StringBuffer& xml,
                                                          const char* rootTag, bool useMmMessage,
                                                          LogBase* log)
{
    std::unique_ptr<TreeNode> root = TreeNode::parseString(xml, log, true);
    if (!root) return nullptr;
    const char* tag = rootTag && *rootTag ? rootTag : "mime_message";
    const TreeNode* e =
        strcmp(root->getTag(), tag) == 0 ? root.get() : root->searchForTag(nullptr, tag);
    if (!e) return nullptr;
    return MimeXmlReader(useMmMessage, log).build(*e);
}

bool MimeMessage2::xmlToMime(const StringBuffer& xml, const char* rootTag,
                             OwnedPtrArray<MimeMessage2>& out, bool useMmMessage, LogBase* log)
{
    std::unique_ptr<TreeNode> root = TreeNode::parseString(xml, log, true);
    if (!root) return false;
    const char* tag = rootTag && *rootTag ? rootTag : "mime_message";
    MimeXmlReader reader(useMmMessage, log);
    // Depth first, in document order, not descending into a match.
    std::vector<const TreeNode*> stack = {root.get()};
    while (!stack.empty()) {
        const TreeNode* e = stack.back();
        stack.pop_back();
        if (strcmp(e->getTag(), tag) == 0) {
            std::unique_ptr<MimeMessage2> m = reader.build(*e);
            if (m) out.append(std::move(m));
            continue;
        }
        for (int i = e->getNumChildren() - 1; i >= 0; --i)
            stack.push_back(e->getChild(i));
    }
    return true;
}

} // namespace varnock
