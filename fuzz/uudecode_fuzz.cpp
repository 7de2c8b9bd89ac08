// The uudecoder on arbitrary text, and on blocks encoded here from arbitrary bytes: decoding never
// reads outside the text, never yields more bytes than the text can carry, and gives back exactly
// the bytes of a whole block.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/Uu.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

char uuChar(unsigned v)
{
    return v == 0 ? '`' : char(32 + (v & 63));
}

// The block as uuencode writes it: lines of 45 bytes, a zero line and "end".
std::string encode(const uint8_t* data, size_t size)
{
    std::string text = "begin 644 fuzz name.bin\n";
    for (size_t at = 0; at < size; at += 45) {
        const size_t n = size - at < 45 ? size - at : 45;
        text += uuChar(unsigned(n));
        for (size_t i = 0; i < n; i += 3) {
            const unsigned b0 = data[at + i];
            const unsigned b1 = i + 1 < n ? data[at + i + 1] : 0;
            const unsigned b2 = i + 2 < n ? data[at + i + 2] : 0;
            text += uuChar(b0 >> 2);
            text += uuChar((b0 << 4 | b1 >> 4) & 63);
            text += uuChar((b1 << 2 | b2 >> 6) & 63);
            text += uuChar(b2 & 63);
        }
        text += '\n';
    }
    return text + "`\nend\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const StringBuffer text(reinterpret_cast<const char*>(data), unsigned(size));
    std::vector<DataBuffer> datas;
    std::vector<StringBuffer> names;
    const int count = Uu().decodeWithHeader(text, datas, names);
    if (count < 0 || size_t(count) != datas.size() || datas.size() != names.size()) std::abort();
    for (size_t i = 0; i < datas.size(); ++i)
        if (datas[i].getSize() > size || names[i].getSize() == 0) std::abort();
    Uu uu;
    DataBuffer out;
    if (uu.decodeString(text, out) ? out.getSize() > size : out.getSize() != 0) std::abort();

    const std::string block = encode(data, size);
    DataBuffer back;
    if (!Uu().decodeString(StringBuffer(block.data(), unsigned(block.size())), back) ||
        back.getSize() != size || (size && std::memcmp(back.getData2(), data, size) != 0))
        std::abort();
    return 0;
}
