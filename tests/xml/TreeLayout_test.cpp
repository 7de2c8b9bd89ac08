// The memory layout of parsed trees: nodes, attribute sets, records and child arrays cut from the
// parse's arena across many of its chunks, siblings found through the nodes' positions in their
// parents' child arrays. A generated document with every kind of node (empty elements, text with
// references, CDATA, joined runs, mixed content, nesting) and every attribute count from 0 to 8
// is parsed in both trim modes; its serialization, and the serialization after edits that move
// children about, must be the bytes the tree gave before its layout was made smaller (pinned as
// MD5 digests and lengths), and every sibling link must agree with the child arrays.

#include "support/XmlText.h"

#include <varnock/foundation/DigestMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Enough records for the nodes to fill many arena chunks, so that children, attribute records
// and texts lie on both sides of chunk boundaries.
constexpr int kRecords = 6000;

std::string attributeList(int i)
{
    static const char* const values[] = {"plain",     "a &amp; b",     "&lt;x&gt;",
                                         "tab\there", "line\r\nbreak", "&#9;&#10;&#13;",
                                         "it&apos;s", "&quot;q&quot;", "Caf\xC3\xA9"};
    std::string out;
    for (int a = 0; a < i % 9; ++a) {
        out += " a" + std::to_string(a) + "=";
        const std::string value = values[(i + a) % 9];
        out += (a % 3 == 2 && value.find('\'') == std::string::npos) ? "'" + value + "'"
                                                                     : "\"" + value + "\"";
    }
    return out;
}

std::string recordBody(int i)
{
    switch (i % 8) {
    case 0:
        return "";
    case 1:
        return "text " + std::to_string(i) + " &amp; more";
    case 2:
        return "<![CDATA[raw <" + std::to_string(i) + "> & data]]>";
    case 3:
        return " lead <![CDATA[c]]> tail ";
    case 4:
        return "before<child n=\"" + std::to_string(i) + "\"/>after<child/>end";
    case 5:
        return "\n   \n";
    case 6:
        return "<a><b><c x=\"1\">deep</c></b><b/></a>";
    default:
        return "&#65;&copy; &amp;lt; <e/><e></e>";
    }
}

std::string layoutDocument()
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n"
                      "<!DOCTYPE records [<!ENTITY e \"v\">]>\n"
                      "<?keep this?>\n<!-- a comment -->\n<records>\n";
    for (int i = 0; i < kRecords; ++i) {
        const std::string tag = "r" + std::to_string(i % 13);
        doc += "  <" + tag + attributeList(i);
        const std::string body = recordBody(i);
        if (body.empty()) {
            doc += "/>\n";
        } else {
            doc += ">" + body + "</" + tag + ">\n";
        }
    }
    doc += "</records>\n";
    return doc;
}

std::string md5Hex(const std::string& text)
{
    StringBuffer buffer(text.data(), static_cast<unsigned>(text.size()));
    u8 digest[16];
    DigestMD5::digestString(buffer, digest);
    std::string out;
    char hex[3];
    for (u8 b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// Every node's parent, previous and next sibling agree with the child arrays.
void expectLinksAgree(const TreeNode& top)
{
    const TreeNode* node = &top;
    for (;;) {
        const int n = node->getNumChildren();
        for (int i = 0; i < n; ++i) {
            const TreeNode* child = node->getChild(i);
            ASSERT_EQ(child->getParent(), node);
            ASSERT_EQ(child->getPreviousSibling(), i > 0 ? node->getChild(i - 1) : nullptr);
            ASSERT_EQ(child->getNextSibling(), i + 1 < n ? node->getChild(i + 1) : nullptr);
        }
        if (n != 0) {
            node = node->getChild(0);
            continue;
        }
        while (node != &top && node->getNextSibling() == nullptr)
            node = node->getParent();
        if (node == &top) return;
        node = node->getNextSibling();
    }
}

// Edits that move children: inserts at the front and in the middle, removals, a sort, a swap
// of two subtrees and a subtree moved into another document.
void moveChildrenAbout(TreeNode& root)
{
    root.insertChildAt(0, TreeNode::createRootWithContent("first", "1"));
    root.insertChildAt(root.getNumChildren() / 2, TreeNode::createRoot("middle"));
    root.removeChildAt(3);
    root.removeChildAt(root.getNumChildren() - 2);
    root.removeChildrenWithTag("r5");
    root.getChild(10)->sortByTag(false);
    root.getChild(20)->swapTree(*root.getChild(30));
    std::unique_ptr<TreeNode> other(TreeNode::createRoot("other"));
    TreeNode* moved = root.getChild(40);
    moved->removeFromTree();
    other->appendChild(moved);
    root.appendChild(other.release());
    root.sortByTag(true);
}

struct Case {
    bool autoTrim;
    size_t parsedLength;
    const char* parsedMd5;
    size_t editedLength;
    const char* editedMd5;
};

TEST(TreeLayout, ParsedTreesAcrossArenaChunksWriteTheBytesTheyAlwaysWrote)
{
    const Case cases[] = {
        {true, 599812, "d5a490fd3ba403b57d742db217d3d3ce", 553836,
         "28f1ec61365db6f85bae854236687ed1"},
        {false, 602062, "21b91a4a9176b149d0179a6c2bec90f5", 555914,
         "24a3031b4349a0014f87ec3b2188f490"},
    };
    const std::string doc = layoutDocument();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoTrim ? "autoTrim" : "no trim");
        std::unique_ptr<TreeNode> root = parseXml(doc, c.autoTrim);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->getNumChildren(), kRecords);
        expectLinksAgree(*root);
        const std::string parsed = serializeXml(*root);
        EXPECT_EQ(parsed.size(), c.parsedLength);
        EXPECT_EQ(md5Hex(parsed), c.parsedMd5);

        moveChildrenAbout(*root);
        expectLinksAgree(*root);
        const std::string edited = serializeXml(*root);
        EXPECT_EQ(edited.size(), c.editedLength);
        EXPECT_EQ(md5Hex(edited), c.editedMd5);
    }
}

} // namespace
