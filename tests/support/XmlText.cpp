#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

namespace varnock_test {

std::unique_ptr<varnock::TreeNode> parseXml(const std::string& text, bool autoTrim,
                                            varnock::LogBase* log)
{
    varnock::StringBuffer in(text.data(), static_cast<unsigned>(text.size()));
    return varnock::TreeNode::parseString(in, log, autoTrim);
}

std::string serializeXml(const varnock::TreeNode& node)
{
    varnock::StringBuffer out;
    node.serialize(out, 0);
    return std::string(out.getString(), out.getSize());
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
    return out.getUtf8();
}

} // namespace varnock_test
