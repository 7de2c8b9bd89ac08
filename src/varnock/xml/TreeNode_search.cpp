// Lookups among a node's children, breadth-first searches of a subtree, sorts of a child list and
// the insertion of a child in tag order.
//
// Tags, attribute names and exact contents compare as bytes, case-sensitively; a missing tag or
// content counts as "". Patterns are wildcard patterns ('*' for any run of bytes).

#include <varnock/xml/TreeNode.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/xml/AttributeSet.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace varnock {

namespace {

// A null b has length 0, so it equals an empty a, and memcmp is skipped for empty text, where
// either pointer may be null. Comparing the lengths first keeps memcmp inside both texts and stops
// "ab" from matching "abc".
bool sameText(const char* a, u32 aLength, const char* b)
{
    const size_t bLength = b != nullptr ? std::strlen(b) : 0;
    return aLength == bLength && (bLength == 0 || std::memcmp(a, b, bLength) == 0);
}

bool tagIs(const TreeNode& node, const char* tag)
{
    return sameText(node.getTag(), node.getTagSize(), tag);
}

bool contentIs(const TreeNode& node, const char* content)
{
    return sameText(node.getContent(), node.getContentSize(), content);
}

// Byte-string order: unsigned bytes, a proper prefix before the longer string.
int compareBytes(const char* a, u32 aLength, const char* b, u32 bLength)
{
    // Only the common length is compared as bytes, and the lengths settle a tie: "ab" against
    // "abc" is equal over 2 bytes, then 2 < 3 gives -1. With n at 0 neither pointer is read.
    const u32 n = aLength < bLength ? aLength : bLength;
    const int c = n != 0 ? std::memcmp(a, b, n) : 0;
    if (c != 0) return c;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// The visiting order of every search: the start node, then level by level, each level in
// document order. The queue holds the visited nodes whose children are still to be visited.
// visit(node) returns true to stop there; descend(node) says whether its children are visited.
template <class Visit, class Descend>
TreeNode* breadthFirst(const TreeNode* start, Visit visit, Descend descend)
{
    std::vector<const TreeNode*> parents;
    // An index instead of an iterator: push_back may move the vector's storage while the loop is
    // still working through it. Finished entries stay in front of head.
    size_t head = 0;
    auto take = [&](const TreeNode* node) {
        if (visit(node)) return true;
        // The node has been visited by now, so a refusal from descend hides its children but not
        // the node itself. Leaves are not queued.
        if (node->getNumChildren() != 0 && descend(node)) parents.push_back(node);
        return false;
    };
    if (take(start)) return const_cast<TreeNode*>(start);
    while (head < parents.size()) {
        const TreeNode* parent = parents[head++];
        for (int i = 0; i < parent->getNumChildren(); ++i) {
            const TreeNode* child = parent->getChild(i);
            if (take(child)) return const_cast<TreeNode*>(child);
        }
    }
    return nullptr;
}

// A search for the first node that matches after the node after (from the start when null; the
// after node itself is never a result).
template <class Match>
TreeNode* searchAfter(const TreeNode* start, const TreeNode* after, Match match)
{
    // To walk through all matches, pass the previous result as after; each call walks again from
    // start. If after is not in the subtree, started stays false and the result is null.
    bool started = after == nullptr;
    return breadthFirst(
        start,
        [&](const TreeNode* node) {
            // Testing started before comparing with after is what excludes the after node: with
            // the order a, b, c and after = b, a is passed over, b sets the flag, and c is the
            // first node given to match.
            if (started) return match(*node);
            if (node == after) started = true;
            return false;
        },
        [](const TreeNode*) { return true; });
}

// One child with its sort key. A child without a key (records lacking the sub-element)
// compares equal to every other child.
struct SortEntry {
    TreeNode* node;
    // Borrowed from the node's own text, not copied, so that text must stay unchanged until the
    // sort is over.
    const char* key;
    u32 length;
    bool present;
};

// The value of the node's attribute as the entry's key ("" when the node has none).
void attributeKey(const TreeNode& node, const char* name, u32 nameLength, SortEntry& e)
{
    const AttributeSet* attributes = node.getAttributes();
    if (attributes == nullptr || nameLength == 0) return;
    if (const char* value = attributes->findValue(name, nameLength, &e.length)) e.key = value;
}

// A stable merge sort. It needs nothing of the order beyond a yes or no per pair, so even the
// "missing compares equal to everything" rule of the record sorts, which is not a proper
// ordering, keeps it within bounds.
template <class Less> void mergeSort(std::vector<SortEntry>& items, Less less)
{
    const size_t n = items.size();
    std::vector<SortEntry> buffer(n);
    // Runs double in length with each pass: 5 items are merged at widths 1, 2 and 4, and width 8
    // ends the loop. mid and hi are cut to n, so a last run without a partner is just copied.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo;
            size_t j = mid;
            size_t k = lo;
            // The right item goes first only when it is strictly less; on a tie the left one is
            // taken, and this is what makes the sort stable.
            while (i < mid && j < hi)
                buffer[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid)
                buffer[k++] = items[i++];
            while (j < hi)
                buffer[k++] = items[j++];
        }
        // After each pass the merged order is back in items and the old array serves as the next
        // buffer, so the result needs no final copy.
        items.swap(buffer);
    }
}

} // namespace

// ---- Direct children

TreeNode* TreeNode::getChildWithTag(const char* tag, const StringPair* pair) const
{
    // A child with the right tag but without the pair does not end the search; a later one may
    // have both. A null pair means the tag alone decides.
    for (u32 i = 0; i < m_numChildren; ++i) {
        TreeNode* child = m_children[i];
        if (tagIs(*child, tag) && (pair == nullptr || child->hasAttributePair(*pair))) return child;
    }
    return nullptr;
}

TreeNode* TreeNode::getChildWithAttr(const char* tag, const char* attrName,
                                     const char* pattern) const
{
    for (u32 i = 0; i < m_numChildren; ++i) {
        TreeNode* child = m_children[i];
        if (tagIs(*child, tag) && child->attributeValueMatches(attrName, pattern)) return child;
    }
    return nullptr;
}

TreeNode* TreeNode::getNthChildWithTag(int n, const char* tag) const
{
    // n is counted down to zero below, which a negative n could not reach properly.
    if (n < 0) return nullptr;
    // n drops only on a tag match, because && skips n-- otherwise. For n = 1 and the tags a, b, a,
    // the first a lowers n to 0, b leaves it alone, and the second a is returned.
    for (u32 i = 0; i < m_numChildren; ++i)
        if (tagIs(*m_children[i], tag) && n-- == 0) return m_children[i];
    return nullptr;
}

int TreeNode::numChildrenHavingTag(const char* tag) const
{
    int count = 0;
    for (u32 i = 0; i < m_numChildren; ++i)
        if (tagIs(*m_children[i], tag)) ++count;
    return count;
}

bool TreeNode::hasChildWithTag(const char* tag) const
{
    return getChildWithTag(tag) != nullptr;
}

TreeNode* TreeNode::getNthChildWithContent(int n, const char* content) const
{
    if (n < 0) return nullptr;
    for (u32 i = 0; i < m_numChildren; ++i)
        if (contentIs(*m_children[i], content) && n-- == 0) return m_children[i];
    return nullptr;
}

bool TreeNode::hasChildWithContent(const char* content) const
{
    return getNthChildWithContent(0, content) != nullptr;
}

bool TreeNode::hasChildWithTagAndContent(const char* tag, const char* content) const
{
    // Both tests must hold for the same child; a tag on one child and the content on another do
    // not count.
    for (u32 i = 0; i < m_numChildren; ++i)
        if (tagIs(*m_children[i], tag) && contentIs(*m_children[i], content)) return true;
    return false;
}

bool TreeNode::contentMatches(const char* pattern, bool caseSensitive) const
{
    // Content that does not exist matches no pattern, not even "*".
    if (!m_content.exists() || pattern == nullptr) return false;
    return wildcardMatch(m_content.str(), pattern, caseSensitive);
}

// ---- Subtree searches

TreeNode* TreeNode::searchForTag(const TreeNode* after, const char* tag) const
{
    // The receiver is part of the search and can be the result when after is null. A null tag
    // finds nodes with an empty tag.
    return searchAfter(this, after, [tag](const TreeNode& node) { return tagIs(node, tag); });
}

TreeNode* TreeNode::searchForContent(const TreeNode* after, const char* tag,
                                     const char* pattern) const
{
    // Unlike in searchForTag, a null tag finds nothing here instead of counting as "".
    if (tag == nullptr || pattern == nullptr) return nullptr;
    return searchAfter(this, after, [tag, pattern](const TreeNode& node) {
        return tagIs(node, tag) && wildcardMatch(node.getContent(), pattern, true);
    });
}

TreeNode* TreeNode::searchAllForContent(const TreeNode* after, const char* pattern) const
{
    if (pattern == nullptr) return nullptr;
    return searchAfter(this, after, [pattern](const TreeNode& node) {
        return wildcardMatch(node.getContent(), pattern, true);
    });
}

TreeNode* TreeNode::searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                       const char* pattern) const
{
    return searchAfter(this, after, [tag, attrName, pattern](const TreeNode& node) {
        return tagIs(node, tag) && node.attributeValueMatches(attrName, pattern);
    });
}

// Appends to out without clearing it. The contents come level by level, not in document order: a
// matching child of the receiver comes before a matching grandchild, even one under an earlier
// child.
void TreeNode::accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags) const
{
    if (tag == nullptr) return;
    std::vector<std::string> skip;
    if (skipTags != nullptr && *skipTags != 0) {
        ExtPtrArray pieces;
        StringBuffer(skipTags).split(pieces, '|', false, false);
        for (int i = 0; i < pieces.getSize(); ++i) {
            auto* piece = static_cast<StringBuffer*>(pieces.elementAt(i));
            // The names are copied into strings, so the split pieces can be deleted before the
            // walk begins.
            skip.emplace_back(piece->getString(), piece->getSize());
        }
        pieces.deleteAllAs<StringBuffer>();
    }
    bool first = true;
    breadthFirst(
        this,
        [&](const TreeNode* node) {
            if (tagIs(*node, tag)) {
                // The space goes between matches, whatever out held before. An empty match still
                // gets its separator, so "x", "" and "y" give two spaces between x and y.
                if (!first) out.appendChar(' ');
                out.appendN(node->getContent(), static_cast<int>(node->getContentSize()));
                first = false;
            }
            return false;
        },
        [&skip](const TreeNode* node) {
            // Skipping applies to what lies below the node. A node whose tag is both wanted and in
            // the skip list still adds its own content.
            for (const std::string& name : skip)
                if (tagIs(*node, name.c_str())) return false;
            return true;
        });
}

TreeNode* TreeNode::findNextRecord(const char* tag, const char* pattern) const
{
    // The receiver is the first candidate, so to go on after a hit, call this on the hit's next
    // sibling. Only the first child with the tag is tested in each record.
    for (const TreeNode* node = this; node != nullptr; node = node->getNextSibling()) {
        const TreeNode* field = node->getChildWithTag(tag);
        if (field != nullptr && field->contentMatches(pattern, true))
            return const_cast<TreeNode*>(node);
    }
    return nullptr;
}

// ---- Sorting

template <class Key> void TreeNode::sortChildren(Key key, bool ascending)
{
    if (m_numChildren < 2) return;
    std::vector<SortEntry> items;
    items.reserve(m_numChildren);
    for (u32 i = 0; i < m_numChildren; ++i) {
        // The defaults describe a present but empty key, so a key function has to set only what it
        // finds.
        SortEntry entry{m_children[i], "", 0, true};
        key(*m_children[i], entry);
        items.push_back(entry);
    }
    auto compare = [](const SortEntry& a, const SortEntry& b) {
        if (!a.present || !b.present) return 0;
        return compareBytes(a.key, a.length, b.key, b.length);
    };
    // Descending order swaps the arguments instead of reversing the result, so equal keys keep
    // their original order in both directions.
    if (ascending)
        mergeSort(items, [&](const SortEntry& a, const SortEntry& b) { return compare(a, b) < 0; });
    else
        mergeSort(items, [&](const SortEntry& a, const SortEntry& b) { return compare(b, a) < 0; });
    // The array gets the same pointers back in a new order, so no child is added, lost or copied.
    for (u32 i = 0; i < m_numChildren; ++i)
        m_children[i] = items[i].node;
    relinkChildren();
}

void TreeNode::relinkChildren()
{
    // A sort can move any child, so the renumbering starts at the first one.
    renumberChildrenFrom(0);
}

void TreeNode::sortByTag(bool ascending)
{
    sortChildren(
        [](const TreeNode& node, SortEntry& e) {
            e.key = node.getTag();
            e.length = node.getTagSize();
        },
        ascending);
}

void TreeNode::sortByContent(bool ascending)
{
    sortChildren(
        [](const TreeNode& node, SortEntry& e) {
            e.key = node.getContent();
            e.length = node.getContentSize();
        },
        ascending);
}

void TreeNode::sortByAttribute(const char* attrName, bool ascending)
{
    if (attrName == nullptr) return;
    const u32 nameLength = static_cast<u32>(std::strlen(attrName));
    // Children without the attribute keep the key "" and stay present: they come first in
    // ascending order and last in descending order.
    sortChildren(
        [attrName, nameLength](const TreeNode& node, SortEntry& e) {
            attributeKey(node, attrName, nameLength, e);
        },
        ascending);
}

void TreeNode::sortRecordsByContent(const char* recordTag, bool ascending)
{
    sortChildren(
        [recordTag](const TreeNode& node, SortEntry& e) {
            const TreeNode* field = node.getChildWithTag(recordTag);
            // A record without the field ties with every other, so it can keep its neighbours from
            // being compared: the keys b, c, none, a stay in that order when sorted ascending.
            e.present = field != nullptr;
            if (field != nullptr) {
                e.key = field->getContent();
                e.length = field->getContentSize();
            }
        },
        ascending);
}

void TreeNode::sortRecordsByAttribute(const char* recordTag, const char* attrName, bool ascending)
{
    if (attrName == nullptr) return;
    const u32 nameLength = static_cast<u32>(std::strlen(attrName));
    sortChildren(
        [recordTag, attrName, nameLength](const TreeNode& node, SortEntry& e) {
            const TreeNode* field = node.getChildWithTag(recordTag);
            e.present = field != nullptr;
            // A field that lacks the attribute still counts as present, with the key "", and takes
            // part in the ordering; only a missing field makes the record tie with all others.
            if (field != nullptr) attributeKey(*field, attrName, nameLength, e);
        },
        ascending);
}

// ---- Ordered insertion

TreeNode* TreeNode::insertNewChildSorted(const char* tag, const char* content)
{
    const u32 tagLength = tag != nullptr ? static_cast<u32>(std::strlen(tag)) : 0;
    const u32 contentLength = content != nullptr ? static_cast<u32>(std::strlen(content)) : 0;
    u32 index = 0;
    // Stops at the first child that sorts after the new one, so equals stay in front; the place is
    // the sorted one only if the children are already in order. With content, "c" holding "2" goes
    // between "c" holding "1" and "c" holding "3"; with null content it goes after every "c".
    for (; index < m_numChildren; ++index) {
        const TreeNode& child = *m_children[index];
        const int order = compareBytes(child.getTag(), child.getTagSize(), tag, tagLength);
        if (order > 0) break;
        if (content != nullptr && order == 0 &&
            compareBytes(child.getContent(), child.getContentSize(), content, contentLength) > 0)
            break;
    }
    // The unique_ptr owns the node until the list has room for it. If reserveChild throws, the
    // node is freed and nothing has been linked.
    std::unique_ptr<TreeNode> node(new TreeNode(tag, content));
    reserveChild();
    TreeNode* child = node.release();
    linkChildAt(index, child);
    child->m_parent = this;
    child->m_document = m_document;
    return child;
}

TreeNode* TreeNode::getOrAddChild(const char* tag, const StringPair* pair)
{
    if (TreeNode* found = getChildWithTag(tag, pair)) return found;
    // Reached also when children with this tag exist but none has the pair; the new child then
    // goes after them, since null content leaves the tag alone to decide the place.
    TreeNode* child = insertNewChildSorted(tag, nullptr);
    if (pair != nullptr) child->addAttribute(pair->getKey(), pair->getValue());
    return child;
}

} // namespace varnock
