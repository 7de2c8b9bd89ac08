#pragma once
// TreeWalk: visiting every node of a subtree without recursion and without memory of its own.
//
// The walk follows the first-child, next-sibling and parent links, which the tree keeps
// consistent (TreeNode.h), so its depth is limited by nothing but the tree. The visitor must
// not change the structure of the subtree while it runs.

#include <varnock/xml/TreeNode.h>

namespace varnock {
namespace treewalk {

// Visits top and every descendant of it, each parent before its children, children in order.
template <class Visit> void preorder(TreeNode* top, Visit visit)
{
    TreeNode* node = top;
    for (;;) {
        visit(node);
        if (TreeNode* child = node->getFirstChild()) {
            node = child;
            continue;
        }
        while (node != top && node->getNextSibling() == nullptr)
            node = node->getParent();
        if (node == top) return;
        node = node->getNextSibling();
    }
}

} // namespace treewalk
} // namespace varnock
