#pragma once
// TreeNode: one element of an XML document tree: its tag, its attributes, its text content with
// a CDATA flag, and its children. Every XML feature of the library works on these trees: the
// parser builds them, the serializer writes them, the searches and sorts walk them, and the Xml
// object is a movable handle on one node.
//
// Documents. Each node belongs to one document record (TreeInfo); the node without a parent is
// the document's root and owns the record. Handles (Xml objects, and engines that keep a tree
// alive while they work on it) are counted per node and per document; when a handle lets go and
// its document's count falls to 0, the handle deletes the tree.
//
// Invariants:
//   - every node of a tree points at the tree's TreeInfo, whose root is the node without parent;
//   - for child i of a node: parent is that node and its index is i, so that previousSibling is
//     child i-1 and nextSibling is child i+1 (null at the ends);
//   - the document's handle count is the sum of the handle counts of its nodes.
// Only roots are deleted; a node inside a tree is first taken out (removeFromTree), which makes
// it the root of a document of its own. (Deleting a node that still has a parent unlinks it
// first, so a mistake does not leave the parent pointing at freed memory.)
//
// Memory. A parsed tree lives in the arena of its parse (TreeArena.h): nodes, attribute records
// and child arrays are cut from shared chunks and the texts are slices of the parsed copy of the
// document (joined contents pieces of the chunks), so a parse costs a handful of allocations. A
// node keeps no sibling links: its siblings are the neighbours of its position in the parent's
// child array. A node keeps borrowed texts until they
// change. Nodes made by the application come from the heap. Deletion, serialization and every
// walk over a subtree are iterative: a document nested a million levels deep is handled without
// deep recursion.
//
// Text is 8-bit, held as given (UTF-8 for everything the Xml object stores); the tree never
// converts. Text getters never return null.
//
// One tree and its handles are used by one thread at a time.

#include <varnock/platform/Types.h>
#include <varnock/xml/TextSlot.h>
#include <varnock/xml/TreeArena.h>
#include <varnock/xml/TreeInfo.h>

#include <memory>

#include <varnock/foundation/VarnockObject.h>

namespace varnock {

class AttributeSet;
class CharacterFilter;
class DataBuffer;
class LogBase;
class ParseEngine;
class ProgressMonitor;
class StringBuffer;
class StringPair;
class XmlParser;

class TreeNode : public VarnockObject, public ArenaAllocated {
public:
    // ---- Construction
    // A node with the tag and content (each stored when not empty), in no document.
    explicit TreeNode(const char* tag = nullptr, const char* content = nullptr);
    // Deletes the texts, the attributes, the whole subtree and, for a root, its TreeInfo.
    ~TreeNode() override;
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // A new root with the tag in a new document (the caller owns it).
    static TreeNode* createRoot(const char* tag);
    static TreeNode* createRootWithContent(const char* tag, const char* content);
    // With a parent: a new last child of it (the parent owns it); without: createRoot.
    static TreeNode* createChild(TreeNode* parent, const char* tag);
    static TreeNode* createChildWithContent(TreeNode* parent, const char* tag, const char* content);
    // createChildWithContent on this node: the new last child.
    TreeNode* addChildWithContent(const char* tag, const char* content);

    // ---- Tag and content
    const char* getTag() const { return m_tag.str(); }
    u32 getTagSize() const { return m_tag.len; }
    // Replaces the tag (null sets it empty).
    void setTag(const char* tag);
    // The content, "" when there is none.
    const char* getContent() const { return m_content.str(); }
    u32 getContentSize() const { return m_content.len; }
    // The content read as a signed decimal integer; 0 when none or not a number.
    int getContentInt() const;
    // True when the content is not empty.
    bool hasContent() const { return m_content.len != 0; }
    // True when a content (possibly empty) exists.
    bool hasContentBuffer() const { return m_content.exists(); }
    // Null empties an existing content; otherwise the content becomes a copy of the text.
    void setContent(const char* text);
    // The same with n bytes (which may hold NULs).
    void setContentBytes(const void* data, u32 n);
    // Appends; null or empty does nothing (a missing content is created).
    void appendContent(const char* text);
    void appendContentBytes(const void* data, u32 n);
    bool getCdata() const { return m_cdata != 0; }
    void setCdata(bool flag) { m_cdata = flag ? 1 : 0; }

    // ---- Structure
    int getNumChildren() const { return static_cast<int>(m_numChildren); }
    // Null when out of range.
    TreeNode* getChild(int index) const;
    TreeNode* getFirstChild() const { return m_numChildren ? m_children[0] : nullptr; }
    TreeNode* getLastChild() const
    {
        return m_numChildren ? m_children[m_numChildren - 1] : nullptr;
    }
    TreeNode* getParent() const { return m_parent; }
    TreeNode* getNextSibling() const
    {
        return m_parent != nullptr && m_index + 1 < m_parent->m_numChildren
                   ? m_parent->m_children[m_index + 1]
                   : nullptr;
    }
    TreeNode* getPreviousSibling() const
    {
        return m_parent != nullptr && m_index != 0 ? m_parent->m_children[m_index - 1] : nullptr;
    }
    // The root of this node's document (this node when it has no document).
    TreeNode* getRoot() const;
    TreeNode* getDocRoot() const { return getRoot(); }
    TreeInfo* getDocument() const { return m_document; }
    // The document's id; 0 for a node in no document.
    int getDocId() const;

    // Attaches a node as the last child, or at index (clamped to 0..count). Refused (false,
    // nothing changed) when the child has a parent or already belongs to this node's document.
    // The child's old document record goes (its declaration, prolog and doctype with it); the
    // child's subtree joins this document with its handles.
    bool appendChild(TreeNode* child);
    bool insertChildAt(int index, TreeNode* child);
    // Takes the node and its subtree out of its tree into a new document of their own (new id,
    // the handles of the subtree). When that takes the last handles off the old document, the
    // rest of the old tree is deleted. A root stays where it is.
    void removeFromTree();
    // Take out the child at index / every direct child with that tag / every direct child with
    // exactly that content; a removed child on which no handle stands is deleted.
    void removeChildAt(int index);
    void removeChildrenWithTag(const char* tag);
    void removeChildrenWithContent(const char* content);
    // Takes out every child, deleting those on which no handle stands.
    void removeAllChildren();
    // Exchanges tag, content and attributes with the other node (children, CDATA flags and
    // positions stay); an empty content ends up as none.
    void swapNode(TreeNode& other);
    // swapNode, then exchanges the two child lists. Refused (false) between a node and one of
    // its own ancestors or descendants, which would link a subtree into itself.
    bool swapTree(TreeNode& other);
    // Sets the document of this node and of every descendant.
    void setDocumentRecursive(TreeInfo* document);
    // The handles on this node and its descendants.
    int subtreeHandleCount() const;

    // ---- Handles
    void incTreeRefCount();
    // Neither count goes below 0.
    void decTreeRefCount();
    // The document's handle count.
    int getTreeRefCount() const;
    // Handles on this node itself.
    int getHandleCount() const { return m_handleCount; }
    // Deletes the whole document this node belongs to.
    void deleteTree();

    // ---- Attributes (readers give 0, false or nothing for a node without attributes)
    int getNumAttributes() const;
    bool getAttribute(int index, StringBuffer& nameOut, StringBuffer& valueOut) const;
    void getAttributeName(int index, StringBuffer& out) const;
    bool getAttributeValue(int index, StringBuffer& out) const;
    bool getAttributeValueByName(const char* name, StringBuffer& out) const;
    bool hasAttribute(const char* name) const;
    bool hasAttributeWithValue(const char* name, const char* value) const;
    // The pair's key as name and its value as value.
    bool hasAttributePair(const StringPair& pair) const;
    bool attributeValueMatches(const char* name, const char* pattern) const;
    // The attribute set itself, null when the node has none.
    const AttributeSet* getAttributes() const { return m_attributes; }
    void removeAttribute(const char* name);
    void removeAllAttributes();
    void addAttribute(const char* name, const char* value);
    // Removes every attribute of that name, then adds the new one at the end.
    void updateAttribute(const char* name, const char* value);
    // Clears this node's attributes, then adds the other's, names trimmed of white space (names
    // that trim to nothing are left out).
    void copyAttributesFrom(const TreeNode& other);

    // ---- Declaration and prolog (of this node's document)
    // The declaration's "encoding" / "standalone" value; found false when there is none.
    void getDocEncoding(StringBuffer& out, bool& found) const;
    void getDocStandalone(StringBuffer& out, bool& found) const;
    // Creates a declaration (version "1.0") when missing, then makes value the one attribute of
    // that name, placed last.
    void setDocEncoding(const char* value);
    void setDocStandalone(const char* value);
    // Replaces the doctype text; an empty text leaves none.
    void setDoctypeText(const char* text);

    // ---- Parsing (defined in TreeNode_parse.cpp)
    // The lenient parser over the cursor's whole text: always true (false only for a null
    // outRoot), *outRoot the root of the new document (the caller owns it) or null when the text
    // holds no element. See XmlParser.h for what it accepts.
    static bool parse(ParseEngine& engine, LogBase* log, ProgressMonitor* progress,
                      TreeNode** outRoot, bool autoTrim);
    static bool parseString(const StringBuffer& xml, LogBase* log, ProgressMonitor* progress,
                            TreeNode** outRoot, bool autoTrim);
    // The same, returning the root (null when the text holds no element).
    static std::unique_ptr<TreeNode> parseString(const StringBuffer& xml, LogBase* log = nullptr,
                                                 bool autoTrim = true);
    static bool parseDataBuffer(const DataBuffer& data, ProgressMonitor* progress, LogBase* log,
                                TreeNode** outRoot, bool autoTrim);
    // convertXmlToUtf8 on a copy of the data, then the parse; false (logged) when the data
    // cannot be brought to UTF-8.
    static bool parseRawData(const DataBuffer& data, ProgressMonitor* progress, LogBase* log,
                             TreeNode** outRoot, bool autoTrim);
    // Loads and converts the file, then parses it; a declared UTF-16 encoding becomes "utf-8",
    // which the tree now holds. False when the file cannot be read or is empty.
    static bool loadXmlFile(const char* utf8Path, LogBase* log, ProgressMonitor* progress,
                            TreeNode** outRoot, bool autoTrim);
    static bool loadXmlFileData(const char* utf8Path, DataBuffer& data, LogBase* log);
    // Brings the bytes to UTF-8 by their byte-order mark or declared encoding; false only for
    // empty data.
    static bool convertXmlToUtf8(DataBuffer& data, LogBase* log);
    // Reads the pseudo-attributes of a processing instruction at the cursor into node.
    static void parsePiAttributes(ParseEngine& engine, TreeNode* node, LogBase* log);

    // ---- Serializing (defined in TreeNode_serialize.cpp)
    // Appends the node and its subtree as XML (for a root, the declaration and prolog first);
    // index is the node's position among its siblings (0 to start a serialization). False when
    // out cannot hold the text.
    bool serialize(StringBuffer& out, int index) const;
    // The same through a filter (XmlEscape.h): characters it refuses in contents and attribute
    // values are written as character references.
    bool serialize(StringBuffer& out, int index, CharacterFilter* filter) const;
    // The pieces of serialize.
    void appendOpenTag(StringBuffer& out) const;
    void appendCloseTag(StringBuffer& out) const;
    void appendContentXml(StringBuffer& out) const;
    void appendPrologItems(StringBuffer& out) const;

    // ---- Lookups among the direct children (defined in TreeNode_search.cpp)
    // The first child with the tag; with a pair, the first such child that also has the
    // attribute pair.key = pair.value.
    TreeNode* getChildWithTag(const char* tag, const StringPair* pair = nullptr) const;
    // The first child with the tag whose attribute attrName matches the pattern.
    TreeNode* getChildWithAttr(const char* tag, const char* attrName, const char* pattern) const;
    TreeNode* getNthChildWithTag(int n, const char* tag) const;
    int numChildrenHavingTag(const char* tag) const;
    bool hasChildWithTag(const char* tag) const;
    TreeNode* getNthChildWithContent(int n, const char* content) const;
    bool hasChildWithContent(const char* content) const;
    bool hasChildWithTagAndContent(const char* tag, const char* content) const;
    // This node's content against the pattern ('*' for any run); false without a content.
    bool contentMatches(const char* pattern, bool caseSensitive) const;

    // ---- Breadth-first searches from this node (which is visited first and may match); the
    // result is the first match visited after the node after (from the start when null).
    TreeNode* searchForTag(const TreeNode* after, const char* tag) const;
    TreeNode* searchForContent(const TreeNode* after, const char* tag, const char* pattern) const;
    TreeNode* searchAllForContent(const TreeNode* after, const char* pattern) const;
    TreeNode* searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                 const char* pattern) const;
    // Appends the content of every node with the tag, in visiting order, separated by single
    // spaces; the children of nodes whose tag is in skipTags ('|'-separated) are not visited.
    void accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags) const;
    // This node or the first following sibling whose first child with the tag has content
    // matching the pattern.
    TreeNode* findNextRecord(const char* tag, const char* pattern) const;

    // ---- Sorting the children (keys compare as unsigned byte strings; stable)
    void sortByTag(bool ascending);
    void sortByContent(bool ascending);
    void sortByAttribute(const char* attrName, bool ascending);
    void sortRecordsByContent(const char* recordTag, bool ascending);
    void sortRecordsByAttribute(const char* recordTag, const char* attrName, bool ascending);

    // ---- Ordered insertion
    // A new child inserted before the first child whose tag compares greater (with content:
    // before the first child of an equal tag whose content compares greater), else appended.
    TreeNode* insertNewChildSorted(const char* tag, const char* content);
    // getChildWithTag(tag, pair), or a new child made by insertNewChildSorted carrying the pair.
    TreeNode* getOrAddChild(const char* tag, const StringPair* pair);

private:
    friend class XmlParser;

    struct ParsedTag {};
    // For the parser: a node in its arena with a borrowed tag.
    TreeNode(ParsedTag, char* tag, u32 tagLength, TreeInfo* document, TreeNode* parent, u32 index)
        : m_document(document), m_parent(parent), m_numChildren(0), m_ownsChildren(0),
          m_index(index), m_cdata(0)
    {
        m_tag.borrow(tag, tagLength);
    }

    // The node's own texts and attributes, copied when they are borrowed from an arena other
    // than target's (before they move to a node of that arena).
    void ownTextsFor(const TreeNode& target);
    // Room for one more child; a borrowed child array becomes the node's own.
    void reserveChild();
    // Inserts the child's pointer at index and renumbers the children after it.
    void linkChildAt(u32 index, TreeNode* child);
    // Removes the pointer at index and renumbers the children after it.
    void unlinkChildAt(u32 index);
    // Gives the children from index on their positions (m_index).
    void renumberChildrenFrom(u32 index);
    int indexOfChild(const TreeNode* child) const;
    // Attaches a detached root at index (the checks of appendChild done).
    bool attachAt(u32 index, TreeNode* child);
    // Takes a child out as in removeFromTree and deletes it when no handle stands on it.
    void detachChildAt(u32 index);
    void setDocAttribute(const char* name, const char* value);
    void getDocAttribute(const char* name, StringBuffer& out, bool& found) const;
    AttributeSet& ownAttributes();
    // Deletes every descendant without recursion; the child list becomes empty.
    void deleteDescendants();
    // Marks the document as changed (see TreeInfo::getSoleArena).
    void touch()
    {
        if (m_document != nullptr) m_document->clearSoleArena();
    }
    void freeChildArray();
    // The slots of an owned child array.
    u32 childCapacity() const;
    template <class Key> void sortChildren(Key key, bool ascending);
    void relinkChildren();

    // First, so that it takes the padding at the end of the VarnockObject part.
    s32 m_handleCount = 0;
    TreeInfo* m_document = nullptr;
    TreeNode* m_parent = nullptr;
    TreeNode** m_children = nullptr;
    TextSlot m_tag;
    TextSlot m_content;
    AttributeSet* m_attributes = nullptr;
    // Counts and positions stay below 2^31 (reserveChild refuses more children, and getNumChildren
    // answers an int), which leaves a bit beside each for a flag. The constructors set them all.
    u32 m_numChildren : 31;
    // Whether m_children is the node's own malloc'ed array, whose capacity sits in the word
    // before its first slot (see childCapacity); otherwise it is borrowed from the arena, or
    // absent.
    u32 m_ownsChildren : 1;
    // The node's position in its parent's child array (0 for a root). The siblings are the
    // neighbours in that array, so a node keeps no sibling links of its own.
    u32 m_index : 31;
    u32 m_cdata : 1;
};

} // namespace varnock
