// Stored code-page texts from arbitrary bytes: the first byte picks the direction, the rest is a
// stored text ("x" + Base64 of a table, or "c" + Base64 of a container). Decoding must stay inside
// the decoded data whatever the records claim, and the filled map must answer lookups.

#include <varnock/text/CodePageTables.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool fromUnicode = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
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
    return 0;
}
