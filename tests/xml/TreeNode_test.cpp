// The document tree: document records and ids, attaching and taking out subtrees with their
// handles, attributes, the declaration, swaps, and the lifetime of parsed trees whose texts live
// in the parse's arena. Deep trees are built, written and freed without recursion.

#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/xml/AttributeSet.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Lists the attributes in stored order as "name=value;", so a test can check order as well as
// values. The two buffers are reused, which works because getAttribute replaces their contents.
std::string attributesOf(const TreeNode& node)
{
    std::string out;
    StringBuffer name;
    StringBuffer value;
    for (int i = 0; i < node.getNumAttributes(); ++i) {
        node.getAttribute(i, name, value);
        out += std::string(name.getString()) + "=" + value.getString() + ";";
    }
    return out;
}

// Joins the tags without a separator, so the result is clear only where the tags are told apart at
// a glance, as in "0abcd".
std::string childTags(const TreeNode& node)
{
    std::string out;
    for (int i = 0; i < node.getNumChildren(); ++i)
        out += node.getChild(i)->getTag();
    return out;
}

// Walks the sibling links both ways and the parent links; any inconsistency fails the test.
void expectLinksConsistent(const TreeNode& node)
{
    // Checks one level only; a caller that cares about deeper nodes has to call it on them as
    // well.
    for (int i = 0; i < node.getNumChildren(); ++i) {
        const TreeNode* child = node.getChild(i);
        EXPECT_EQ(child->getParent(), &node);
        EXPECT_EQ(child->getPreviousSibling(), i > 0 ? node.getChild(i - 1) : nullptr);
        // For the last child, i + 1 lies past the end. getChild must answer null there, which is
        // what the last sibling link has to be.
        EXPECT_EQ(child->getNextSibling(), node.getChild(i + 1));
        EXPECT_EQ(child->getDocument(), node.getDocument());
    }
}

TEST(TreeNode, EveryDocumentRecordTakesTheNextId)
{
    std::unique_ptr<TreeNode> a(TreeNode::createRoot("a"));
    std::unique_ptr<TreeNode> b(TreeNode::createRoot("b"));
    EXPECT_GE(a->getDocId(), 100);
    // The two ids are neighbours only because no other document record is made between the two
    // calls.
    EXPECT_EQ(b->getDocId(), a->getDocId() + 1);
    // A child shares the id of its document.
    EXPECT_EQ(TreeNode::createChild(a.get(), "c")->getDocId(), a->getDocId());
}

TEST(TreeNode, AppendRefusesNodesThatAlreadyBelongHere)
{
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    TreeNode* a = TreeNode::createChild(root.get(), "a");
    TreeNode* b = TreeNode::createChild(a, "b");
    std::unique_ptr<TreeNode> other(TreeNode::createRoot("o"));
    TreeNode* inOther = TreeNode::createChild(other.get(), "x");

    // The root has no parent, so the rule against nodes with a parent does not catch it. Attaching
    // it under b would close a cycle and cut the tree off from its owner.
    EXPECT_FALSE(b->appendChild(root.get())) << "the root of its own document";
    EXPECT_FALSE(b->appendChild(b)) << "itself";
    EXPECT_FALSE(root->appendChild(inOther)) << "a node that has a parent";
    EXPECT_FALSE(root->appendChild(nullptr));
    // Both trees are compared after the refusals, since a refused append must leave the old place
    // of the node untouched too.
    EXPECT_EQ(serializeXml(*root), "\r\n<r>\r\n<a>\r\n<b></b>\r\n</a>\r\n</r>\r\n");
    EXPECT_EQ(childTags(*other), "x");

    // A node made on its own, outside any document, may not take its own ancestor either.
    TreeNode loose("p");
    TreeNode* child = TreeNode::createChild(&loose, "q");
    EXPECT_FALSE(child->appendChild(&loose));
}

TEST(TreeNode, AppendingAnotherRootDropsItsRecordAndBringsItsHandles)
{
    std::unique_ptr<TreeNode> target(TreeNode::createRoot("t"));
    std::unique_ptr<TreeNode> source =
        parseXml("<?xml version=\"1.0\"?><?xml-stylesheet href=\"s\"?><!DOCTYPE s><s><k/></s>");
    ASSERT_TRUE(source);
    // One handle each on k, s and t. The first two are counted in the source's document and must
    // be added to the target's count when the subtree arrives: 2 + 1 = 3.
    source->getChild(0)->incTreeRefCount();
    source->incTreeRefCount();
    target->incTreeRefCount();
    // Ownership is given up before the append, because the target frees the node from then on;
    // keeping it in source would delete it twice.
    TreeNode* moved = source.release();

    ASSERT_TRUE(target->appendChild(moved));
    EXPECT_EQ(moved->getDocId(), target->getDocId());
    EXPECT_EQ(moved->getChild(0)->getDocId(), target->getDocId());
    EXPECT_EQ(target->getTreeRefCount(), 3);
    // Written from the moved node, nothing of the old prolog is left.
    EXPECT_EQ(serializeXml(*target), "\r\n<t>\r\n<s>\r\n<k></k>\r\n</s>\r\n</t>\r\n");
    expectLinksConsistent(*target);
}

TEST(TreeNode, InsertingLinksSiblingsAtEveryPosition)
{
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    root->appendChild(new TreeNode("b"));
    root->insertChildAt(0, new TreeNode("a"));
    // An index past the end appends and a negative one inserts at the front. The order grows from
    // b to ab, abd, abcd and finally 0abcd, and removing index 2 then takes out b.
    root->insertChildAt(99, new TreeNode("d"));
    root->insertChildAt(2, new TreeNode("c"));
    root->insertChildAt(-5, new TreeNode("0"));
    EXPECT_EQ(childTags(*root), "0abcd");
    expectLinksConsistent(*root);
    root->removeChildAt(2);
    EXPECT_EQ(childTags(*root), "0acd");
    expectLinksConsistent(*root);
}

TEST(TreeNode, RemovingASubtreeMakesADocumentWithItsHandles)
{
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    TreeNode* a = TreeNode::createChild(root.get(), "a");
    TreeNode* b = TreeNode::createChild(root.get(), "b");
    TreeNode* c = TreeNode::createChild(root.get(), "c");
    TreeNode* inner = TreeNode::createChild(b, "i");
    // One handle goes on the root, one on b and two on the node inside b, four in all. Removing b
    // must split them by where they sit: three go with b and one stays.
    root->incTreeRefCount();
    b->incTreeRefCount();
    inner->incTreeRefCount();
    inner->incTreeRefCount();
    ASSERT_EQ(root->getTreeRefCount(), 4);
    const int oldId = root->getDocId();

    b->removeFromTree();
    // The unique_ptr takes b only after the removal. Until then the tree under root owns the node,
    // and a second owner would free it twice.
    std::unique_ptr<TreeNode> owned(b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getNextSibling(), nullptr);
    EXPECT_EQ(b->getPreviousSibling(), nullptr);
    EXPECT_NE(b->getDocId(), oldId);
    EXPECT_EQ(inner->getDocId(), b->getDocId());
    EXPECT_EQ(b->getTreeRefCount(), 3);
    EXPECT_EQ(root->getTreeRefCount(), 1);
    EXPECT_EQ(a->getNextSibling(), c);
    EXPECT_EQ(c->getPreviousSibling(), a);
    EXPECT_EQ(b->getRoot(), b);

    // A root stays where it is.
    root->removeFromTree();
    EXPECT_EQ(root->getDocId(), oldId);
}

TEST(TreeNode, TakingTheLastHandlesOutDeletesTheRestOfTheOldTree)
{
    // The only handle sits on a leaf; taking the leaf out leaves the rest unreachable, so the
    // rest is freed (the leak check of the sanitizer build sees it if not).
    TreeNode* root = TreeNode::createRoot("r");
    // root is a raw pointer because the removal below frees everything but the leaf. It must not
    // be used after that, nor be held by a unique_ptr.
    TreeNode* leaf = TreeNode::createChild(TreeNode::createChild(root, "a"), "leaf");
    TreeNode::createChild(root, "b");
    leaf->incTreeRefCount();
    leaf->removeFromTree();
    EXPECT_EQ(leaf->getTreeRefCount(), 1);
    EXPECT_EQ(leaf->getRoot(), leaf);
    // The leaf is now the root of its own document and nothing else owns it. The test gives back
    // its handle and then frees the tree itself.
    leaf->decTreeRefCount();
    leaf->deleteTree();
}

TEST(TreeNode, ChildRemovalKeepsAnUnhandledTreeAlive)
{
    // Engines build trees without handles; taking a child out must not free the tree they hold.
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    // No node here has a handle, so the handle count is zero before each removal as well as after
    // it. That must not be taken as the last handle leaving, which would free the tree.
    TreeNode* list = TreeNode::createChild(root.get(), "list");
    for (const char* tag : {"x", "y", "x", "z"})
        TreeNode::createChildWithContent(list, tag, "v");
    TreeNode::createChildWithContent(list, "w", "keep");
    // Each call removes all matches, not just the first: both x nodes go here, then y and z by
    // their content "v", which leaves w.
    list->removeChildrenWithTag("x");
    EXPECT_EQ(childTags(*list), "yzw");
    list->removeChildrenWithContent("v");
    EXPECT_EQ(childTags(*list), "w");
    list->removeChildAt(0);
    EXPECT_EQ(list->getNumChildren(), 0);
    EXPECT_EQ(childTags(*root), "list");
}

TEST(TreeNode, RemovedChildrenWithHandlesBecomeDocumentsOfTheirOwn)
{
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    root->incTreeRefCount();
    TreeNode* kept = TreeNode::createChild(root.get(), "k");
    TreeNode::createChild(root.get(), "gone");
    // The handle is on h while its parent g has none. g still has to survive, because the subtree
    // moves out as a whole with g as its root.
    TreeNode* keptDeep = TreeNode::createChild(TreeNode::createChild(root.get(), "g"), "h");
    kept->incTreeRefCount();
    keptDeep->incTreeRefCount();
    root->removeAllChildren();
    EXPECT_EQ(root->getNumChildren(), 0);
    // The count was 3 with the handles on k and h. Those two leave with their subtrees, and the
    // root keeps its own.
    EXPECT_EQ(root->getTreeRefCount(), 1);
    EXPECT_EQ(kept->getRoot(), kept);
    EXPECT_EQ(keptDeep->getRoot()->getTag(), std::string("g"));
    EXPECT_EQ(keptDeep->getTreeRefCount(), 1);
    // The two subtrees are documents without an owner now, so the test deletes each from its root.
    // Deleting g frees h with it.
    delete kept;
    delete keptDeep->getRoot();
}

TEST(TreeNode, AttributeUpdatesMoveToTheEndAndAddingRepeatsNames)
{
    TreeNode node("n");
    node.addAttribute("a", "1");
    node.addAttribute("b", "2");
    node.addAttribute("c", "3");
    // An update takes the old entry out and adds the new one at the end, so b changes places with
    // c. Code that relies on attribute positions has to look them up again afterwards.
    node.updateAttribute("b", "9");
    EXPECT_EQ(attributesOf(node), "a=1;c=3;b=9;");
    node.addAttribute("a", "again");
    EXPECT_EQ(attributesOf(node), "a=1;c=3;b=9;a=again;");
    // Removing goes by name and takes out each entry that has it, here both the first a and the
    // repeated one.
    node.removeAttribute("a");
    EXPECT_EQ(attributesOf(node), "c=3;b=9;");
    // An empty or null name is ignored, while a null value is stored as an empty one, so only e is
    // added.
    node.addAttribute("", "x");
    node.addAttribute(nullptr, "x");
    node.addAttribute("e", nullptr);
    EXPECT_EQ(attributesOf(node), "c=3;b=9;e=;");

    StringBuffer value;
    EXPECT_TRUE(node.getAttributeValueByName("b", value));
    EXPECT_STREQ(value.getString(), "9");
    // Attribute names are compared with their case, so B does not find b.
    EXPECT_FALSE(node.getAttributeValueByName("B", value));
    EXPECT_TRUE(node.hasAttributeWithValue("e", ""));
    EXPECT_TRUE(node.attributeValueMatches("b", "*"));
    EXPECT_FALSE(node.getAttributeValue(7, value));

    // An update may name a value of the very set it changes.
    u32 length = 0;
    // Index 1 is b, with the value "9". The pointer leads into the set being changed, so the value
    // has to be copied before the old c is taken out.
    node.updateAttribute("c", node.getAttributes()->valueAt(1, &length));
    EXPECT_EQ(attributesOf(node), "b=9;e=;c=9;");

    TreeNode copy("m");
    copy.addAttribute("old", "x");
    TreeNode source("s");
    // Copying replaces what the target had, trims the names and drops those that are blank. That
    // is why old is gone and " padded " arrives as "padded".
    source.addAttribute(" padded ", "v");
    source.addAttribute("  ", "dropped");
    copy.copyAttributesFrom(source);
    EXPECT_EQ(attributesOf(copy), "padded=v;");
}

TEST(TreeNode, ReplacingDuplicatesIsASettingOfTheCallingThread)
{
    AttributeSet::setReplaceDuplicates(true);
    // Starts as true, so the false expected below can only have been written by the other thread.
    // The join makes it finished before it is read.
    bool otherThreadReplaced = true;
    std::thread other([&] {
        TreeNode node("n");
        node.addAttribute("a", "1");
        node.addAttribute("a", "2");
        otherThreadReplaced = node.getNumAttributes() == 1;
    });
    other.join();
    TreeNode node("n");
    node.addAttribute("a", "1");
    node.addAttribute("b", "x");
    node.addAttribute("a", "2");
    // The parser follows the same setting, so this must run before it is switched back. Of the
    // three a attributes the last one wins and stands after b.
    std::unique_ptr<TreeNode> parsed = parseXml("<p a='1' a='2' b='3' a='4'/>");
    // Reset before the checks, so that later tests on this thread start with repeated names
    // allowed whatever the checks find.
    AttributeSet::setReplaceDuplicates(false);
    EXPECT_FALSE(otherThreadReplaced);
    EXPECT_EQ(attributesOf(node), "b=x;a=2;");
    EXPECT_EQ(attributesOf(*parsed), "b=3;a=4;");
}

TEST(TreeNode, EscapingAttributeValues)
{
    // n is the number of bytes to read from text, which may be longer: "abcdef" with 3 gives
    // "abc". A zero byte ends the text earlier, so "ab\0cd" with 5 gives "ab".
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } cases[] = {
        {"a&b", 3, "a&amp;b"},
        {"&#65;", 5, "&#65;"},
        {"&#x41;", 6, "&#x41;"},
        {"value&", 6, "value&amp;"},
        {"&#", 2, "&amp;#"},         // a lone "&#" is no reference
        {"&#65", 4, "&amp;#65"},     // nor is one without its ';'
        {"&#0;", 4, "&amp;#0;"},     // nor one to a character XML forbids
        {"&copy;", 6, "&amp;copy;"}, // named references do not survive in values
        {"<\"'>", 4, "&lt;&quot;&apos;&gt;"},
        {"abcdef", 3, "abc"},
        {"ab\0cd", 5, "ab"},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        AttributeSet::appendEscaped(out, c.text, c.n);
        EXPECT_STREQ(out.getString(), c.expected) << c.text;
    }
}

TEST(TreeNode, DeclarationIsCreatedOnceAndKeepsOneValuePerName)
{
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("r"));
    StringBuffer value;
    // Starts as true, so the lookup has to clear it itself when there is no declaration.
    bool found = true;
    root->getDocEncoding(value, found);
    EXPECT_FALSE(found);
    root->setDocEncoding("utf-8");
    root->setDocStandalone("yes");
    // Setting the encoding again replaces the value and moves it behind standalone, as attribute
    // updates do. There is still one encoding, and the version was filled in when the declaration
    // was created.
    root->setDocEncoding("iso-8859-1");
    root->getDocEncoding(value, found);
    EXPECT_TRUE(found);
    EXPECT_STREQ(value.getString(), "iso-8859-1");
    EXPECT_EQ(attributesOf(*root->getDocument()->getDeclaration()),
              "version=1.0;standalone=yes;encoding=iso-8859-1;");
    // Written, standalone goes last.
    EXPECT_EQ(
        serializeXml(*root),
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\" ?>\r\n\r\n<r></r>\r\n");
}

TEST(TreeNode, SwapNodeExchangesTextsAndAttributesOnly)
{
    std::unique_ptr<TreeNode> root = parseXml("<r><a k='1'>x<c/></a><b/></r>");
    TreeNode* a = root->getChild(0);
    TreeNode* b = root->getChild(1);
    // Tags change places along with contents and attributes. From here on the variable a points to
    // the node tagged "b", still in first place and still holding the child c.
    a->swapNode(*b);
    EXPECT_STREQ(a->getTag(), "b");
    EXPECT_FALSE(a->hasContentBuffer()) << "an empty content ends up as none";
    EXPECT_STREQ(b->getContent(), "x");
    EXPECT_EQ(attributesOf(*b), "k=1;");
    EXPECT_EQ(childTags(*a), "c") << "children stay";
}

TEST(TreeNode, SwapTreeRefusesAncestorsAndMovesHandleCounts)
{
    std::unique_ptr<TreeNode> one = parseXml("<one><x><y/></x></one>");
    std::unique_ptr<TreeNode> two = parseXml("<two><p>text</p><q/></two>");
    // Exchanging a node with one of its own descendants would put it inside itself, so the call is
    // refused from either side.
    EXPECT_FALSE(one->swapTree(*one->getChild(0)->getChild(0)));
    EXPECT_FALSE(one->getChild(0)->swapTree(*one));

    one->getChild(0)->getChild(0)->incTreeRefCount(); // a handle on y, inside one's x
    ASSERT_TRUE(one->getChild(0)->swapTree(*two->getChild(0)));
    EXPECT_EQ(serializeXml(*one), "\r\n<one>\r\n<p>text</p>\r\n</one>\r\n");
    EXPECT_EQ(serializeXml(*two), "\r\n<two>\r\n<x>\r\n<y></y>\r\n</x>\r\n<q></q>\r\n</two>\r\n");
    // The handle on y travels with x into the second document, so the counts are 0 and 1 without
    // anyone touching y.
    EXPECT_EQ(one->getTreeRefCount(), 0);
    EXPECT_EQ(two->getTreeRefCount(), 1);
    expectLinksConsistent(*two->getChild(0));

    // The texts of the first parse now live in nodes of the second: freeing the first parse's
    // tree must leave them readable.
    one.reset();
    EXPECT_STREQ(two->getChild(0)->getTag(), "x");
    EXPECT_STREQ(two->getChild(0)->getChild(0)->getTag(), "y");
}

TEST(TreeNode, ParsedTextsOutliveTheTreeTheyCameFrom)
{
    std::unique_ptr<TreeNode> root =
        parseXml("<r><keep id='7' note='n'>kept text<in/></keep><other>o</other></r>");
    TreeNode* keep = root->getChild(0);
    // The subtree is taken out and given an owner before the rest is freed. In the other order,
    // keep would be deleted with its root.
    keep->removeFromTree();
    std::unique_ptr<TreeNode> owned(keep);
    root.reset();
    EXPECT_EQ(serializeXml(*keep),
              "\r\n<keep id=\"7\" note=\"n\">kept text\r\n<in></in>\r\n</keep>\r\n");

    // Edits of borrowed texts and attribute sets give the node copies of its own.
    keep->appendContent(" more");
    keep->setTag("changed");
    keep->updateAttribute("id", "8");
    keep->getChild(0)->addAttribute("new", "v");
    keep->getChild(0)->setContent("inner");
    EXPECT_EQ(serializeXml(*keep), "\r\n<changed note=\"n\" id=\"8\">kept text more\r\n<in "
                                   "new=\"v\">inner</in>\r\n</changed>\r\n");

    // A node of another parse swapped with it keeps its own texts when that parse goes.
    std::unique_ptr<TreeNode> third = parseXml("<t>third</t>");
    keep->swapNode(*third);
    third.reset();
    EXPECT_STREQ(keep->getTag(), "t");
    EXPECT_STREQ(keep->getContent(), "third");
}

TEST(TreeNode, MillionLevelDeepTreesParseWriteAndFreeWithoutRecursion)
{
    const int depth = 1000000;
    std::string text;
    // Each level adds 3 characters for the opening tag and 4 for the closing one.
    text.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += "x";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    std::unique_ptr<TreeNode> root = parseXml(text);
    ASSERT_TRUE(root);
    const TreeNode* leaf = root.get();
    int levels = 1;
    // The test goes down in a loop as well, since a recursive walk of a million levels could use
    // up the stack.
    while (leaf->getNumChildren() != 0) {
        leaf = leaf->getChild(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_STREQ(leaf->getContent(), "x");
    root->incTreeRefCount();
    EXPECT_EQ(root->subtreeHandleCount(), 1);
    const std::string written = serializeXml(*root);
    // There are 2 bytes for the leading line break, 5 for each opening tag with its break, except
    // 4 for the leaf with its x, and 6 for each closing tag with its break: 2 + 5(n - 1) + 4 + 6n
    // = 11n + 1.
    EXPECT_EQ(written.size(), static_cast<size_t>(depth) * 11 + 1);
    EXPECT_EQ(written.substr(written.size() - 12), "</a>\r\n</a>\r\n");
    root.reset();

    // The same depth built through the interface, then taken apart in the middle.
    std::unique_ptr<TreeNode> built(TreeNode::createRoot("b"));
    TreeNode* at = built.get();
    TreeNode* middle = nullptr;
    for (int i = 0; i < depth; ++i) {
        at = TreeNode::createChild(at, "b");
        if (i == depth / 2) middle = at;
    }
    // Once taken out, the lower half has no owner and needs its own delete, while built frees the
    // upper half. Both are about half a million levels deep.
    middle->removeFromTree();
    delete middle;
    built.reset();
}

} // namespace
