// The XML parser on arbitrary bytes: it must neither crash nor hang, in either trimming mode, and
// what it builds must survive its own round trip: the text the serializer writes of a trimmed
// parse, parsed and written again, comes out byte for byte the same. The same bytes also go
// through the encoding detection of the raw-data entry.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace varnock;

namespace {

std::unique_ptr<TreeNode> parse(const char* bytes, size_t n, bool autoTrim)
{
    StringBuffer text(bytes, static_cast<unsigned>(n));
    return TreeNode::parseString(text, nullptr, autoTrim);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);

    if (std::unique_ptr<TreeNode> loose = parse(bytes, size, false)) {
        StringBuffer out;
        loose->serialize(out, 0);
    }

    std::unique_ptr<TreeNode> first = parse(bytes, size, true);
    if (first) {
        StringBuffer written;
        first->serialize(written, 0);
        std::unique_ptr<TreeNode> second = parse(written.getString(), written.getSize(), true);
        StringBuffer again;
        if (second) second->serialize(again, 0);
        if (!second || !again.equalsSb(written)) {
            std::fprintf(stderr, "round trip differs:\n--- first\n%s\n--- second\n%s\n",
                         written.getString(), again.getString());
            std::abort();
        }
    }

    DataBuffer raw;
    raw.append(data, static_cast<u32>(size));
    TreeNode* root = nullptr;
    TreeNode::parseRawData(raw, nullptr, nullptr, &root, true);
    delete root;
    return 0;
}
