// The Xml object and its document trees under a fuzzer-written program: two parsed documents (so
// that nodes, texts and child arrays of two parse arenas meet) and a set of objects standing on
// their nodes, moved, copied, swapped, taken out, attached elsewhere, edited, sorted, searched,
// written and deleted in any order. After every step each document an object stands on must be
// consistent: its nodes point at its record, parent and sibling links agree with the child lists,
// the record's handle count is the sum of the handles on its nodes, and every object's node is
// reachable from its root. The sanitizers see any use of freed memory and any leak.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/xml/ClsXml.h>
#include <varnock/xml/TreeNode.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "inconsistent tree: %s\n", what);
    std::abort();
}

// Walks the document of the node from its root without recursion and checks the invariants.
void checkDocument(const TreeNode* node)
{
    const TreeInfo* document = node->getDocument();
    if (document == nullptr) fail("a handled node without a document");
    const TreeNode* root = document->getRoot();
    if (root == nullptr || root->getParent() != nullptr) fail("the record's root");
    const TreeNode* up = node;
    while (up->getParent() != nullptr)
        up = up->getParent();
    if (up != root) fail("the node is not under its document's root");
    long long handles = 0;
    std::vector<const TreeNode*> pending{root};
    while (!pending.empty()) {
        const TreeNode* n = pending.back();
        pending.pop_back();
        if (n->getDocument() != document) fail("a node of another record");
        handles += n->getHandleCount();
        for (int i = 0; i < n->getNumChildren(); ++i) {
            const TreeNode* child = n->getChild(i);
            if (child->getParent() != n) fail("parent link");
            if (child->getPreviousSibling() != (i > 0 ? n->getChild(i - 1) : nullptr))
                fail("previous sibling");
            if (child->getNextSibling() != n->getChild(i + 1)) fail("next sibling");
            pending.push_back(child);
        }
    }
    if (handles != document->getHandleCount()) fail("handle count");
}

XString text(const std::string& utf8)
{
    XString s;
    s.setFromUtf8(utf8.c_str());
    return s;
}

// Tags and values drawn from a few short names, so that lookups and sorts find something.
std::string word(FuzzedDataProvider& in)
{
    static const char* const kWords[] = {"a", "b", "c", "item", "x", "", " b ", "1", "2*", "*"};
    return kWords[in.ConsumeIntegralInRange<size_t>(0, sizeof kWords / sizeof *kWords - 1)];
}

class Program {
public:
    explicit Program(FuzzedDataProvider& in) : m_in(in) {}

    void run()
    {
        for (int i = 0; i < 2; ++i) {
            auto object = std::make_unique<ClsXml>();
            XString xml = text(m_in.ConsumeRandomLengthString(2048));
            object->LoadXml2(xml, m_in.ConsumeBool());
            m_objects.push_back(std::move(object));
        }
        for (int step = 0; step < 300 && m_in.remaining_bytes() != 0; ++step) {
            this->step();
            for (const auto& object : m_objects)
                checkDocument(object->getNode());
        }
        // Let go in an order the program chooses.
        while (!m_objects.empty())
            m_objects.erase(m_objects.begin() + static_cast<long>(pick()));
    }

private:
    size_t pick() { return m_in.ConsumeIntegralInRange<size_t>(0, m_objects.size() - 1); }
    ClsXml& any() { return *m_objects[pick()]; }
    void keep(ClsXml* object)
    {
        if (object == nullptr) return;
        if (m_objects.size() >= 24) {
            delete object;
            return;
        }
        m_objects.emplace_back(object);
    }

    void step()
    {
        ClsXml& a = any();
        ClsXml& b = any();
        XString one = text(word(m_in));
        XString two = text(word(m_in));
        const int index = m_in.ConsumeIntegralInRange<int>(-1, 4);
        switch (m_in.ConsumeIntegralInRange<int>(0, 29)) {
        case 0:
            keep(a.FirstChild());
            break;
        case 1:
            keep(a.LastChild());
            break;
        case 2:
            keep(a.NextSibling());
            break;
        case 3:
            keep(a.GetParent());
            break;
        case 4:
            keep(a.GetRoot());
            break;
        case 5:
            keep(a.GetChild(index));
            break;
        case 6:
            a.FirstChild2();
            break;
        case 7:
            a.NextSibling2() || a.GetParent2();
            break;
        case 8:
            a.RemoveFromTree();
            break;
        case 9:
            a.AddChildTree(&b);
            break;
        case 10:
            a.SwapNode(&b);
            break;
        case 11:
            a.SwapTree(&b);
            break;
        case 12:
            a.Copy(&b);
            break;
        case 13:
            a.RemoveChildByIndex(index);
            break;
        case 14:
            a.RemoveChild(one);
            break;
        case 15:
            a.RemoveChildWithContent(one);
            break;
        case 16:
            a.RemoveAllChildren();
            break;
        case 17:
            keep(a.ExtractChildByIndex(index));
            break;
        case 18:
            keep(a.ExtractChildByName(one, two, two));
            break;
        case 19:
            switch (m_in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                a.SortByTag(m_in.ConsumeBool());
                break;
            case 1:
                a.SortByContent(m_in.ConsumeBool());
                break;
            case 2:
                a.SortByAttribute(one, m_in.ConsumeBool());
                break;
            default:
                a.SortRecordsByContent(one, m_in.ConsumeBool());
                break;
            }
            break;
        case 20:
            keep(a.NewChild(one, two));
            break;
        case 21:
            a.UpdateChildContent(one, two);
            break;
        case 22:
            a.AddAttribute(one, two) || a.UpdateAttribute(two, one);
            break;
        case 23:
            a.put_Content(one);
            break;
        case 24:
            a.AppendToContent(two);
            break;
        case 25:
            a.put_Tag(one);
            break;
        case 26:
            keep(a.SearchForTag(&b, one));
            break;
        case 27:
            keep(a.SearchAllForContent(m_in.ConsumeBool() ? &b : nullptr, two));
            break;
        case 28: {
            XString out;
            a.GetXml(out);
            if (m_in.ConsumeBool()) b.LoadXml(out);
            break;
        }
        default:
            if (m_objects.size() > 1)
                m_objects.erase(m_objects.begin() + static_cast<long>(pick()));
            else
                a.Clear();
            break;
        }
    }

    FuzzedDataProvider& m_in;
    std::vector<std::unique_ptr<ClsXml>> m_objects;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    FuzzedDataProvider in(data, size);
    Program(in).run();
    return 0;
}
