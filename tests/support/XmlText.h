#pragma once
// Helpers for the XML tests: parse a text into a tree, write a tree back, as std::string.

#include <varnock/xml/TreeNode.h>

#include <memory>
#include <string>

namespace varnock_test {

// The root the parser makes of the text (null when it holds no element).
std::unique_ptr<varnock::TreeNode> parseXml(const std::string& text, bool autoTrim = true,
                                            varnock::LogBase* log = nullptr);
// The serialization of the node's subtree (index 0).
std::string serializeXml(const varnock::TreeNode& node);
// parseXml then serializeXml; "(null)" when nothing was parsed.
std::string roundTrip(const std::string& text, bool autoTrim = true);

} // namespace varnock_test
