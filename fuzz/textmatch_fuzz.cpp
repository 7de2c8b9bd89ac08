// Text matching and the text buffer's scanning edits on arbitrary bytes: the input is split at
// its first 0x01 byte into a text and a pattern.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/TextMatch.h>
#include <varnock/foundation/VarnockUrl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace varnock;

// No result is compared here: each edit runs on what the earlier ones left in the same buffer, and
// a failure shows only as a crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\x01');
    // Without a 0x01 byte, cut is npos: the text is the whole input and the pattern is empty.
    // Later 0x01 bytes stay in the pattern.
    const std::string text = input.substr(0, cut);
    const std::string pattern = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    wildcardMatch(text.c_str(), pattern.c_str(), true);
    wildcardMatch(text.c_str(), pattern.c_str(), false);
    stristr(text.c_str(), pattern.c_str());

    StringBuffer sb(text.data(), static_cast<unsigned>(text.size()));
    sb.replaceAllNoCase(pattern.c_str(), text.c_str());
    // The replacement points into the very buffer being edited, so this covers an argument that
    // overlaps its target.
    sb.replaceFirst(pattern.c_str(), sb.getString());
    ExtPtrArray pieces;
    sb.split(pieces, pattern.empty() ? ',' : pattern[0], true, true);
    sb.splitBySubstring(StringBuffer(pattern.empty() ? "--" : pattern.c_str()), pieces, 1000);
    // Both splits were given this array, and its elements are heap StringBuffers that the caller
    // must delete.
    for (int i = 0; i < pieces.getSize(); ++i)
        delete static_cast<StringBuffer*>(pieces.elementAt(i));
    StringBuffer name, value;
    sb.splitNameValue(name, value);
    sb.toCRLF();
    sb.collapseWhitespace();

    DataBuffer bytes;
    VarnockUrl::urlDecodeToBytes(sb, bytes);
    sb.hexStringToBinary(bytes);
    StringBuffer encoded;
    VarnockUrl::urlEncodeBytes(bytes, encoded);
    return 0;
}
