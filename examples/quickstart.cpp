// Converts a text between charsets, compresses it with the UnixCompress object, and shows the
// log of a call that fails.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/zip/ClsZ.h>

#include <cstdio>
#include <cstring>

int main()
{
    const char* text = "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln"; // "Grüße aus Köln" in UTF-8
    varnock::EncodingConvert conv;
    varnock::DataBuffer latin1;
    // True when every character has a code in the target charset.
    bool exact =
        conv.convertCharsets("utf-8", "iso-8859-1", reinterpret_cast<const varnock::u8*>(text),
                             varnock::u32(std::strlen(text)), latin1);
    std::printf("UTF-8 %zu bytes -> ISO-8859-1 %u bytes (%s)\n", std::strlen(text),
                latin1.getSize(), exact ? "exact" : "lossy");

    varnock::ClsZ z; // the UnixCompress object
    varnock::DataBuffer packed, unpacked;
    if (!z.CompressMemory(latin1, packed) || !z.UncompressMemory(packed, unpacked)) {
        varnock::XString why;
        z.get_LastErrorText(why); // the log of the failed call
        std::printf("%s", why.getUtf8());
        return 1;
    }
    std::printf("compressed to %u bytes and back to %u\n", packed.getSize(), unpacked.getSize());

    varnock::DataBuffer junk, out;
    junk.append("not compressed", 14);
    if (!z.UncompressMemory(junk, out)) {
        varnock::XString why;
        z.get_LastErrorText(why);
        std::printf("uncompressing junk fails; the log says:\n%s", why.getUtf8());
    }
    return exact && unpacked.getSize() == latin1.getSize() ? 0 : 1;
}
