#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include "support/TestEnv.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace varnock_test {

namespace {

// Keeps a copy of a written document for the peer test's check (see XmlText.h). The text is
// UTF-8 whatever its declaration names (the declared encoding is the one the document is saved
// in), so the copy's declaration names utf-8.
void keepWritten(std::string xml)
{
    static std::atomic<unsigned> serial{0};
    if (!collectingWritten()) return;
    const size_t declarationEnd = xml.rfind("<?xml ", 0) == 0 ? xml.find("?>") : std::string::npos;
    const size_t encoding = xml.find("encoding=\"");
    if (declarationEnd != std::string::npos && encoding < declarationEnd) {
        const size_t value = encoding + 10;
        const size_t close = xml.find('"', value);
        if (close != std::string::npos) xml.replace(value, close - value, "utf-8");
    }
    const char* dir = std::getenv("VARNOCK_TEST_XML_WRITTEN_DIR");
    writeFileBytes(std::string(dir) + "/" + std::to_string(getpid()) + "-" +
                       std::to_string(serial++) + ".xml",
                   xml);
}

} // namespace

bool collectingWritten()
{
    const char* dir = std::getenv("VARNOCK_TEST_XML_WRITTEN_DIR");
    return dir != nullptr && *dir != 0;
}

std::unique_ptr<varnock::TreeNode> parseXml(const std::string& text, bool autoTrim,
                                            varnock::LogBase* log)
{
    varnock::StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    std::unique_ptr<varnock::TreeNode> root = varnock::TreeNode::parseString(in, log, autoTrim);
    // What the tree would be written as is kept too, so every document a test loads is checked.
    if (root != nullptr && collectingWritten()) {
        varnock::StringBuffer out;
        root->serialize(out, 0);
        keepWritten(std::string(out.getString(), out.getSize()));
    }
    return root;
}

std::string serializeXml(const varnock::TreeNode& node)
{
    varnock::StringBuffer out;
    node.serialize(out, 0);
    std::string xml(out.getString(), out.getSize());
    keepWritten(xml);
    return xml;
}

std::string roundTrip(const std::string& text, bool autoTrim)
{
    std::unique_ptr<varnock::TreeNode> root = parseXml(text, autoTrim);
    return root ? serializeXml(*root) : "(null)";
}

namespace {

std::string textOf(varnock::ClsXml& doc, void (varnock::ClsXml::*getter)(varnock::XString&))
{
    varnock::XString out;
    (doc.*getter)(out);
    return out.getUtf8();
}

} // namespace

std::string contentOf(varnock::ClsXml& doc)
{
    return textOf(doc, &varnock::ClsXml::get_Content);
}

void setContent(varnock::ClsXml& doc, const std::string& text)
{
    varnock::XString value;
    value.setFromUtf8(text.c_str());
    doc.put_Content(value);
}

std::string lastError(varnock::ClsXml& doc)
{
    return textOf(doc, &varnock::ClsXml::get_LastErrorText);
}

std::string xmlOf(varnock::ClsXml& doc)
{
    varnock::XString out;
    doc.GetXml(out);
    std::string xml = out.getUtf8();
    keepWritten(xml);
    return xml;
}

} // namespace varnock_test
