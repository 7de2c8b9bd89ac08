// The conversion engine: routes between the Unicode forms and the table-driven pages, byte-order
// marks, supplementary characters, malformed input and every error action, one- and two-stage.
#include <varnock/text/EncodingConvert.h>

#include "support/HexText.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingUtf8.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using varnock_test::hexSpaced;

namespace {

// "41 00 E9" -> bytes; text in single quotes is taken literally: "'&#x'".
std::string hexBytes(const char* text)
{
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
        } else if (*p == '\'') {
            // Copies up to the closing quote, spaces included, so "41 '&#x' 00" gives 41 26 23 78
            // 00. If the closing quote is missing, the rest of the string is literal and p stays
            // on the terminator.
            for (++p; *p && *p != '\''; ++p)
                out.push_back(*p);
            if (*p) ++p;
        } else {
            unsigned v = 0;
            std::sscanf(p, "%2x", &v);
            out.push_back(char(v));
            // Moves on by two whatever sscanf read, so each byte must be written with two digits;
            // a lone digit at the end would carry p past the terminator.
            p += 2;
        }
    }
    return out;
}

struct Result {
    bool ok;
    std::string bytes;
};

// The output buffer is new each time but the engine is the caller's, so its settings last from one
// call to the next. The bytes are returned on failure too, since many cases pin exactly what is
// left in the output then.
Result run(EncodingConvert& c, int from, int to, const std::string& in)
{
    DataBuffer out;
    bool ok = c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
    return {ok, std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize())};
}

// One conversion with its settings. ok is what convert must return, and it is independent of
// expected: with most error actions text is written although the result is false.
struct Case {
    const char* what;
    int from, to, action;
    const char* defaultBytes; // hex, or null
    int altCodePage;
    const char* input;    // hex
    const char* expected; // hex
    bool ok;
};

// Each case gets its own engine, so rows can be added, removed or moved without affecting one
// another. EXPECT rather than ASSERT lets the remaining rows run after a failure, and what names
// the row.
void runCases(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& k = cases[i];
        EncodingConvert c;
        c.setErrorAction(k.action);
        c.setAltCodePage(k.altCodePage);
        // A null leaves the engine as constructed instead of setting an empty list. The row "no
        // default bytes set" relies on this: action 1 then writes nothing for the euro.
        if (k.defaultBytes) {
            std::string d = hexBytes(k.defaultBytes);
            c.setDefaultBytes(reinterpret_cast<const u8*>(d.data()), int(d.size()));
        }
        Result r = run(c, k.from, k.to, hexBytes(k.input));
        // Both sides go through hexSpaced, so the spacing and the quoted parts of the table do not
        // matter and a failure prints readable bytes.
        EXPECT_EQ(hexSpaced(r.bytes), hexSpaced(hexBytes(k.expected))) << k.what;
        EXPECT_EQ(r.ok, k.ok) << k.what;
    }
}

} // namespace

// A byte-order mark outranks the page asked for: with source 1201 the bytes FF FE 41 00 are read
// low byte first and give "A". The mark itself is not converted, so a text that is only a mark
// succeeds with no output. Copying is different: with target 0, or the target equal to the source,
// the bytes pass untouched, including the mark and even 0x81, which 1252 does not define. An
// unknown page on either side fails before anything is written.
TEST(EncodingConvert, RoutesMarksAndUnsupportedPages)
{
    const Case cases[] = {
        {"target 0 copies, marks included", 65001, 0, 0, nullptr, 0, "EF BB BF 41", "EF BB BF 41",
         true},
        {"target = source copies", 1252, 1252, 0, nullptr, 0, "81 FF", "81 FF", true},
        {"UTF-8 mark dropped", 65001, 1200, 0, nullptr, 0, "EF BB BF 41", "41 00", true},
        {"UTF-16LE mark dropped", 1200, 65001, 0, nullptr, 0, "FF FE 41 00", "41", true},
        {"the mark decides the byte order", 1201, 65001, 0, nullptr, 0, "FF FE 41 00", "41", true},
        {"big-endian mark", 1200, 65001, 0, nullptr, 0, "FE FF 00 41", "41", true},
        {"only a mark", 1200, 65001, 0, nullptr, 0, "FE FF", "", true},
        {"plus sign to UTF-7", 1252, 65000, 0, nullptr, 0, "2B", "'+-'", true},
        {"A to UTF-32LE", 1252, 65005, 0, nullptr, 0, "41", "41 00 00 00", true},
        {"A to UTF-32BE", 1252, 65006, 0, nullptr, 0, "41", "00 00 00 41", true},
        {"euro 1252 -> UTF-16BE", 1252, 1201, 0, nullptr, 0, "80", "20 AC", true},
        {"UTF-16BE -> 1252", 1201, 1252, 0, nullptr, 0, "20 AC 00 41", "80 41", true},
        {"Mac Arabic digits in visual order", 10004, 1200, 0, nullptr, 0, "B1 B2", "32 00 31 00",
         true},
        {"unknown source page", 12345, 1200, 0, nullptr, 0, "41", "", false},
        {"unknown target page", 1252, 12345, 0, nullptr, 0, "41", "", false},
        {"Arabic-Indic digit to 1256", 1200, 1256, 0, nullptr, 0, "61 06", "31", true},
        {"KOI8-R to 1251", 20866, 1251, 0, nullptr, 0, "C1 E1", "E0 C0", true},
        {"EBCDIC 37 to 1252", 37, 1252, 0, nullptr, 0, "C1 81 40 F1", "41 61 20 31", true},
        {"Shift_JIS to EUC-JP", 932, 51932, 0, nullptr, 0, "88 9F 82 A0", "B0 A1 A4 A2", true},
        {"20127 no-break space", 1200, 20127, 0, nullptr, 0, "A0 00", "20", true},
    };
    // The count comes from the array itself, so a new row needs no other change.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
// give DE00, hence 3D D8 00 DE in UTF-16LE. The last two rows fix that a pair the target page
// lacks is one failure and not two: a single 3F, or a single reference holding all four source
// bytes.
TEST(EncodingConvert, SupplementaryCharactersSurviveEveryForm)
{
    // U+1F600 and U+10FFFF beside BMP text.
    const Case cases[] = {
        {"UTF-8 4 bytes -> pair", 65001, 1200, 0, nullptr, 0, "F0 9F 98 80", "3D D8 00 DE", true},
        {"pair -> UTF-8 4 bytes", 1200, 65001, 0, nullptr, 0, "3D D8 00 DE", "F0 9F 98 80", true},
        {"pair -> UTF-32LE", 1200, 65005, 0, nullptr, 0, "3D D8 00 DE 41 00",
         "00 F6 01 00 41 00 00 00", true},
        {"UTF-8 -> UTF-32BE", 65001, 65006, 0, nullptr, 0, "F4 8F BF BF", "00 10 FF FF", true},
        {"UTF-32LE -> UTF-8", 65005, 65001, 0, nullptr, 0, "00 F6 01 00", "F0 9F 98 80", true},
        {"UTF-32BE -> UTF-16LE", 65006, 1200, 0, nullptr, 0, "00 01 F6 00", "3D D8 00 DE", true},
        {"UTF-8 -> UTF-16BE", 65001, 1201, 0, nullptr, 0, "F0 9F 98 80", "D8 3D DE 00", true},
        {"UTF-16BE -> UTF-8", 1201, 65001, 0, nullptr, 0, "D8 3D DE 00", "F0 9F 98 80", true},
        {"UTF-8 -> UTF-7", 65001, 65000, 0, nullptr, 0, "F0 9F 98 80", "'+2D3eAA-'", true},
        {"UTF-7 -> UTF-8", 65000, 65001, 0, nullptr, 0, "'+2D3eAA-'", "F0 9F 98 80", true},
        {"pair to a BMP-only page is one character", 1200, 1252, 1, "3F", 0,
         "41 00 3D D8 00 DE 42 00", "41 3F 42", false},
        {"pair as one reference", 1200, 1252, 2, nullptr, 0, "3D D8 00 DE", "'&#x3DD800DE;'",
         false},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// These rows fix how many failures a malformed sequence counts for. An overlong, surrogate or
// out-of-range form fails byte by byte: C0 80 gives two question marks, F4 90 80 80 four. A
// sequence cut off by the end of the input is one failure (41 E2 82 gives 41 3F), but the same two
// bytes before a further character are two (41 E2 82 42 gives 41 3F 3F 42). Good text after a bad
// lead is kept, even where fewer bytes remain than the lead asks for: 41 F0 41 42 loses only F0.
TEST(EncodingConvert, MalformedUnicodeInputIsReported)
{
    // Two stages (UTF-8 -> 1252): the default byte "?" is kept beside the intermediate text.
    const Case cases[] = {
        {"well formed", 65001, 1252, 1, "3F", 0, "41 C3 A9", "41 E9", true},
        {"overlong NUL", 65001, 1252, 1, "3F", 0, "C0 80", "3F 3F", false},
        {"overlong 3-byte", 65001, 1252, 1, "3F", 0, "E0 80 80", "3F 3F 3F", false},
        {"overlong 4-byte", 65001, 1252, 1, "3F", 0, "F0 80 80 80", "3F 3F 3F 3F", false},
        {"encoded surrogate", 65001, 1252, 1, "3F", 0, "ED A0 80", "3F 3F 3F", false},
        {"CESU-8 pair", 65001, 1200, 0, nullptr, 0, "ED A0 BD ED B8 80", "", false},
        {"above U+10FFFF", 65001, 1252, 1, "3F", 0, "F4 90 80 80", "3F 3F 3F 3F", false},
        {"5-byte form", 65001, 1252, 1, "3F", 0, "F8 88 80 80 80", "3F 3F 3F 3F 3F", false},
        {"cut off at the end: one sequence", 65001, 1252, 1, "3F", 0, "41 E2 82", "41 3F", false},
        {"cut off inside", 65001, 1252, 1, "3F", 0, "41 E2 82 42", "41 3F 3F 42", false},
        {"lead before good text at the end", 65001, 1252, 1, "3F", 0, "41 F0 41 42", "41 3F 41 42",
         false},
        {"lead before good text at the end, to UTF-16", 65001, 1200, 7, nullptr, 0, "E2 41",
         "E2 41 00", false},
        {"bad trail", 65001, 1252, 1, "3F", 0, "C3 28", "3F 28", false},
        {"stray trail, action 0", 65001, 1252, 0, nullptr, 0, "41 80 42", "41 42", false},
        {"action 2 per sequence", 65001, 1252, 2, nullptr, 0, "41 E2 82", "41 '&#xE282;'", false},
        {"action 7 passes the bytes", 65001, 1252, 7, nullptr, 0, "41 FF 42", "41 FF 42", false},
        {"lone high surrogate to UTF-8", 1200, 65001, 0, nullptr, 0, "00 D8 41 00", "41", false},
        {"lone low surrogate to UTF-8", 1200, 65001, 2, nullptr, 0, "00 DC", "'&#x00DC;'", false},
        {"lone surrogate to UTF-32", 1200, 65005, 1, "3F", 0, "00 D8", "3F", false},
        {"lone surrogate to UTF-16BE", 1201, 1200, 0, nullptr, 0, "D8 00 00 41", "41 00", false},
        {"lone big-endian surrogate, alternate page", 1201, 1252, 6, nullptr, 1252, "D8 00 00 41",
         "41", false},
        {"swapped pair", 1200, 65001, 0, nullptr, 0, "00 DE 3D D8", "", false},
        {"UTF-32 surrogate value", 65005, 65001, 1, "3F", 0, "00 D8 00 00 41 00 00 00", "3F 41",
         false},
        {"UTF-32 above U+10FFFF", 65006, 65001, 2, nullptr, 0, "00 11 00 00", "'&#x00110000;'",
         false},
        {"UTF-32 cut-off value", 65005, 65001, 0, nullptr, 0, "41 00 00 00 42", "41", false},
        {"odd UTF-16 to a page", 1200, 1252, 0, nullptr, 0, "41 00 42", "41", false},
        {"single byte of UTF-16", 1200, 1252, 0, nullptr, 0, "41", "", false},
        {"UTF-7 with an 8-bit byte", 65000, 65001, 0, nullptr, 0, "41 E9", "41 C3 A9", false},
    };
    // In the UTF-16 and UTF-32 rows one unit or one four-byte value is one failure, and a
    // reference lists its bytes in source order, so U+DC00 in UTF-16LE reads 00DC. Bytes left over
    // at the end, too few for a unit, make the result false. The last row shows that false need
    // not mean lost text: the byte E9 inside UTF-7 is still written as U+00E9.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// A failure in the second stage must lead back to the source. Byte 80 of 1252 becomes U+20AC,
// which Latin-1 lacks; the reference then reads &#x80; and not the UTF-16 bytes AC20, and action 7
// writes 80. References are text and are encoded for the target, so & is 50 in EBCDIC and 26 00 in
// UTF-16LE. Default bytes and passed bytes go out raw, without regard to the target's unit size:
// 41 81 to UTF-16BE gives 00 41 3F. Rows that want whole units therefore set 3F 00.
TEST(EncodingConvert, UnconvertibleCharactersUnderEachAction)
{
    // The double-byte rows fix where reading resumes. In Shift_JIS 85 41 has the form of a pair,
    // so both bytes go and 42 remains; in 81 31 the second byte cannot be a trail, so only 81
    // fails and 31 is read as "1". An EUC-JP code led by 8F takes three bytes when they have the
    // right form: 8F B0 A1 is one failure, while 8F A1 41 fails once and keeps the 41. Johab and
    // Mac Japanese give up one byte: D4 41 42 yields the default bytes, then "A" and "B".
    const Case cases[] = {
        // UTF-16 A, U+20AC, B to Latin-1 (one stage).
        {"drop", 1200, 28591, 0, nullptr, 0, "41 00 AC 20 42 00", "41 42", false},
        {"default byte", 1200, 28591, 1, "3F", 0, "41 00 AC 20 42 00", "41 3F 42", false},
        {"no default bytes set", 1200, 28591, 1, nullptr, 0, "41 00 AC 20 42 00", "41 42", false},
        {"reference", 1200, 28591, 2, nullptr, 0, "41 00 AC 20 42 00", "41 '&#xAC20;' 42", false},
        {"alternate page", 1200, 28591, 6, nullptr, 1252, "41 00 AC 20 42 00", "41 80 42", false},
        {"alternate = target", 1200, 28591, 6, nullptr, 0, "41 00 AC 20 42 00", "41 42", false},
        {"pass the unit", 1200, 28591, 7, nullptr, 0, "41 00 AC 20 42 00", "41 AC 20 42", false},
        {"unknown action drops", 1200, 28591, 4, nullptr, 0, "41 00 AC 20 42 00", "41 42", false},
        // 1252 -> Latin-1: the euro converts to UTF-16 and fails in the second stage, which
        // brings back the source byte.
        {"second stage reference", 1252, 28591, 2, nullptr, 0, "80", "'&#x80;'", false},
        {"second stage pass", 1252, 28591, 7, nullptr, 0, "41 80", "41 80", false},
        {"second stage alternate", 1252, 20127, 6, nullptr, 28591, "41 E9", "41 E9", false},
        // 1252 0x81 is undefined: the first stage fails.
        {"undefined byte dropped", 1252, 28591, 0, nullptr, 0, "81", "", false},
        {"undefined byte to UTF-16", 1252, 1200, 0, nullptr, 0, "81", "", false},
        {"first stage reference", 1252, 28591, 2, nullptr, 0, "41 81 42", "41 '&#x81;' 42", false},
        {"reference written as UTF-16 text", 1252, 1200, 2, nullptr, 0, "41 81 42",
         "41 00 '&' 00 '#' 00 'x' 00 '8' 00 '1' 00 ';' 00 42 00", false},
        {"reference in EBCDIC text", 1252, 37, 2, nullptr, 0, "81", "50 7B A7 F8 F1 5E", false},
        {"first stage pass", 1252, 28591, 7, nullptr, 0, "41 81 42", "41 81 42", false},
        {"first stage default bytes", 1252, 28591, 1, "3F", 0, "41 81 42", "41 3F 42", false},
        {"long default bytes keep the text aligned", 1252, 1201, 1, "'[missing]'", 0, "41 81 42",
         "00 41 '[missing]' 00 42", false},
        {"long default bytes, two stages", 1252, 28591, 1, "'<unconvertible>'", 0, "81 E9 81",
         "'<unconvertible>' E9 '<unconvertible>'", false},
        {"reference before a later character", 1252, 65001, 2, nullptr, 0, "81 E9",
         "'&#x81;' C3 A9", false},
        // What the action writes for the last character is not cut off.
        {"default bytes after the last unit, UTF-16BE", 1252, 1201, 1, "3F", 0, "41 81", "00 41 3F",
         false},
        // A passed byte stands whole between the units; the units after it keep their order.
        {"source byte between units, UTF-16BE", 1252, 1201, 7, nullptr, 0, "41 81 42",
         "00 41 81 00 42", false},
        {"source byte after the last unit, UTF-32", 1252, 65005, 7, nullptr, 0, "41 81",
         "41 00 00 00 81", false},
        {"lone surrogate at the end, UTF-16BE to UTF-8", 1201, 65001, 1, "3F", 0, "00 41 DB A1",
         "41 3F", false},
        // Double-byte sources.
        // An undefined code is one character of the length its form gives, under every action.
        {"Shift_JIS undefined pair, action 0", 932, 1200, 0, nullptr, 0, "85 41 42", "42 00",
         false},
        {"Shift_JIS undefined pair, action 1", 932, 1200, 1, "3F 00", 0, "85 41", "3F 00", false},
        {"Shift_JIS lead before a byte that cannot follow it", 932, 1200, 1, "3F 00", 0, "81 31",
         "3F 00 31 00", false},
        {"EUC-KR undefined pair keeps what follows, action 0", 51949, 65001, 0, nullptr, 0,
         "A2 E8 B0 A1 B0 A1", "EA B0 80 EA B0 80", false},
        {"EUC-KR undefined pair keeps what follows, action 1", 51949, 65001, 1, "3F", 0,
         "A2 E8 B0 A1 B0 A1", "3F EA B0 80 EA B0 80", false},
        {"EUC-KR undefined pair to UTF-16, action 0", 51949, 1200, 0, nullptr, 0, "C9 A1 B0 A1",
         "00 AC", false},
        {"EUC-KR byte outside the lead range stays alone", 51949, 65001, 1, "3F", 0, "85 B0 A1",
         "3F EA B0 80", false},
        {"GBK undefined pair, action 0", 936, 65001, 0, nullptr, 0, "A2 AB B0 A1", "E5 95 8A",
         false},
        {"Big5 undefined pair, action 0", 950, 65001, 0, nullptr, 0, "A3 C0 A4 40", "E4 B8 80",
         false},
        {"EUC-JP three-byte code, action 0", 51932, 65001, 0, nullptr, 0, "8F B0 A1 A4 A2 A4 A2",
         "E3 81 82 E3 81 82", false},
        {"EUC-JP three-byte code, action 1", 51932, 65001, 1, "3F", 0, "8F B0 A1 A4 A2 A4 A2",
         "3F E3 81 82 E3 81 82", false},
        {"EUC-JP three-byte code passed whole", 51932, 65001, 7, nullptr, 0, "8F B0 A1 41",
         "8F B0 A1 41", false},
        {"EUC-JP three-byte code cut short", 51932, 65001, 1, "3F", 0, "8F A1 41", "3F 41", false},
        {"EUC-JP three-byte code at the end", 51932, 65001, 1, "3F", 0, "41 8F B0", "41 3F", false},
        {"EUC-JP half-width katakana", 51932, 65001, 0, nullptr, 0, "8E B6 41", "EF BD B6 41",
         true},
        {"EUC-JP undefined half-width code", 51932, 65001, 1, "3F", 0, "8E E0 A4 A2", "3F E3 81 82",
         false},
        {"Shift_JIS lone lead at the end", 932, 1200, 0, nullptr, 0, "41 88", "41 00", false},
        {"Shift_JIS stray 0x80 keeps the next character", 932, 1200, 1, "3F 00", 0, "80 41 42",
         "3F 00 41 00 42 00", false},
        {"Shift_JIS lead before a line end keeps it", 932, 1200, 1, "3F 00", 0, "85 0A 42",
         "3F 00 0A 00 42 00", false},
        {"Shift_JIS undefined pair passed", 932, 1252, 7, nullptr, 0, "41 85 41 42", "41 85 41 42",
         false},
        // Johab and Mac Japanese take an undefined byte alone; the next byte is read again.
        {"Johab undefined lead keeps the next character", 1361, 1200, 1, "3F 00", 0, "D4 41 42",
         "3F 00 41 00 42 00", false},
        {"Mac Japanese undefined lead keeps the next character", 10001, 1200, 7, nullptr, 0,
         "EB 41", "EB 41 00", false},
        // Towards UTF-7 and UTF-32 the route's failure keeps what converted.
        {"UTF-7 keeps the rest", 1252, 65000, 0, nullptr, 0, "41 81 E9", "41 '+AOk-'", false},
        {"UTF-7 with a reference", 1252, 65000, 2, nullptr, 0, "81", "'+ACYAIw-x81+ADs-'", false},
        {"UTF-32 keeps the rest", 1252, 65005, 0, nullptr, 0, "41 81 42", "41 00 00 00 42 00 00 00",
         false},
        {"UTF-32 with a reference", 1252, 65006, 2, nullptr, 0, "81",
         "00 00 00 '&' 00 00 00 '#' 00 00 00 'x' 00 00 00 '8' 00 00 00 '1' 00 00 00 ';'", false},
    };
    // In the UTF-7 reference row, & and # are not written directly: 0026 0023 becomes ACYAIw in
    // base64, the plain x81 follows, and the semicolon, 003B, becomes ADs.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The text holds one- to four-byte UTF-8 characters and a "+-", which UTF-7 must escape because +
// opens a run and - closes one.
TEST(EncodingConvert, TextRoundTripsThroughEveryUnicodeForm)
{
    // Latin, Greek, CJK, an emoji and U+10FFFF, in UTF-8.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC "
                             "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF +-&~!";
    const int forms[] = {1200, 1201, 65000, 65005, 65006};
    for (int form : forms) {
        // One engine serves both directions, so anything the first conversion left behind in it
        // would show in the second.
        EncodingConvert c;
        Result there = run(c, 65001, form, text);
        // An ASSERT, since decoding a failed encoding would say nothing about the way back.
        ASSERT_TRUE(there.ok) << form;
        Result back = run(c, form, 65001, there.bytes);
        EXPECT_TRUE(back.ok) << form;
        EXPECT_EQ(hexSpaced(back.bytes), hexSpaced(text)) << form;
    }
}

TEST(EncodingConvert, NamesStateAndWorkers)
{
    EncodingConvert c;
    DataBuffer out;
    const u8 a = 0xE9;
    // Names are matched loosely: blanks around the name and an underscore in place of the hyphen
    // are accepted. One byte, E9, comes out as C3 A9.
    EXPECT_TRUE(c.convertCharsets("windows-1252", " UTF_8 ", &a, 1, out));
    EXPECT_EQ(hexSpaced(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize())),
              "C3 A9 ");
    out.clear();
    // An unknown name fails on the source side as on the target side, and nothing is written in
    // either case, as the size check below confirms. The next conversion relies on that empty
    // buffer when it expects a size of 1.
    EXPECT_FALSE(c.convertCharsets("no-such-charset", "utf-8", &a, 1, out));
    EXPECT_FALSE(c.convertToCharset(1252, "no-such-charset", &a, 1, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_STRNE(c.lastFailureText(), "");
    EXPECT_TRUE(c.convertToAnsi(65001, reinterpret_cast<const u8*>("\xC3\xA9"), 2, out));
    EXPECT_EQ(out.getSize(), 1u);
    EXPECT_EQ(out.getData2()[0], 0xE9);
    // The failure text belongs to the latest call: the unknown name set it, and the successful
    // conversion has emptied it.
    EXPECT_STREQ(c.lastFailureText(), "");

    // Settings persist; fields are put back after nested conversions of action 6.
    c.setErrorAction(6);
    c.setAltCodePage(1252);
    out.clear();
    // U+20AC and U+03A9, low byte first. Latin-1 has neither, so action 6 tries each in the
    // alternate page: 1252 has the euro, which makes the one byte expected, but no omega, which is
    // lost. The result is false although the euro was written.
    const u8 euroThenOmega[] = {0xAC, 0x20, 0xA9, 0x03};
    EXPECT_FALSE(c.convert(1200, 28591, euroThenOmega, 4, out));
    EXPECT_EQ(out.getSize(), 1u);
    EXPECT_EQ(c.getErrorAction(), 6);
    // The detour through the alternate page converts to 1252 on the way; the page fields must show
    // the caller's own route again afterwards.
    EXPECT_EQ(c.getFromCodePage(), 1200);
    EXPECT_EQ(c.getToCodePage(), 28591);

    const u8 many[150] = {1};
    c.setDefaultBytes(many, 150);
    // The list is cut to 100 bytes rather than refused. A count of 0 clears it, even with a valid
    // pointer.
    EXPECT_EQ(c.getDefaultByteCount(), 100);
    c.setDefaultBytes(many, 0);
    EXPECT_EQ(c.getDefaultByteCount(), 0);

    out.clear();
    EncodingConvert::appendHex(euroThenOmega, 2, out);
    // Two digits a byte, upper case, in memory order and without separators: the bytes AC 20 give
    // "AC20", not the value 20AC.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "AC20");
    EXPECT_TRUE(EncodingConvert::isSupportedCodePage(949));
    EXPECT_FALSE(EncodingConvert::isSupportedCodePage(12345));
}

TEST(EncodingConvert, LargeMixedTextConvertsInOnePiece)
{
    // Long enough to make the output grow several times, with substitutions spread through it.
    std::string in;
    // The undefined byte comes at i = 0, 97, 194 and so on, 207 times in all; the other 19793
    // turns add six bytes each, which makes 118965 bytes of input.
    for (int i = 0; i < 20000; ++i)
        in += (i % 97 == 0) ? "\x81" : "abc\xE9\x80 ";
    EncodingConvert c;
    c.setErrorAction(1);
    // Eight bytes for a single source byte, so the output outgrows the input at the substitutions
    // and room cannot be reckoned from the input size alone.
    const u8 dflt[] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    c.setDefaultBytes(dflt, 8);
    // One pass to UTF-8; two stages through UTF-16 to Latin-1, where the euro fails as well.
    Result utf8 = run(c, 1252, 65001, in);
    Result latin1 = run(c, 1252, 28591, in);
    EXPECT_FALSE(utf8.ok);
    EXPECT_FALSE(latin1.ok);
    std::string expectUtf8, expectLatin1;
    for (int i = 0; i < 20000; ++i) {
        expectUtf8 += (i % 97 == 0) ? "########" : "abc\xC3\xA9\xE2\x82\xAC ";
        // The euro has no Latin-1 code, so each ordinary group fails as well and takes 13 bytes
        // (abc, E9, eight marks, a space), against 9 in UTF-8, where the euro is C3-style encoded
        // text of three bytes.
        expectLatin1 += (i % 97 == 0) ? "########" : "abc\xE9######## ";
    }
    EXPECT_EQ(utf8.bytes, expectUtf8);
    EXPECT_EQ(latin1.bytes, expectLatin1);
}

// ISO-2022 text is seven-bit and switches sets with escapes. ESC $ B (1B 24 42) selects the kanji
// set, where 30 21 is EUC-JP's B0 A1 without the high bits and Shift_JIS's 88 9F; ESC ( B (1B 28
// 42) returns to ASCII and must stand before the 41. ISO-2022-KR names its set once in a header
// (1B 24 29 43) and then brackets the Korean codes with 0E and 0F. In the last row the euro is
// dropped and the "A" before it stays.
TEST(EncodingConvert, Iso2022PagesGoThroughTheirCarriers)
{
    EncodingConvert c;
    for (int cp : {50220, 50221, 50222, 50225})
        EXPECT_TRUE(EncodingConvert::isSupportedCodePage(cp)) << cp;
    const Case cases[] = {
        {"ISO-2022-JP to Shift_JIS", 50220, 932, 0, nullptr, 0, "1B 24 42 30 21 1B 28 42", "88 9F",
         true},
        {"ISO-2022-JP to UTF-16", 50222, 1200, 0, nullptr, 0, "1B 24 42 30 21 1B 28 42 41",
         "9C 4E 41 00", true},
        {"UTF-16 to ISO-2022-JP", 1200, 50221, 0, nullptr, 0, "9C 4E 41 00",
         "1B 24 42 30 21 1B 28 42 41", true},
        {"EUC-KR to ISO-2022-KR", 949, 50225, 0, nullptr, 0, "B0 A1", "1B 24 29 43 0E 30 21 0F",
         true},
        {"ISO-2022-KR to EUC-KR", 50225, 949, 0, nullptr, 0, "1B 24 29 43 0E 30 21 0F 41",
         "B0 A1 41", true},
        {"ISO-2022-JP target keeps what converted", 1200, 50220, 0, nullptr, 0, "41 00 AC 20", "41",
         false},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// The workers that take a table directly must write the same bytes and return the same flag as
// convert does for the same pages, failures included. The expected values come from the engine
// route and are not spelled out here.
TEST(EncodingConvert, MapWorkersAgreeWithTheEngineRoutes)
{
    // Shift_JIS with kanji, half-width kana, an undefined lead and a lone lead at the end.
    const std::string sjis = hexBytes("41 88 9F B6 85 41 82 A0 5C 7E 81");
    EncodingConvert c;
    // Action 7 writes the failing source bytes into the output, so a difference in where the two
    // paths split an undefined code becomes visible. Dropping could hide it.
    c.setErrorAction(7);
    Result viaEngine = run(c, 932, 1200, sjis);
    DataBuffer viaMap;
    c.convert(932, 932, nullptr, 0, viaMap); // sets the source page the handlers read
    EXPECT_EQ(c.multiByteToUtf16(CodePageTables::loadToUnicodeMap(932),
                                 reinterpret_cast<const u8*>(sjis.data()), u32(sjis.size()),
                                 viaMap),
              viaEngine.ok);
    EXPECT_EQ(
        hexSpaced(std::string(reinterpret_cast<const char*>(viaMap.getData2()), viaMap.getSize())),
        hexSpaced(viaEngine.bytes));

    // U+0041, U+4E9C, half-width U+FF76, U+20AC and U+0042. Page 932 has no euro, so this
    // direction meets a failure between good characters too.
    const std::string units = hexBytes("41 00 9C 4E 76 FF AC 20 42 00");
    Result encoded = run(c, 1200, 932, units);
    DataBuffer encodedByMap;
    // The worker does not set the page fields itself here; the run just above left them at 1200
    // and 932, which suits this call. Keep that order.
    EXPECT_EQ(c.utf16ToTable(CodePageTables::loadFromUnicodeMap(932),
                             reinterpret_cast<const u8*>(units.data()), u32(units.size()),
                             encodedByMap),
              encoded.ok);
    EXPECT_EQ(hexSpaced(std::string(reinterpret_cast<const char*>(encodedByMap.getData2()),
                                    encodedByMap.getSize())),
              hexSpaced(encoded.bytes));
    // A missing table is reported by the result and must not be dereferenced.
    EXPECT_FALSE(
        c.utf16ToTable(nullptr, reinterpret_cast<const u8*>(units.data()), 2, encodedByMap));

    // UTF-8 to UTF-8 through the codec pair re-encodes and applies the action.
    EncodingConvert d;
    d.setErrorAction(1);
    const u8 q = '?';
    d.setDefaultBytes(&q, 1);
    DataBuffer re;
    // convert would merely copy when source and target are the same page; codecToCodec really
    // decodes. C0 AF is an overlong form and gives two question marks, while the four bytes of the
    // emoji are written again unchanged.
    const std::string bad = hexBytes("41 C0 AF F0 9F 98 80");
    EXPECT_FALSE(d.codecToCodec(&utf8Codec(), &utf8Codec(), reinterpret_cast<const u8*>(bad.data()),
                                u32(bad.size()), re));
    EXPECT_EQ(hexSpaced(std::string(reinterpret_cast<const char*>(re.getData2()), re.getSize())),
              hexSpaced(hexBytes("41 3F 3F F0 9F 98 80")));
}

TEST(EncodingConvert, InputInsideTheOutputBuffer)
{
    DataBuffer buf;
    const std::string text = "caf\xE9 \x80 " + std::string(3000, 'x');
    buf.append(text.data(), u32(text.size()));
    EncodingConvert c;
    // The input pointer refers to the buffer that is being appended to. The 3007 input bytes
    // become 6014 bytes of UTF-16 behind them, and the text in front must survive, hence the
    // expected value of text followed by the converted bytes.
    EXPECT_TRUE(c.convert(1252, 1200, buf.getData2(), buf.getSize(), buf));
    Result expected = run(c, 1252, 1200, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.getData2()), buf.getSize()),
              text + expected.bytes);
}

// Every entry point reads input that lies inside the output's own block as it stood when the call
// began, although the output grows (and its block moves) while the input is read.
TEST(EncodingConvert, InputInsideTheOutputBlockIsReadBeforeTheBlockMoves)
{
    // Long enough that the output outgrows its block several times.
    std::string latin;
    // The bytes C0 to FB. In 1252 these have the same values as their Unicode code points, so the
    // loop below can build the UTF-16LE text by adding a zero byte to each.
    for (int i = 0; i < 5000; ++i)
        latin += char(0xC0 + i % 60);
    std::string utf16;
    for (char c : latin) {
        utf16 += c;
        utf16 += '\0';
    }
    std::string shiftJis;
    for (int i = 0; i < 3000; ++i)
        shiftJis += "\x82\xA0\x41";
    // run is a plain function pointer, which works only because the lambdas capture nothing; a new
    // route must get all it needs through its parameters. input points to the strings above, which
    // outlive the table.
    struct Route {
        const char* name;
        const std::string* input;
        bool (*run)(EncodingConvert&, const u8*, u32, DataBuffer&);
    };
    const Route routes[] = {
        {"utf16ToCodePage", &utf16,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.utf16ToCodePage(1252, d, n, o);
         }},
        {"codePageToUtf16", &latin,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.codePageToUtf16(1252, d, n, o);
         }},
        {"utf16ToTable", &utf16,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.utf16ToTable(CodePageTables::loadFromUnicodeMap(1252), d, n, o);
         }},
        {"singleByteToUtf16", &latin,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.singleByteToUtf16(CodePageTables::loadToUnicodeLookup(1252), d, n, o);
         }},
        {"multiByteToUtf16", &shiftJis,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.multiByteToUtf16(CodePageTables::loadToUnicodeMap(932), d, n, o);
         }},
        {"codecToUtf16", &latin,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             EncodingUtf8 utf8;
             return c.codecToUtf16(&utf8, d, n, o);
         }},
        {"utf16ToCodec", &utf16,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             EncodingUtf8 utf8;
             return c.utf16ToCodec(&utf8, d, n, o);
         }},
        {"convert", &shiftJis,
         [](EncodingConvert& c, const u8* d, u32 n, DataBuffer& o) {
             return c.convert(932, 1200, d, n, o);
         }},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        const std::string& in = *r.input;
        DataBuffer apart;
        EncodingConvert first;
        // The reference run, with input and output in separate blocks. Its flag is compared
        // instead of expecting true, because one route reads the 1252 text as UTF-8, and a lead
        // byte without trail bytes is malformed there.
        const bool okApart =
            r.run(first, reinterpret_cast<const u8*>(in.data()), u32(in.size()), apart);

        DataBuffer out;
        ASSERT_TRUE(out.append(in.data(), u32(in.size())));
        // Spare capacity would let the output be appended without the block moving, and the test
        // would then pass without reaching the case it is meant for.
        out.shrinkToFit();
        EncodingConvert second;
        // getData2() is taken before the call, so once out grows this pointer refers to the old
        // block. The engine has to keep the input readable by itself until it has read it all.
        const bool okInside = r.run(second, out.getData2(), u32(in.size()), out);
        EXPECT_EQ(okInside, okApart);
        // An ASSERT, because the memcmp below reads apart.getSize() bytes behind the input and
        // would run past the end of a shorter buffer.
        ASSERT_EQ(out.getSize(), in.size() + apart.getSize());
        // The input itself must still stand at the front unchanged: output is appended to what the
        // buffer holds and does not replace it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), in.size()), in);
        EXPECT_EQ(std::memcmp(out.getData2() + in.size(), apart.getData2(), apart.getSize()), 0);
    }
}
