// The RFC 2047 decoders on arbitrary header text, and the word writers on arbitrary bytes:
// decoding never reads outside the text and never adds an address delimiter in an address list;
// every word written has at most 75 characters and the words decode to the bytes written (to
// the characters written, for a charset with shift states).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

size_t count(const char* p, size_t n, char c)
{
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        k += p[i] == c;
    return k;
}

bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

// Words of a charset with shift states (ISO-2022-JP, UTF-7) each close their own state, so their
// bytes differ from the text's; its characters must not, when the text reads as characters that
// give it back. Other text is written as pieces of bytes, which come back exactly.
bool sameCharacters(const StringBuffer& encoded, int codePage, const uint8_t* data, size_t size)
{
    DataBuffer units, back, again, expected, bytes;
    EncodingConvert c;
    bytes.append(data, u32(size));
    const bool characters =
        size && c.convert(codePage, 1200, data, u32(size), units) && units.getSize() &&
        units.getSize() % 2 == 0 &&
        c.convert(1200, codePage, units.getData2(), units.getSize(), back) &&
        (same(back, bytes) ||
         (c.convert(codePage, 1200, back.getData2(), back.getSize(), again) && same(again, units)));
    if (!characters) {
        DataBuffer raw;
        ContentCoding().decodeRfc2047Raw(encoded, raw);
        return same(raw, bytes);
    }
    c.convert(codePage, 65001, data, u32(size), expected);
    StringBuffer decoded(encoded);
    ContentCoding().decodeRfc2047ToUtf8(decoded);
    return decoded.getSize() == expected.getSize() &&
           std::memcmp(decoded.getString(), expected.getData2(), expected.getSize()) == 0;
}

void checkWords(const StringBuffer& encoded, const uint8_t* data, size_t size, int statefulPage)
{
    const std::string text(encoded.getString(), encoded.getSize());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(" \r\n\t", start);
        if (end == std::string::npos) end = text.size();
        if (end - start > ContentCoding::kMaxEncodedWordLength) std::abort();
        start = end + 1;
    }
    if (statefulPage) {
        if (!sameCharacters(encoded, statefulPage, data, size)) std::abort();
        return;
    }
    DataBuffer back;
    ContentCoding().decodeRfc2047Raw(encoded, back);
    if (back.getSize() != size || (size && std::memcmp(back.getData2(), data, size) != 0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    ContentCoding cc;

    StringBuffer utf8(text, unsigned(size));
    cc.decodeRfc2047ToUtf8(utf8);
    DataBuffer raw;
    cc.decodeRfc2047Raw(StringBuffer(text, unsigned(size)), raw);

    StringBuffer addresses(text, unsigned(size));
    bool protectedAny = false;
    cc.decodeRfc2047Addresses(addresses, &protectedAny);
    for (char d : {',', '<', '>', '@', '"', ';'})
        if (count(addresses.getString(), addresses.getSize(), d) > count(text, size, d))
            std::abort();

    if (size == 0) return 0;
    // The first byte picks the label; the rest is the data.
    static const char* const kLabels[] = {"utf-8",  "iso-8859-1", "shift_jis", "iso-2022-jp",
                                          "euc-kr", "x-unknown",  "unicode",   "utf-7"};
    const char* label = kLabels[data[0] % (sizeof kLabels / sizeof kLabels[0])];
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    const int stateful = std::strcmp(label, "iso-2022-jp") == 0 ? 50220
                         : std::strcmp(label, "utf-7") == 0     ? 65000
                                                                : 0;
    StringBuffer b, q;
    cc.encodeBWords(body, u32(n), label, b);
    checkWords(b, body, n, stateful);
    cc.encodeQWords(body, u32(n), label, q);
    checkWords(q, body, n, stateful);
    return 0;
}
