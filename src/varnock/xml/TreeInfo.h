#pragma once
// TreeInfo: the record of one XML document: its root element, its XML declaration, the
// stylesheet instructions of its prolog, its DOCTYPE text, its id and the number of handles held
// on its nodes.
//
// Ownership: the root owns its TreeInfo (deleting the root deletes the record); the record does
// not own the root. The record owns its declaration node, its prolog nodes and its doctype text.
// The declaration and each prolog node are roots of small documents of their own.

#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

#include <memory>
#include <vector>

namespace varnock {

class StringBuffer;
class TreeArena;
class TreeNode;

class TreeInfo : public VarnockObject {
public:
    // A record with the next document id and no root. Ids count up from 100 across the process;
    // the counter is atomic and stays within the positive 32-bit range.
    TreeInfo();
    // Deletes the doctype text, the declaration and the prolog nodes; never the root.
    ~TreeInfo() override;
    TreeInfo(const TreeInfo&) = delete;
    TreeInfo& operator=(const TreeInfo&) = delete;

    TreeNode* getRoot() const { return m_root; }
    void setRoot(TreeNode* root) { m_root = root; }

    // The declaration node (tag "xml", the pseudo-attributes as attributes), null when none.
    TreeNode* getDeclaration() const { return m_declaration.get(); }
    // Replaces (and deletes) the declaration.
    void setDeclaration(std::unique_ptr<TreeNode> declaration);

    // The "xml-stylesheet" instructions, in document order (owned).
    std::vector<std::unique_ptr<TreeNode>>& getProlog() { return m_prolog; }
    const std::vector<std::unique_ptr<TreeNode>>& getProlog() const { return m_prolog; }

    // The DOCTYPE and other processing instructions as read, each followed by "\n"; null when
    // there is none.
    const StringBuffer* getDoctypeText() const { return m_doctypeText.get(); }
    // Replaces the text; a null or empty text leaves none.
    void setDoctypeText(const char* text);

    s32 getDocId() const { return m_docId; }

    s32 getHandleCount() const { return m_handleCount; }

    // The arena whose live objects are exactly the nodes and attribute sets of this document,
    // none of them holding memory of its own: set by the parser for the tree it returns, and
    // gone with the first change to any node of the document. While it is set, deleting the
    // root frees the whole arena at once instead of visiting every node.
    TreeArena* getSoleArena() const { return m_soleArena; }
    void setSoleArena(TreeArena* arena) { m_soleArena = arena; }
    void clearSoleArena() { m_soleArena = nullptr; }
    // Adds n (which may be negative); the count never goes below 0.
    void addHandles(s32 n);

private:
    TreeNode* m_root = nullptr;
    std::unique_ptr<TreeNode> m_declaration;
    std::vector<std::unique_ptr<TreeNode>> m_prolog;
    std::unique_ptr<StringBuffer> m_doctypeText;
    s32 m_docId;
    s32 m_handleCount = 0;
    TreeArena* m_soleArena = nullptr;
};

} // namespace varnock
