#pragma once
// Helpers for the XML tests: parse a text into a tree, write a tree back, and the Xml object's
// texts, as std::string.
//
// When VARNOCK_TEST_XML_WRITTEN_DIR names a directory, every document serializeXml and xmlOf
// return, and the serialization of every tree parseXml makes, is also written there, one file each,
// so that a peer test can have another reader check everything the XML tests make the library
// write.

#include <varnock/xml/ClsXml.h>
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

// The Xml object's content, its content set from UTF-8, its last error text and its document.
std::string contentOf(varnock::ClsXml& doc);
void setContent(varnock::ClsXml& doc, const std::string& text);
std::string lastError(varnock::ClsXml& doc);
std::string xmlOf(varnock::ClsXml& doc);

// Whether written documents are being collected (VARNOCK_TEST_XML_WRITTEN_DIR is set).
bool collectingWritten();

} // namespace varnock_test
