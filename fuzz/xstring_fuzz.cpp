// The boundary string on arbitrary bytes taken as UTF-8, as ANSI and as UTF-16 units. Every form
// can be read and edited without faults; the Unicode forms agree with each other (UTF-16 read
// back to UTF-8 and again to UTF-16 gives the same units), and NUL-free ASCII survives every
// route unchanged.

#include <varnock/foundation/XString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

namespace {

void readAll(XString& x)
{
    x.getUtf8();
    x.getAnsi();
    x.getUnicode();
    x.getNumChars();
    x.isAnsiExact();
}

bool isAscii(const std::string& s)
{
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));

    XString utf8;
    utf8.setFromUtf8(text.c_str());
    readAll(utf8);
    const std::u16string units(utf8.getUnicode());

    XString ansi;
    ansi.setFromAnsi(text.c_str());
    readAll(ansi);
    if (isAscii(text) && (text != utf8.getUtf8() || text != ansi.getUtf8())) std::abort();

    // Arbitrary units, lone surrogates included.
    std::u16string raw(size / 2, u'\0');
    std::memcpy(&raw[0], data, raw.size() * 2);
    XString wide;
    wide.setFromUnicode2(raw.data(), static_cast<int>(raw.size()));
    readAll(wide);

    // What the UTF-8 form became in UTF-16 (clean units, whatever the input) goes to UTF-8 and
    // back unchanged.
    XString viaUnits;
    viaUnits.setFromUnicode(units.c_str());
    XString again;
    again.setFromUtf8(viaUnits.getUtf8());
    if (std::u16string(again.getUnicode()) != units) std::abort();

    utf8.appendAnsi(text.c_str());
    utf8.trim();
    utf8.replaceAllUtf8("a", "bb");
    utf8.minimizeMemory();
    readAll(utf8);
    return 0;
}
