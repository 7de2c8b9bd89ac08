// The form encoding on arbitrary bytes: encoding gives only letters, digits, '+' and upper-case
// escapes and decodes back exactly; decoding arbitrary text agrees with a plain reading of the
// rules and appends after what the buffer held.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockUrl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

// Takes either letter case; -1 marks a byte that is no hex digit, since 0 is a valid value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The reference that urlDecodeToBytes is held to. For example "a+%41%4" gives "a A": the plus
// becomes a blank, %41 is 4 * 16 + 1 = 65, and the cut-off "%4" is dropped.
std::string modelDecode(const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // An escape cut short by the end of the input ends decoding, and its bytes are lost.
            if (in.size() - i < 3) break;
            const int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
            // Only the '%' is consumed, so the next two bytes are read afresh: "%%41" gives "%A".
            if (hi < 0 || lo < 0) {
                out += c;
                continue;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string str(const DataBuffer& b)
{
    // The explicit size keeps NUL bytes in the comparison.
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    DataBuffer bytes;
    bytes.append(data, static_cast<u32>(size));
    // The text already held shows that encoding appends; the checks below therefore start at index
    // 2.
    StringBuffer encoded("q=");
    VarnockUrl::urlEncodeBytes(bytes, encoded);
    const std::string enc(encoded.getString(), encoded.getSize());
    if (enc.compare(0, 2, "q=") != 0) std::abort();
    for (size_t i = 2; i < enc.size(); ++i) {
        const char c = enc[i];
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+';
        if (!plain && c != '%') std::abort();
        if (c == '%') {
            // The length test must come first, as it guards the two reads after it. strchr also
            // matches the terminating NUL, so a zero byte needs its own test.
            if (enc.size() - i < 3 || std::strchr("0123456789ABCDEF", enc[i + 1]) == nullptr ||
                std::strchr("0123456789ABCDEF", enc[i + 2]) == nullptr || enc[i + 1] == 0 ||
                enc[i + 2] == 0)
                std::abort();
            i += 2;
        }
    }
    DataBuffer back;
    StringBuffer body(enc.data() + 2, static_cast<unsigned>(enc.size() - 2));
    VarnockUrl::urlDecodeToBytes(body, back);
    if (str(back) != input) std::abort();

    StringBuffer text(input.data(), static_cast<unsigned>(input.size()));
    DataBuffer decoded;
    decoded.append("x", 1);
    VarnockUrl::urlDecodeToBytes(text, decoded);
    if (str(decoded) != "x" + modelDecode(input)) std::abort();
    return 0;
}
