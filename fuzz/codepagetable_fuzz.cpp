// Stored code-page texts from arbitrary bytes, and the built-in tables. Bit 0 of byte 0 picks the
// direction. With bit 1 clear the rest is a stored text ("x" + Base64 of a table, or "c" + Base64
// of a container); with it set, byte 1 picks a built-in page, whose maps are loaded through the
// registry's loaders, and the rest patches that page's own stored text as (offset, offset, byte)
// triples before it is decoded again. Decoding must stay inside the decoded data whatever the
// records claim, the filled map must answer lookups, every loader must hand out one map per page
// and direction, and a single-byte page's stored text must decode to the lookup its loader built.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace varnock;

namespace {

void exercise(const std::string& text, bool fromUnicode)
{
    HashConvert map;
    map.setBucketCount(31);
    CodePageTables::decodeStoredTable(text.c_str(), &map, fromUnicode);
    UnicodeLookup lookup;
    CodePageTables::fillUnicodeLookup(&map, &lookup);
    HashConvert inverse;
    inverse.setBucketCount(7);
    map.copyInverseTo(inverse);
    u8 value[HashConvert::kMaxValueLength];
    u32 n = 0;
    const u8 key[2] = {0x41, 0x00};
    inverse.lookup(key, 2, value, &n);
}

void checkBuiltIn(int page, bool fromUnicode, const uint8_t* patch, size_t size)
{
    const bool doubleByte = CodePageTables::isDoubleByte(page);
    const HashConvert* from = CodePageTables::loadFromUnicodeMap(page);
    const UnicodeLookup* toLookup = CodePageTables::loadToUnicodeLookup(page);
    const HashConvert* toMap = CodePageTables::loadToUnicodeMap(page);
    if (!from || (toLookup != nullptr) == doubleByte || (toMap != nullptr) != doubleByte)
        std::abort();
    if (CodePageTables::loadFromUnicodeMap(page) != from ||
        CodePageTables::loadToUnicodeLookup(page) != toLookup ||
        CodePageTables::loadToUnicodeMap(page) != toMap)
        std::abort();
    if ((CodePageTables::doubleByteBuckets(page, fromUnicode) != 0) != doubleByte) std::abort();

    // Each page's own text is read and checked once; later inputs only patch it.
    static std::map<int, std::string> s_stored;
    auto known = s_stored.find(page);
    if (known == s_stored.end()) {
        StringBuffer stored;
        if (CodePageTables::joinStoredText(page, stored) && toLookup) {
            // The page's own text read again gives the lookup its loader built.
            HashConvert again;
            again.setBucketCount(CodePageTables::kSingleByteTemporaryBuckets);
            if (!CodePageTables::decodeStoredTable(stored.getString(), &again, false)) std::abort();
            UnicodeLookup rebuilt;
            CodePageTables::fillUnicodeLookup(&again, &rebuilt);
            if (std::memcmp(rebuilt.toUnicode, toLookup->toUnicode, sizeof rebuilt.toUnicode) != 0)
                std::abort();
        }
        known = s_stored.emplace(page, std::string(stored.getString(), stored.getSize())).first;
    }
    // Without a patch the text is the one just checked.
    if (size < 3) return;
    std::string text = known->second;
    for (size_t i = 0; i + 3 <= size && !text.empty(); i += 3) {
        const size_t at = (size_t(patch[i]) << 8 | patch[i + 1]) % text.size();
        if (patch[i + 2] != 0) text[at] = char(patch[i + 2]);
    }
    exercise(text, fromUnicode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool fromUnicode = data[0] & 1;
    if (!(data[0] & 2)) {
        exercise(std::string(reinterpret_cast<const char*>(data + 1), size - 1), fromUnicode);
        return 0;
    }
    if (size < 2) return 0;
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    const int page = pages[data[1] % count];
    if (!CodePageTables::isTableDriven(page)) std::abort();
    checkBuiltIn(page, fromUnicode, data + 2, size - 2);
    return 0;
}
