#include <varnock/foundation/ErrorLog.h>

#include <varnock/foundation/LogEntry2.h>
#include <varnock/foundation/LogXmlText.h>
#include <varnock/foundation/StringBuffer.h>

#include <new>
#include <vector>

namespace varnock {

namespace {

// Walks the tree depth first without recursion, so a deep tree (contexts never left) cannot
// exhaust the stack. The visitor gets open and close for contexts, leaf for the rest.
template <class Visitor> void walkTree(const LogEntry2* root, Visitor& visitor)
{
    struct Frame {
        const LogEntry2* node;
        int next;
        int depth;
    };
    std::vector<Frame> frames;
    visitor.open(*root, 0);
    frames.push_back({root, 0, 0});
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const LogEntry2* child = frame.node->getChild(frame.next);
        if (child == nullptr) {
            visitor.close(*frame.node, frame.depth);
            frames.pop_back();
            continue;
        }
        ++frame.next;
        int depth = frame.depth + 1;
        if (child->isContext()) {
            visitor.open(*child, depth);
            frames.push_back({child, 0, depth});
        } else {
            visitor.leaf(*child, depth);
        }
    }
}

const char* nameOf(const LogEntry2& e)
{
    return e.getName() ? e.getName()->getString() : "";
}
const char* textOf(const LogEntry2& e)
{
    return e.getText() ? e.getText()->getString() : "";
}

struct TextRenderer {
    StringBuffer& out;
    void indent(int depth)
    {
        if (depth > 0) out.appendCharN(' ', 2 * depth);
    }
    void open(const LogEntry2& e, int depth)
    {
        indent(depth);
        out.append(nameOf(e));
        out.append(":\r\n");
    }
    void close(const LogEntry2&, int) {}
    void leaf(const LogEntry2& e, int depth)
    {
        indent(depth);
        if (e.getKind() == LogEntry2::kTag) {
            out.append(nameOf(e));
            out.append(": ");
        }
        out.append(textOf(e));
        out.append("\r\n");
    }
};

struct HtmlRenderer {
    StringBuffer& out;
    void open(const LogEntry2& e, int)
    {
        logxml::appendHtmlEscaped(out, nameOf(e));
        out.append(":<blockquote>\r\n");
    }
    void close(const LogEntry2&, int) { out.append("</blockquote>\r\n"); }
    void leaf(const LogEntry2& e, int)
    {
        if (e.getKind() == LogEntry2::kTag) {
            logxml::appendHtmlEscaped(out, nameOf(e));
            out.append(": ");
        }
        logxml::appendHtmlEscaped(out, textOf(e));
        out.append("<br>\r\n");
    }
};

struct XmlRenderer {
    StringBuffer& out;
    void element(const char* name, const char* content)
    {
        out.appendChar('<');
        logxml::appendElementName(out, name);
        out.appendChar('>');
        logxml::appendContent(out, content);
        out.append("</");
        logxml::appendElementName(out, name);
        out.append(">\r\n");
    }
    void open(const LogEntry2& e, int)
    {
        out.appendChar('<');
        logxml::appendElementName(out, nameOf(e));
        out.append(">\r\n");
    }
    void close(const LogEntry2& e, int)
    {
        out.append("</");
        logxml::appendElementName(out, nameOf(e));
        out.append(">\r\n");
    }
    void leaf(const LogEntry2& e, int)
    {
        switch (e.getKind()) {
        case LogEntry2::kError:
            element("error", textOf(e));
            break;
        case LogEntry2::kInfo:
            element("info", textOf(e));
            break;
        case LogEntry2::kTag:
            element(nameOf(e), textOf(e));
            break;
        case LogEntry2::kRaw:
            // A raw line is an XML fragment of its own; one that is not well-formed goes in as
            // text, so it cannot break the document.
            if (logxml::isWellFormedFragment(textOf(e)))
                out.append(textOf(e));
            else
                logxml::appendContent(out, textOf(e));
            out.append("\r\n");
            break;
        default:
            break;
        }
    }
};

} // namespace

// Once the root has been pushed the stack always has a slot for it, so clear() can push the new
// root without growing.
ErrorLog::ErrorLog() : m_root(newRoot())
{
    if (!m_stack.appendPtr(m_root.get())) throw std::bad_alloc();
}

ErrorLog::~ErrorLog() = default;

std::unique_ptr<LogEntry2> ErrorLog::newRoot()
{
    auto root = std::make_unique<LogEntry2>();
    root->setContext(kRootName);
    return root;
}

// The root stays and only its children go, so clearing allocates nothing and cannot fail; the
// stack keeps the slot the root had.
void ErrorLog::clear()
{
    m_root->deleteChildren();
    m_stack.clear();
    m_stack.appendPtr(m_root.get());
}

LogEntry2* ErrorLog::top() const
{
    return static_cast<LogEntry2*>(m_stack.lastElement());
}

void ErrorLog::add(std::unique_ptr<LogEntry2> entry)
{
    top()->addChild(entry.release());
}

// A context that cannot be pushed is not added either, so the stack and the tree always agree.
void ErrorLog::enterContext(const char* name)
{
    auto context = std::make_unique<LogEntry2>();
    context->setContext(name);
    LogEntry2* parent = top();
    LogEntry2* raw = context.get();
    if (!m_stack.appendPtr(raw)) return;
    if (!parent->addChild(context.release())) m_stack.pop();
}

void ErrorLog::leaveContext()
{
    if (m_stack.getSize() > 1) m_stack.pop();
    if (m_stack.getSize() >= 2) top()->pruneLastEmptyContext();
}

void ErrorLog::addMessage(char kind, const char* text)
{
    auto entry = std::make_unique<LogEntry2>();
    switch (kind) {
    case LogEntry2::kError:
        entry->setError(text);
        break;
    case LogEntry2::kRaw:
        entry->setRaw(text);
        break;
    default:
        entry->setInfo(text);
        break;
    }
    add(std::move(entry));
}

void ErrorLog::addTag(const char* name, const char* value)
{
    auto entry = std::make_unique<LogEntry2>();
    entry->setTag(name, value);
    add(std::move(entry));
}

void ErrorLog::appendText(StringBuffer& out) const
{
    TextRenderer renderer{out};
    walkTree(m_root.get(), renderer);
}

void ErrorLog::appendHtml(StringBuffer& out) const
{
    HtmlRenderer renderer{out};
    walkTree(m_root.get(), renderer);
}

void ErrorLog::appendXml(StringBuffer& out) const
{
    XmlRenderer renderer{out};
    walkTree(m_root.get(), renderer);
}

} // namespace varnock
