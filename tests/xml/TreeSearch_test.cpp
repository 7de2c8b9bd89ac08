// Lookups among children, the breadth-first searches and their visiting order, accumulated
// contents with skipped subtrees, the stable sorts (including the record sorts whose missing
// keys compare equal to everything) and insertion in tag order.

#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Joins the child tags with commas in child order, so one string comparison checks a whole
// ordering. A node without children gives an empty string.
std::string tags(const TreeNode& node)
{
    std::string out;
    for (int i = 0; i < node.getNumChildren(); ++i) {
        if (i) out += ",";
        out += node.getChild(i)->getTag();
    }
    return out;
}

// Runs the child contents together without a separator, so the expected strings hide the borders:
// "aabbc" below stands for a, ab, b, c.
std::string contents(const TreeNode& node)
{
    std::string out;
    for (int i = 0; i < node.getNumChildren(); ++i)
        out += node.getChild(i)->getContent();
    return out;
}

// Checks the sibling links in both directions against the child positions, since a sort or
// insertion could order the children correctly and still leave old links behind.
void expectSiblingsLinked(const TreeNode& node)
{
    for (int i = 0; i < node.getNumChildren(); ++i) {
        EXPECT_EQ(node.getChild(i)->getPreviousSibling(), i ? node.getChild(i - 1) : nullptr);
        // For the last child, i + 1 is one past the end, so getChild must give the same answer
        // there as a missing next sibling.
        EXPECT_EQ(node.getChild(i)->getNextSibling(), node.getChild(i + 1));
    }
}

TEST(TreeSearch, ChildLookupsCompareExactly)
{
    std::unique_ptr<TreeNode> root =
        parseXml("<r><item id='1'>a</item><Item>b</Item><item id='77'>c</item><x>c</x></r>");
    EXPECT_STREQ(root->getChildWithTag("Item")->getContent(), "b");
    EXPECT_STREQ(root->getChildWithTag("item")->getContent(), "a");
    StringPair pair("id", "77");
    EXPECT_STREQ(root->getChildWithTag("item", &pair)->getContent(), "c");
    // The value is a wildcard pattern here: "7*" passes over id 1 and takes 77, while the pair
    // above names its value in full.
    EXPECT_STREQ(root->getChildWithAttr("item", "id", "7*")->getContent(), "c");
    EXPECT_EQ(root->getChildWithAttr("item", "id", "8*"), nullptr);
    // The index is zero-based and counts matches, not children. The matches are children 0 and 2,
    // because "Item" differs in case, so 1 gives "c" and 2 is past the end.
    EXPECT_STREQ(root->getNthChildWithTag(1, "item")->getContent(), "c");
    EXPECT_EQ(root->getNthChildWithTag(2, "item"), nullptr);
    EXPECT_EQ(root->getNthChildWithTag(-1, "item"), nullptr);
    EXPECT_EQ(root->numChildrenHavingTag("item"), 2);
    EXPECT_TRUE(root->hasChildWithTag("x"));
    EXPECT_STREQ(root->getNthChildWithContent(1, "c")->getTag(), "x");
    EXPECT_TRUE(root->hasChildWithContent("b"));
    EXPECT_FALSE(root->hasChildWithContent("B"));
    EXPECT_TRUE(root->hasChildWithTagAndContent("x", "c"));
    EXPECT_FALSE(root->hasChildWithTagAndContent("x", "a"));
    // The flag turns case sensitivity on: "A" matches the content "a" only while it is false.
    EXPECT_TRUE(root->getChild(0)->contentMatches("A", false));
    EXPECT_FALSE(root->getChild(0)->contentMatches("A", true));
    EXPECT_FALSE(root->contentMatches("*", true)) << "no content at all";
}

TEST(TreeSearch, BreadthFirstOrderAndTheAfterNode)
{
    std::unique_ptr<TreeNode> r = parseXml("<r><a><x/></a><b><y/></b><c/></r>");
    // Visiting order: r, a, b, c, x, y.
    std::string order;
    // Null starts at the root itself. Passing the last hit back resumes behind it, so the loop
    // visits each node once and ends on null.
    for (const TreeNode* n = r->searchAllForContent(nullptr, "*"); n != nullptr;
         n = r->searchAllForContent(n, "*"))
        order += n->getTag();
    EXPECT_EQ(order, "rabcxy");
    EXPECT_EQ(r->searchForTag(nullptr, "r"), r.get());
    const TreeNode* a = r->getChild(0);
    const TreeNode* y = r->getChild(1)->getChild(0);
    // The after node marks a position in the visiting order, not a subtree: y lies under b, yet is
    // found after a. The reverse search fails because a comes before y.
    EXPECT_EQ(r->searchForTag(a, "y"), y);
    EXPECT_EQ(r->searchForTag(y, "a"), nullptr);
    // An after node outside the subtree makes the search fail.
    std::unique_ptr<TreeNode> elsewhere = parseXml("<q/>");
    EXPECT_EQ(r->getChild(0)->searchForTag(elsewhere.get(), "x"), nullptr);
}

TEST(TreeSearch, ContentAndAttributeSearches)
{
    std::unique_ptr<TreeNode> r =
        parseXml("<r><g><item id='77'>ABC</item></g><item id='5'>abc</item><item id='7x'/></r>");
    // The item directly under the root is visited before the one inside g, so the result is "abc"
    // although "ABC" comes first in the text.
    EXPECT_STREQ(r->searchForContent(nullptr, "item", "ab*")->getContent(), "abc");
    // A null tag is no wildcard: nothing is found even with a content pattern of "*".
    EXPECT_EQ(r->searchForContent(nullptr, nullptr, "*"), nullptr);
    EXPECT_EQ(r->searchForContent(nullptr, "item", "x*"), nullptr);
    const TreeNode* seven = r->searchForAttribute(nullptr, "item", "id", "7*");
    ASSERT_NE(seven, nullptr);
    EXPECT_STREQ(seven->getTag(), "item");
    StringBuffer id;
    seven->getAttributeValueByName("id", id);
    EXPECT_STREQ(id.getString(), "7x") << "the shallower match is visited first";
    const TreeNode* deeper = r->searchForAttribute(seven, "item", "id", "7*");
    ASSERT_NE(deeper, nullptr);
    EXPECT_STREQ(deeper->getContent(), "ABC");
}

TEST(TreeSearch, AccumulatedContentSkipsTheListedSubtrees)
{
    std::unique_ptr<TreeNode> r =
        parseXml("<r><t>1</t><skip><t>2</t></skip><t>3</t><x><t/></x></r>");
    StringBuffer out;
    r->accumulateTagContent("t", out, "skip|x");
    EXPECT_STREQ(out.getString(), "1 3");
    out.clear();
    // With nothing skipped, the order is breadth-first: 1 and 3 at the first level, then 2, then
    // the empty t, which adds only its separator.
    r->accumulateTagContent("t", out, nullptr);
    EXPECT_STREQ(out.getString(), "1 3 2 ") << "an empty content keeps its separator";
    out.clear();
    r->accumulateTagContent(nullptr, out, nullptr);
    EXPECT_STREQ(out.getString(), "");
}

TEST(TreeSearch, FindNextRecordWalksTheFollowingSiblings)
{
    std::unique_ptr<TreeNode> r =
        parseXml("<r><rec><k>u</k></rec><rec><j>v</j></rec><rec><k>v</k></rec></r>");
    EXPECT_EQ(r->getChild(0)->findNextRecord("k", "v"), r->getChild(2));
    // The starting record is itself a candidate, so a caller stepping through matches must move to
    // the next sibling first.
    EXPECT_EQ(r->getChild(2)->findNextRecord("k", "v"), r->getChild(2));
    EXPECT_EQ(r->getChild(0)->findNextRecord("k", "w"), nullptr);
}

TEST(TreeSearch, SortsOrderByteStringsAndRelinkSiblings)
{
    std::unique_ptr<TreeNode> r =
        parseXml("<r><n>b</n><n>a</n><n>c</n><n>ab</n><n>\xC3\xA9</n></r>");
    r->sortByContent(true);
    // The two-byte character sorts last because its lead byte 0xC3 is above ASCII. Comparing bytes
    // as signed values would put it first.
    EXPECT_EQ(contents(*r), "aabbc\xC3\xA9");
    expectSiblingsLinked(*r);
    r->sortByContent(false);
    // The literal is split because a hex escape takes in every hex digit that follows, and "cbaba"
    // consists of such digits.
    EXPECT_EQ(contents(*r), "\xC3\xA9"
                            "cbaba");
    expectSiblingsLinked(*r);

    std::unique_ptr<TreeNode> t = parseXml("<r><b/><a/><c/><a x='1'/></r>");
    t->sortByTag(true);
    EXPECT_EQ(tags(*t), "a,a,b,c");
    EXPECT_EQ(t->getChild(1)->getNumAttributes(), 1) << "equal keys keep their order";

    std::unique_ptr<TreeNode> byAttr =
        parseXml("<r><i k='2'>two</i><i>none</i><i k='10'>ten</i><i k='1'>one</i></r>");
    byAttr->sortByAttribute("k", true);
    // Keys compare as strings, not numbers: "", "1", "10", "2" gives none, one, ten, two.
    EXPECT_EQ(contents(*byAttr), "noneonetentwo") << "a missing attribute sorts as \"\"";
}

TEST(TreeSearch, RecordSortsLeaveRecordsWithoutTheKeyInPlace)
{
    std::unique_ptr<TreeNode> r =
        parseXml("<r><p><name>carol</name></p><p><name>alice</name></p><p><id/></p>"
                 "<p><name>bob</name><age v='3'/></p></r>");
    // Such a comparison is not transitive: bob sorts before carol, yet both equal the nameless
    // record. A sort that requires a strict weak ordering, such as std::stable_sort, must not be
    // given it.
    r->sortRecordsByContent("name", true);
    std::string names;
    for (int i = 0; i < r->getNumChildren(); ++i) {
        const TreeNode* name = r->getChild(i)->getChildWithTag("name");
        names += name ? name->getContent() : "-";
        names += " ";
    }
    // The record without a name compares equal to every other record, so the records on each
    // side of it are sorted among themselves.
    EXPECT_EQ(names, "alice carol - bob ");
    expectSiblingsLinked(*r);

    std::unique_ptr<TreeNode> a =
        parseXml("<r><p><v n='b'/></p><p><v n='a'/></p><p><v/></p><p><v n='c'/></p></r>");
    // Here the third record does have a v child and lacks only the attribute. It sorts as an empty
    // key, last when descending, so c moves past it.
    a->sortRecordsByAttribute("v", "n", false);
    std::string order;
    for (int i = 0; i < a->getNumChildren(); ++i) {
        StringBuffer n;
        a->getChild(i)->getChild(0)->getAttributeValueByName("n", n);
        order += n.getSize() ? n.getString() : "-";
    }
    EXPECT_EQ(order, "cba-");
    // With a null attribute name only the number of records is checked, not their order.
    a->sortRecordsByAttribute("v", nullptr, true);
    EXPECT_EQ(a->getNumChildren(), 4);
}

TEST(TreeSearch, InsertionInTagOrder)
{
    std::unique_ptr<TreeNode> r = parseXml("<r><a/><b>1</b><c/></r>");
    // Without content the new b goes behind the existing one, at index 2.
    r->insertNewChildSorted("b", nullptr);
    EXPECT_EQ(tags(*r), "a,b,b,c");
    EXPECT_FALSE(r->getChild(2)->hasContentBuffer());
    // With content, equal tags are ordered by it: "0" goes before "1" and so lands at index 1.
    TreeNode* zero = r->insertNewChildSorted("b", "0");
    EXPECT_EQ(r->getChild(1), zero);
    EXPECT_EQ(zero->getDocId(), r->getDocId());
    r->insertNewChildSorted("d", nullptr);
    r->insertNewChildSorted("0", nullptr);
    EXPECT_EQ(tags(*r), "0,a,b,b,b,c,d");
    expectSiblingsLinked(*r);

    StringPair pair("name", "x");
    // The existing c at index 5 has no such attribute, so a new c is inserted behind it and before
    // d. Repeating the call finds that node, and a null pair accepts the first c by tag alone.
    TreeNode* made = r->getOrAddChild("c", &pair);
    EXPECT_EQ(r->getChild(6), made);
    EXPECT_TRUE(made->hasAttributeWithValue("name", "x"));
    EXPECT_EQ(r->getOrAddChild("c", &pair), made);
    EXPECT_EQ(r->getOrAddChild("c", nullptr), r->getChild(5));

    std::unique_ptr<TreeNode> empty(TreeNode::createRoot("e"));
    empty->insertNewChildSorted("only", "v");
    EXPECT_STREQ(empty->getChild(0)->getContent(), "v");
}

} // namespace
