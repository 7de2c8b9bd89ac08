#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>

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

} // namespace varnock_test
