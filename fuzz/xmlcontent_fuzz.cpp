// Content from outside through the Xml object's restoring members: whatever the content holds,
// UnzipContent, UnzipTree, GetBinaryContent and DecryptContent give a result or a refusal, never
// a fault, and a refusal leaves the node as it was. The first byte chooses whether the rest is
// taken as the content itself or is Base64-encoded into it first (so that the inflater and the
// parser behind the Base64 see arbitrary bytes), and which members run.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/xml/ClsXml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

std::string xmlOf(ClsXml& doc)
{
    XString out;
    doc.GetXml(out);
    return out.getUtf8();
}

// Runs the member; when it refuses, the node must be as it was.
template <class Member> void refusalChangesNothing(ClsXml& doc, Member member)
{
    const std::string before = xmlOf(doc);
    if (!member() && xmlOf(doc) != before) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    StringBuffer content;
    if (mode & 1) {
        ContentCoding coder;
        coder.encodeBase64(data + 1, u32(size - 1), content);
    } else {
        content.appendN(reinterpret_cast<const char*>(data + 1), int(size - 1));
    }
    XString text;
    text.setFromUtf8(content.getString());
    XString password;
    password.setFromUtf8("fuzz");

    ClsXml doc;
    XString tag, childContent;
    tag.setFromUtf8("child");
    childContent.setFromUtf8("kept");
    doc.NewChild2(tag, childContent);
    doc.put_Content(text);
    switch ((mode >> 1) % 4) {
    case 0:
        refusalChangesNothing(doc, [&] { return doc.UnzipTree(); });
        break;
    case 1:
        refusalChangesNothing(doc, [&] { return doc.UnzipContent(); });
        break;
    case 2:
        refusalChangesNothing(doc, [&] { return doc.DecryptContent(password); });
        break;
    default: {
        DataBuffer out;
        refusalChangesNothing(
            doc, [&] { return doc.GetBinaryContent(true, (mode & 8) != 0, password, out); });
        break;
    }
    }
    return 0;
}
