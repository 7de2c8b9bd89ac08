// Converts a short multilingual text from UTF-8 into several charsets and back, prints the bytes
// each charset gives, and shows what happens to a character a charset cannot hold.
//
//   example_charsets

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/text/EncodingConvert.h>

#include <cstdio>
#include <cstring>

using namespace varnock;

namespace {

void printHex(const DataBuffer& bytes)
{
    StringBuffer hex;
    bytes.toHexString(hex);
    std::printf("%s", hex.getString());
}

void roundTrip(const char* label, const char* utf8Text, const char* charset)
{
    EncodingConvert conv;
    DataBuffer encoded, decoded;
    const u8* text = reinterpret_cast<const u8*>(utf8Text);
    bool exact = conv.convertCharsets("utf-8", charset, text, u32(std::strlen(utf8Text)), encoded);
    conv.convertCharsets(charset, "utf-8", encoded.getData2(), encoded.getSize(), decoded);
    decoded.appendChar('\0');
    std::printf("%-8s %-12s %-6s ", label, charset, exact ? "exact" : "lossy");
    printHex(encoded);
    std::printf("  -> \"%s\"\n", reinterpret_cast<const char*>(decoded.getData2()));
}

} // namespace

int main()
{
    const char* german = "Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC";                                    // "Grüße €"
    const char* russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // "Привет"
    const char* japanese = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";

    roundTrip("german", german, "windows-1252");
    roundTrip("german", german, "iso-8859-15");
    roundTrip("german", german, "ibm437"); // no euro sign in the DOS page
    roundTrip("russian", russian, "koi8-r");
    roundTrip("russian", russian, "windows-1251");
    roundTrip("japanese", japanese, "shift_jis");
    roundTrip("japanese", japanese, "iso-2022-jp");
    roundTrip("japanese", japanese, "utf-16");

    // The same text as Base64, the way it travels in a mail body.
    ContentCoding coding;
    StringBuffer base64;
    coding.encodeBase64(japanese, u32(std::strlen(japanese)), base64);
    std::printf("Base64 of the Japanese text: %s", base64.getString());
    return 0;
}
