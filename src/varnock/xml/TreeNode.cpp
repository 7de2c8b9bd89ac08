#include <varnock/xml/TreeNode.h>

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/xml/AttributeSet.h>
#include <varnock/xml/TreeWalk.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace varnock {

namespace {

u32 lengthOf(const char* text)
{
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n > 0xFFFFFFF0u) throw std::bad_alloc();
    return static_cast<u32>(n);
}

bool textEquals(const TextSlot& slot, const char* text)
{
    const u32 n = lengthOf(text);
    return slot.len == n && (n == 0 || std::memcmp(slot.ptr, text, n) == 0);
}

// Keeps a document alive for the length of an operation that takes nodes out of it: with a
// handle of its own on the record, no removal inside can take the count to 0 and delete the
// tree under the operation's feet.
class DocumentPin {
public:
    explicit DocumentPin(TreeInfo* document) : m_document(document)
    {
        if (m_document) m_document->addHandles(1);
    }
    ~DocumentPin()
    {
        if (m_document) m_document->addHandles(-1);
    }
    DocumentPin(const DocumentPin&) = delete;
    DocumentPin& operator=(const DocumentPin&) = delete;

private:
    TreeInfo* m_document;
};

} // namespace

// ---- Construction and deletion

TreeNode::TreeNode(const char* tag, const char* content)
    : m_numChildren(0), m_ownsChildren(0), m_index(0), m_cdata(0)
{
    if (const u32 n = lengthOf(tag)) m_tag.assign(tag, n);
    if (const u32 n = lengthOf(content)) m_content.assign(content, n);
}

TreeNode::~TreeNode()
{
    if (m_document != nullptr && m_document->getRoot() == this &&
        m_document->getSoleArena() != nullptr) {
        // A parsed tree that nothing has changed: its nodes, attribute sets and texts are all
        // the arena's, and the arena holds nothing else. Everything but this node itself goes
        // at once; the deleting operator then frees the arena with this node's memory.
        TreeArena* arena = m_document->getSoleArena();
        m_numChildren = 0;
        m_attributes = nullptr;
        delete m_document;
        m_document = nullptr;
        arena->releaseAllBut(1);
        return;
    }
    if (m_parent != nullptr) {
        const int i = m_parent->indexOfChild(this);
        if (i >= 0) m_parent->unlinkChildAt(static_cast<u32>(i));
        m_parent = nullptr;
    }
    deleteDescendants();
    freeChildArray();
    delete m_attributes;
    if (m_document != nullptr && m_document->getRoot() == this) delete m_document;
}

// The subtree goes without recursion: the pending nodes form a list through their (no longer
// needed) parent links; each node taken off the list puts its children on it and is then
// deleted with an empty child list and no parent, so its own destructor does not descend.
void TreeNode::deleteDescendants()
{
    if (m_numChildren == 0) return;
    ArenaReleaseBatch batch;
    TreeNode* pending = nullptr;
    auto takeChildren = [&pending](TreeNode* node) {
        for (u32 i = 0; i < node->m_numChildren; ++i) {
            TreeNode* child = node->m_children[i];
            child->m_parent = pending;
            pending = child;
        }
        node->m_numChildren = 0;
    };
    takeChildren(this);
    while (pending != nullptr) {
        TreeNode* node = pending;
        pending = node->m_parent;
        node->m_parent = nullptr;
        takeChildren(node);
        delete node;
    }
}

// An owned child array is one malloc'ed block: a word with the number of slots, then the slots.
u32 TreeNode::childCapacity() const
{
    size_t capacity;
    std::memcpy(&capacity, m_children - 1, sizeof capacity);
    return static_cast<u32>(capacity);
}

void TreeNode::freeChildArray()
{
    if (m_ownsChildren) std::free(m_children - 1);
    m_children = nullptr;
    m_ownsChildren = 0;
    m_numChildren = 0;
}

TreeNode* TreeNode::createRoot(const char* tag)
{
    return createRootWithContent(tag, nullptr);
}

TreeNode* TreeNode::createRootWithContent(const char* tag, const char* content)
{
    std::unique_ptr<TreeNode> node(new TreeNode(tag, content));
    TreeInfo* document = new TreeInfo();
    document->setRoot(node.get());
    node->m_document = document;
    return node.release();
}

TreeNode* TreeNode::createChild(TreeNode* parent, const char* tag)
{
    return createChildWithContent(parent, tag, nullptr);
}

TreeNode* TreeNode::createChildWithContent(TreeNode* parent, const char* tag, const char* content)
{
    if (parent == nullptr) return createRootWithContent(tag, content);
    std::unique_ptr<TreeNode> node(new TreeNode(tag, content));
    parent->reserveChild();
    TreeNode* child = node.release();
    parent->linkChildAt(parent->m_numChildren, child);
    child->m_parent = parent;
    child->m_document = parent->m_document;
    return child;
}

TreeNode* TreeNode::addChildWithContent(const char* tag, const char* content)
{
    return createChildWithContent(this, tag, content);
}

// ---- Tag and content

void TreeNode::setTag(const char* tag)
{
    touch();
    if (tag == nullptr) {
        if (m_tag.exists()) m_tag.setEmpty();
        return;
    }
    m_tag.assign(tag, lengthOf(tag));
    m_tag.shrinkToFit();
}

int TreeNode::getContentInt() const
{
    if (m_content.len == 0) return 0;
    return StringBuffer(m_content.ptr).intValue();
}

void TreeNode::setContent(const char* text)
{
    setContentBytes(text, lengthOf(text));
}

void TreeNode::setContentBytes(const void* data, u32 n)
{
    touch();
    if (data == nullptr) {
        if (m_content.exists()) m_content.setEmpty();
        return;
    }
    m_content.assign(static_cast<const char*>(data), n);
}

void TreeNode::appendContent(const char* text)
{
    appendContentBytes(text, lengthOf(text));
}

void TreeNode::appendContentBytes(const void* data, u32 n)
{
    touch();
    if (data == nullptr || n == 0) return;
    m_content.append(static_cast<const char*>(data), n);
}

// ---- Structure

TreeNode* TreeNode::getChild(int index) const
{
    if (index < 0 || static_cast<u32>(index) >= m_numChildren) return nullptr;
    return m_children[index];
}

TreeNode* TreeNode::getRoot() const
{
    if (m_document != nullptr && m_document->getRoot() != nullptr) return m_document->getRoot();
    const TreeNode* node = this;
    while (node->m_parent != nullptr)
        node = node->m_parent;
    return const_cast<TreeNode*>(node);
}

int TreeNode::getDocId() const
{
    return m_document != nullptr ? m_document->getDocId() : 0;
}

int TreeNode::indexOfChild(const TreeNode* child) const
{
    if (child->m_parent == this && child->m_index < m_numChildren &&
        m_children[child->m_index] == child)
        return static_cast<int>(child->m_index);
    for (u32 i = 0; i < m_numChildren; ++i)
        if (m_children[i] == child) return static_cast<int>(i);
    return -1;
}

void TreeNode::reserveChild()
{
    touch();
    const u32 count = m_numChildren;
    if (m_ownsChildren && count < childCapacity()) return;
    if (count >= 0x7FFFFFF0u) throw std::bad_alloc();
    // New lists start with five slots and double, so appending n children costs O(n).
    u32 capacity = count < 4 ? 5 : count * 2;
    if (capacity < count + 1 || capacity > 0x7FFFFFF0u) capacity = 0x7FFFFFF0u;
    const size_t bytes = (static_cast<size_t>(capacity) + 1) * sizeof(TreeNode*);
    TreeNode** block;
    if (m_ownsChildren) {
        block = static_cast<TreeNode**>(std::realloc(m_children - 1, bytes));
    } else {
        // Absent or borrowed from the arena: the node gets a list of its own.
        block = static_cast<TreeNode**>(std::malloc(bytes));
        if (block != nullptr && count != 0)
            std::memcpy(block + 1, m_children, count * sizeof(TreeNode*));
    }
    if (block == nullptr) throw std::bad_alloc();
    const size_t slots = capacity;
    std::memcpy(block, &slots, sizeof slots);
    m_children = block + 1;
    m_ownsChildren = 1;
}

void TreeNode::linkChildAt(u32 index, TreeNode* child)
{
    touch();
    if (index > m_numChildren) index = m_numChildren;
    std::memmove(m_children + index + 1, m_children + index,
                 (m_numChildren - index) * sizeof(TreeNode*));
    m_children[index] = child;
    ++m_numChildren;
    renumberChildrenFrom(index);
}

void TreeNode::renumberChildrenFrom(u32 index)
{
    for (u32 i = index; i < m_numChildren; ++i)
        m_children[i]->m_index = i;
}

void TreeNode::unlinkChildAt(u32 index)
{
    touch();
    m_children[index]->m_index = 0;
    std::memmove(m_children + index, m_children + index + 1,
                 (m_numChildren - index - 1) * sizeof(TreeNode*));
    --m_numChildren;
    renumberChildrenFrom(index);
}

bool TreeNode::appendChild(TreeNode* child)
{
    return insertChildAt(static_cast<int>(m_numChildren), child);
}

bool TreeNode::insertChildAt(int index, TreeNode* child)
{
    if (child == nullptr || child->m_parent != nullptr || child == this) return false;
    TreeInfo* old = child->m_document;
    if (old != nullptr && old == m_document) return false;
    if (old == nullptr || m_document == nullptr) {
        // Without document records to compare, make sure the child is not this node's own root.
        for (const TreeNode* n = this; n != nullptr; n = n->m_parent)
            if (n == child) return false;
    }
    if (index < 0) index = 0;
    if (static_cast<u32>(index) > m_numChildren) index = static_cast<int>(m_numChildren);
    return attachAt(static_cast<u32>(index), child);
}

bool TreeNode::attachAt(u32 index, TreeNode* child)
{
    touch();
    child->touch();
    reserveChild();
    TreeInfo* old = child->m_document;
    const s32 handles = old != nullptr ? old->getHandleCount() : child->subtreeHandleCount();
    if (old != nullptr) {
        // The child was the root of old: its record (declaration, prolog, doctype) goes.
        old->setRoot(nullptr);
        delete old;
    }
    linkChildAt(index, child);
    child->m_parent = this;
    child->setDocumentRecursive(m_document);
    if (m_document != nullptr) m_document->addHandles(handles);
    return true;
}

void TreeNode::removeFromTree()
{
    touch();
    TreeNode* parent = m_parent;
    if (parent == nullptr) return;
    const int index = parent->indexOfChild(this);
    if (index < 0) return;
    std::unique_ptr<TreeInfo> document(new TreeInfo());
    parent->unlinkChildAt(static_cast<u32>(index));
    m_parent = nullptr;
    const s32 handles = subtreeHandleCount();
    TreeInfo* old = m_document;
    document->setRoot(this);
    document->addHandles(handles);
    setDocumentRecursive(document.release());
    if (old == nullptr) return;
    const s32 before = old->getHandleCount();
    old->addHandles(-handles);
    // The handles that just left were the last ones on the old tree: nobody can reach it any
    // more. (A tree that never had handles belongs to the engine that built it and stays.)
    if (before > 0 && old->getHandleCount() == 0 && old->getRoot() != nullptr)
        delete old->getRoot();
}

void TreeNode::detachChildAt(u32 index)
{
    TreeNode* child = m_children[index];
    {
        DocumentPin pin(m_document);
        child->removeFromTree();
    }
    if (child->subtreeHandleCount() == 0) delete child;
}

void TreeNode::removeChildAt(int index)
{
    if (index < 0 || static_cast<u32>(index) >= m_numChildren) return;
    detachChildAt(static_cast<u32>(index));
}

void TreeNode::removeChildrenWithTag(const char* tag)
{
    for (u32 i = 0; i < m_numChildren;) {
        if (textEquals(m_children[i]->m_tag, tag))
            detachChildAt(i);
        else
            ++i;
    }
}

void TreeNode::removeChildrenWithContent(const char* content)
{
    for (u32 i = 0; i < m_numChildren;) {
        if (textEquals(m_children[i]->m_content, content))
            detachChildAt(i);
        else
            ++i;
    }
}

void TreeNode::removeAllChildren()
{
    touch();
    DocumentPin pin(m_document);
    u32 done = 0;
    try {
        for (; done < m_numChildren; ++done) {
            TreeNode* child = m_children[done];
            const s32 handles = child->subtreeHandleCount();
            std::unique_ptr<TreeInfo> document;
            if (handles != 0) document.reset(new TreeInfo());
            child->m_parent = nullptr;
            child->m_index = 0;
            if (handles == 0) {
                delete child;
                continue;
            }
            document->setRoot(child);
            document->addHandles(handles);
            child->setDocumentRecursive(document.release());
            if (m_document != nullptr) m_document->addHandles(-handles);
        }
    } catch (...) {
        // Keep the children not yet handled, still linked among themselves.
        std::memmove(m_children, m_children + done, (m_numChildren - done) * sizeof(TreeNode*));
        m_numChildren -= done;
        renumberChildrenFrom(0);
        throw;
    }
    m_numChildren = 0;
}

void TreeNode::ownTextsFor(const TreeNode& target)
{
    if (arenaOf(this) == arenaOf(&target)) return;
    m_tag.makeOwned();
    m_content.makeOwned();
}

void TreeNode::swapNode(TreeNode& other)
{
    touch();
    other.touch();
    if (&other == this) return;
    ownTextsFor(other);
    other.ownTextsFor(*this);
    m_tag.swap(other.m_tag);
    m_content.swap(other.m_content);
    std::swap(m_attributes, other.m_attributes);
    if (m_content.exists() && m_content.len == 0) m_content.reset();
    if (other.m_content.exists() && other.m_content.len == 0) other.m_content.reset();
}

bool TreeNode::swapTree(TreeNode& other)
{
    touch();
    other.touch();
    if (&other == this) return true;
    for (const TreeNode* n = m_parent; n != nullptr; n = n->m_parent)
        if (n == &other) return false;
    for (const TreeNode* n = other.m_parent; n != nullptr; n = n->m_parent)
        if (n == this) return false;
    // Both lists become heap lists first: a list borrowed from one arena must not end up held by
    // a node that does not keep that arena alive.
    reserveChild();
    other.reserveChild();
    swapNode(other);
    std::swap(m_children, other.m_children);
    const u32 count = m_numChildren;
    m_numChildren = other.m_numChildren;
    other.m_numChildren = count;
    // Both lists are owned now (see above).
    s32 toThis = 0;
    s32 toOther = 0;
    for (u32 i = 0; i < m_numChildren; ++i) {
        m_children[i]->m_parent = this;
        m_children[i]->setDocumentRecursive(m_document);
        toThis += m_children[i]->subtreeHandleCount();
    }
    for (u32 i = 0; i < other.m_numChildren; ++i) {
        other.m_children[i]->m_parent = &other;
        other.m_children[i]->setDocumentRecursive(other.m_document);
        toOther += other.m_children[i]->subtreeHandleCount();
    }
    if (other.m_document != nullptr) other.m_document->addHandles(toOther - toThis);
    if (m_document != nullptr) m_document->addHandles(toThis - toOther);
    return true;
}

void TreeNode::setDocumentRecursive(TreeInfo* document)
{
    // The old document may already be gone; the callers mark it themselves.
    if (document != nullptr) document->clearSoleArena();
    treewalk::preorder(this, [document](TreeNode* node) { node->m_document = document; });
}

int TreeNode::subtreeHandleCount() const
{
    s64 sum = 0;
    treewalk::preorder(const_cast<TreeNode*>(this),
                       [&sum](TreeNode* node) { sum += node->m_handleCount; });
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(sum);
}

// ---- Handles

void TreeNode::incTreeRefCount()
{
    if (m_handleCount < 0x7FFFFFFF) ++m_handleCount;
    if (m_document != nullptr) m_document->addHandles(1);
}

void TreeNode::decTreeRefCount()
{
    if (m_handleCount > 0) --m_handleCount;
    if (m_document != nullptr) m_document->addHandles(-1);
}

int TreeNode::getTreeRefCount() const
{
    return m_document != nullptr ? m_document->getHandleCount() : m_handleCount;
}

void TreeNode::deleteTree()
{
    delete getRoot();
}

// ---- Attributes

int TreeNode::getNumAttributes() const
{
    return m_attributes != nullptr ? m_attributes->getNumAttributes() : 0;
}

bool TreeNode::getAttribute(int index, StringBuffer& nameOut, StringBuffer& valueOut) const
{
    if (m_attributes == nullptr) {
        nameOut.clear();
        valueOut.clear();
        return false;
    }
    return m_attributes->getAttribute(index, nameOut, valueOut);
}

void TreeNode::getAttributeName(int index, StringBuffer& out) const
{
    if (m_attributes == nullptr) {
        out.clear();
        return;
    }
    m_attributes->getAttributeName(index, out);
}

bool TreeNode::getAttributeValue(int index, StringBuffer& out) const
{
    if (m_attributes == nullptr) {
        out.clear();
        return false;
    }
    return m_attributes->getAttributeValue(index, out);
}

bool TreeNode::getAttributeValueByName(const char* name, StringBuffer& out) const
{
    if (m_attributes == nullptr) {
        out.clear();
        return false;
    }
    return m_attributes->getAttributeValueByName(name, out);
}

bool TreeNode::hasAttribute(const char* name) const
{
    return m_attributes != nullptr && m_attributes->hasAttribute(name);
}

bool TreeNode::hasAttributeWithValue(const char* name, const char* value) const
{
    return m_attributes != nullptr && m_attributes->hasAttributeWithValue(name, value);
}

bool TreeNode::hasAttributePair(const StringPair& pair) const
{
    return hasAttributeWithValue(pair.getKey(), pair.getValue());
}

bool TreeNode::attributeValueMatches(const char* name, const char* pattern) const
{
    return m_attributes != nullptr && m_attributes->attributeValueMatches(name, pattern);
}

void TreeNode::removeAttribute(const char* name)
{
    touch();
    if (m_attributes != nullptr) m_attributes->removeAttribute(name);
}

void TreeNode::removeAllAttributes()
{
    touch();
    if (m_attributes != nullptr) m_attributes->clear();
}

AttributeSet& TreeNode::ownAttributes()
{
    touch();
    if (m_attributes == nullptr) m_attributes = new AttributeSet();
    return *m_attributes;
}

void TreeNode::addAttribute(const char* name, const char* value)
{
    if (name == nullptr || *name == 0) return;
    ownAttributes().addAttribute(name, value);
}

void TreeNode::updateAttribute(const char* name, const char* value)
{
    if (name == nullptr || *name == 0) return;
    // The arguments may be texts of this very set, which the removal moves.
    const std::string nameCopy(name);
    const std::string valueCopy(value != nullptr ? value : "");
    AttributeSet& attributes = ownAttributes();
    attributes.removeAttribute(nameCopy.c_str());
    attributes.addAttribute(nameCopy.c_str(), valueCopy.c_str());
}

void TreeNode::copyAttributesFrom(const TreeNode& other)
{
    if (other.m_attributes == nullptr) {
        removeAllAttributes();
        return;
    }
    ownAttributes().copyTrimmedFrom(*other.m_attributes);
}

// ---- Declaration and prolog

void TreeNode::getDocAttribute(const char* name, StringBuffer& out, bool& found) const
{
    out.clear();
    const TreeNode* declaration = m_document ? m_document->getDeclaration() : nullptr;
    found = declaration != nullptr && declaration->getAttributeValueByName(name, out);
}

void TreeNode::getDocEncoding(StringBuffer& out, bool& found) const
{
    getDocAttribute("encoding", out, found);
}

void TreeNode::getDocStandalone(StringBuffer& out, bool& found) const
{
    getDocAttribute("standalone", out, found);
}

void TreeNode::setDocAttribute(const char* name, const char* value)
{
    if (m_document == nullptr) return;
    TreeNode* declaration = m_document->getDeclaration();
    if (declaration == nullptr) {
        std::unique_ptr<TreeNode> made(createRoot("xml"));
        made->addAttribute("version", "1.0");
        declaration = made.get();
        m_document->setDeclaration(std::move(made));
    }
    declaration->updateAttribute(name, value);
}

void TreeNode::setDocEncoding(const char* value)
{
    setDocAttribute("encoding", value);
}

void TreeNode::setDocStandalone(const char* value)
{
    setDocAttribute("standalone", value);
}

void TreeNode::setDoctypeText(const char* text)
{
    if (m_document != nullptr) m_document->setDoctypeText(text);
}

} // namespace varnock
