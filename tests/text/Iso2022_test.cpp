// The ISO-2022-JP and ISO-2022-KR rewriters on their own (byte tables) and through the conversion
// engine: escape handling, half-width katakana, extension characters, the error actions for what
// the 7-bit forms cannot carry, and hostile input.
#include <varnock/text/Iso2022.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace varnock;
using varnock_test::bytesOf;
using varnock_test::hexSpaced;

namespace {

// The pointer borrows the string's storage, so the string has to outlive its use. A temporary
// passed to convert() lasts until that call returns. The length travels separately, because the
// data may hold zero bytes, as UTF-16 input does.
const u8* u8p(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

// Builds a new EncodingConvert for each call, so the settings of one case cannot leak into the
// next. The input goes in as raw bytes of page from, and out is overwritten on success and on
// failure alike, which lets callers check the partial text behind a false result.
bool convert(int from, int to, const std::string& in, std::string& out, int action = 0,
             const std::string& defaultBytes = "", int altPage = 0)
{
    EncodingConvert c;
    c.setErrorAction(action);
    c.setDefaultBytes(u8p(defaultBytes), int(defaultBytes.size()));
    c.setAltCodePage(altPage);
    DataBuffer buf;
    bool ok = c.convert(from, to, u8p(in), u32(in.size()), buf);
    out = bytesOf(buf);
    return ok;
}

// True for an empty string as well, so a caller that expects output has to compare the bytes too.
bool sevenBit(const std::string& s)
{
    // The loop variable is unsigned char because plain char may be signed; a byte such as 0x88
    // would then be negative and pass the comparison below.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

const std::string kEsc = "\x1B";
const std::string kToJis = "\x1B$B";
const std::string kToAscii = "\x1B(B";
const std::string kKrDesignator = "\x1B$)C";

// One row for the decoders, whose tests compare bytes alone; the encoder tests declare their own
// Case with the expected result. The what text labels a failure, so it should stay distinct within
// a table.
struct RewriteCase {
    const char* what;
    std::string in;
    std::string out;
};

} // namespace

// Expected bytes follow the usual JIS to Shift-JIS folding of two rows into one lead byte. Row
// 0x25 is odd: lead (0x26 >> 1) + 0x70 = 0x83, and trail 0x2C + 0x1F = 0x4B. Row 0x30 is even:
// lead 0x18 + 0x70 = 0x88, and trail 0x21 + 0x7E = 0x9F.
TEST(Iso2022, JapaneseDecoding)
{
    // FF FF stands for input that has no Shift-JIS form. An uncarried set gives one FF FF per
    // pair, while a broken pair gives one for the bad lead and reads on from the next byte: 30 7F
    // 30 21 becomes FF FF, FF FF, 88 9F. Literals are split before letters such as A and B because
    // a hex escape swallows every hex digit that follows it.
    const RewriteCase cases[] = {
        {"kanji", kToJis + "\x30\x21" + kToAscii, "\x88\x9F"},
        {"old JIS designation", "\x1B$@\x30\x21", "\x88\x9F"},
        {"four-byte JIS designation", "\x1B$(B\x30\x21", "\x88\x9F"},
        {"odd and even rows", kToJis + "\x25\x2C\x25\x74\x7E\x7E", "\x83\x4B\x83\x94\xEF\xFC"},
        {"JIS Roman is one-byte text", "\x1B(J\x5C\x7E" + kToAscii + "A",
         "\x5C\x7E"
         "A"},
        {"line end returns to one-byte", kToJis + "\x30\x21\r\n\x30\x21", "\x88\x9F\r\n\x30\x21"},
        {"ESC ( I is half-width katakana", "\x1B(I\x36\x5E" + kToAscii + "A",
         "\xB6\xDE"
         "A"},
        {"katakana set ends at line end", "\x1B(I\x31\n\x31", "\xB1\n\x31"},
        {"SO and SI shift katakana",
         "A\x0E\x31\x5F\x0F"
         "B",
         "A\xB1\xDF"
         "B"},
        {"SI returns to the two-byte set", kToJis + "\x0E\x31\x0F\x30\x21", "\xB1\x88\x9F"},
        {"katakana outside its range", "\x1B(I\x60", "\xFF\xFF"},
        {"control bytes stay in two-byte mode", kToJis + " \t\x30\x21", " \t\x88\x9F"},
        {"8-bit byte in two-byte mode", kToJis + "\x30\x80", "\xFF\xFF\xFF\xFF"},
        {"bad trail is kept for the next round", kToJis + "\x30\x7F\x30\x21",
         "\xFF\xFF\xFF\xFF\x88\x9F"},
        {"8-bit text in one-byte mode passes", "\x88\x9F", "\x88\x9F"},
        {"JIS X 0212 is not carried", "A\x1B$(D\x30\x21\x30\x22" + kToAscii + "B",
         "A\xFF\xFF\xFF\xFF"
         "B"},
        {"GB 2312 is not carried", "\x1B$A\x30\x21", "\xFF\xFF"},
        {"unknown two-byte set is not carried", "\x1B$Z\x30\x21", "\xFF\xFF"},
        {"G1 designation changes nothing", "\x1B$)C\x30\x21", "\x30\x21"},
        {"unknown one-byte set reads as one-byte", kToJis + "\x1B(Z\x30\x21", "\x30\x21"},
        {"single shift takes one byte",
         "\x1BN\x41"
         "B",
         "\xFF\xFF"
         "B"},
        {"interrupted escape drops only itself", "\x1B$\nA", "\nA"},
        {"cut-off character dropped", kToJis + "\x30\x21\x30", "\x88\x9F"},
        {"lone ESC at end", "AB\x1B", "AB"},
        {"cut-off designation", "A\x1B$", "A"},
        {"cut-off four-byte designation", "A\x1B$(", "A"},
        {"many intermediates",
         "A\x1B$$$$$$$$$$$$$("
         "B\x30\x21",
         "A\x30\x21"},
        {"empty", "", ""},
    };
    // Bytes are compared as spaced hex so that a failure shows control and 8-bit bytes readably.
    for (const RewriteCase& c : cases) {
        // A new buffer per row keeps the output of one case out of the next.
        DataBuffer out;
        Japanese().iso2022jpToShiftJis(u8p(c.in), u32(c.in.size()), out);
        EXPECT_EQ(hexSpaced(bytesOf(out)), hexSpaced(c.out)) << c.what;
    }
    // A null pointer with a non-zero length has to give empty output, not a read of five bytes.
    DataBuffer out;
    Japanese().iso2022jpToShiftJis(nullptr, 5, out);
    EXPECT_EQ(out.getSize(), 0u);
}

// Checks that the encoder opens a two-byte run with one escape, keeps it open across neighbouring
// characters, and returns to ASCII before a line end, before one-byte text and at the end of the
// text. Text that has no two-byte character gets no escape at all.
TEST(Iso2022, JapaneseEncoding)
{
    // The ok field turns false when anything is dropped, yet the remaining text is still written.
    // For 88 20 41 the lead is dropped, the space is kept because it cannot be a trail byte, and
    // the output is 20 41 with a false result. Half-width marks join the kana before them where a
    // voiced form exists: B6 DE gives the single code 25 2C, while B6 DF gives 25 2B 21 2C.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        bool ok;
    } cases[] = {
        {"kanji then ASCII",
         "\x88\x9F"
         "A",
         kToJis + "\x30\x21" + kToAscii + "A", true},
        {"ASCII alone has no escape", "A", "A", true},
        {"line end leaves two-byte mode", "\x88\x9F\r\n\x88\x9F",
         kToJis + "\x30\x21" + kToAscii + "\r\n" + kToJis + "\x30\x21" + kToAscii, true},
        {"trail bytes of both halves", "\x83\x4B\x83\x94\x88\xA0\xEA\xA4",
         kToJis + "\x25\x2C\x25\x74\x30\x22\x74\x26" + kToAscii, true},
        {"half-width ka with voicing mark", "\xB6\xDE", kToJis + "\x25\x2C" + kToAscii, true},
        {"half-width ka at the end", "\xB6", kToJis + "\x25\x2B" + kToAscii, true},
        {"half-width u with voicing mark", "\xB3\xDE", kToJis + "\x25\x74" + kToAscii, true},
        {"half-width ha with semi-voicing mark", "\xCA\xDF", kToJis + "\x25\x51" + kToAscii, true},
        {"semi-voicing mark after ka stays apart", "\xB6\xDF",
         kToJis + "\x25\x2B\x21\x2C" + kToAscii, true},
        {"half-width punctuation", "\xA1\xA2\xA3\xA4\xA5\xB0",
         kToJis + "\x21\x23\x21\x56\x21\x57\x21\x22\x21\x26\x21\x3C" + kToAscii, true},
        {"special-symbol row", "\x87\x54", kToJis + "\x2D\x35" + kToAscii, true},
        {"IBM not sign as JIS X 0208", "\xFA\x54", kToJis + "\x22\x4C" + kToAscii, true},
        {"IBM because as JIS X 0208", "\xFA\x5B", kToJis + "\x22\x68" + kToAscii, true},
        {"IBM Roman numeral as the symbol row", "\xFA\x4A", kToJis + "\x2D\x35" + kToAscii, true},
        {"NEC-selected not sign", "\xEE\xF9", kToJis + "\x22\x4C" + kToAscii, true},
        {"IBM kanji without equivalent",
         "A\xFB\xFC"
         "B",
         "AB", false},
        {"NEC-selected kanji without equivalent", "\xED\x40", "", false},
        {"IBM small numeral without equivalent", "\xFA\x40", "", false},
        {"user-defined character", "\xF0\x40", "", false},
        {"undefined single bytes", "\x80\xA0\xFD\xFE\xFF", "", false},
        {"lead with bad trail keeps the trail",
         "\x88\x20"
         "A",
         " A", false},
        {"lead with DEL trail", "\x88\x7F", "\x7F", false},
        {"lead cut off", "A\x88", "A", false},
        {"empty", "", "", true},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        bool ok = Japanese().shiftJisToIso2022jp(u8p(c.in), u32(c.in.size()), out);
        EXPECT_EQ(hexSpaced(bytesOf(out)), hexSpaced(c.out)) << c.what;
        // The result is checked apart from the bytes, since a dropped character can leave output
        // that looks complete.
        EXPECT_EQ(ok, c.ok) << c.what;
    }
}

// The first argument pair is the text after the kana, and the references work both ways: first
// goes in as the half-width byte and comes out as the Shift-JIS lead, with the trail in second.
// The return value tells the caller how many following bytes were used up, here 0 or 1.
TEST(Iso2022, HalfwidthToFullwidth)
{
    // B6 followed by DE gives 83 4B and 1, so the caller must skip the mark. B1 has no voiced
    // form, so B1 with DE gives 83 41 and 0, and the mark is left to be converted by itself. A
    // byte that is not half-width, such as 41, comes back unchanged with second at 0.
    struct Case {
        u32 kana;
        std::string next;
        u32 first, second;
        int consumed;
    } cases[] = {
        {0xB6, "\xDE", 0x83, 0x4B, 1}, {0xB6, "", 0x83, 0x4A, 0},     {0xB6, "A", 0x83, 0x4A, 0},
        {0xC4, "\xDE", 0x83, 0x68, 1}, {0xCA, "\xDE", 0x83, 0x6F, 1}, {0xCE, "\xDF", 0x83, 0x7C, 1},
        {0xC2, "\xDE", 0x83, 0x64, 1}, {0xB3, "\xDE", 0x83, 0x94, 1}, {0xB1, "\xDE", 0x83, 0x41, 0},
        {0xDE, "", 0x81, 0x4A, 0},     {0xDF, "", 0x81, 0x4B, 0},     {0xA6, "", 0x83, 0x92, 0},
        {0xDD, "\xDE", 0x83, 0x93, 0}, {0x41, "\xDE", 0x41, 0x00, 0},
    };
    for (const Case& c : cases) {
        u32 first = c.kana, second = 0;
        int n = Japanese().halfwidthToFullwidth(u8p(c.next), u32(c.next.size()), first, second);
        EXPECT_EQ(first, c.first) << std::hex << c.kana;
        EXPECT_EQ(second, c.second) << std::hex << c.kana;
        EXPECT_EQ(n, c.consumed) << std::hex << c.kana;
    }
    // Every half-width byte gives a full-width code that reads back as a character.
    for (u32 b = 0xA1; b <= 0xDF; ++b) {
        u32 first = b, second = 0;
        // A null pointer with length 0 means nothing follows, so this loop covers the uncombined
        // form of all 63 bytes from A1 to DF.
        Japanese().halfwidthToFullwidth(nullptr, 0, first, second);
        std::string code{char(first), char(second)}, unit;
        EXPECT_TRUE(convert(932, 1200, code, unit)) << std::hex << b;
    }
}

// Between SO and SI a pair becomes EUC-KR by setting the top bit of both bytes: 30 21 gives B0 A1.
// Several rows leave out the designator, so SO alone has to be enough to enter two-byte mode.
TEST(Iso2022, KoreanDecoding)
{
    // A byte outside 21 to 7E in two-byte mode costs one FF FF and does not take its neighbour
    // along. In 30 A1 7F the 30 has no valid trail, and the other two fail on their own, which
    // makes three FF FF.
    const RewriteCase cases[] = {
        {"hangul then ASCII", kKrDesignator + "\x0E\x30\x21\x0F\x41", "\xB0\xA1\x41"},
        {"one-byte until SO", kKrDesignator + "\x30\x21", "\x30\x21"},
        {"several pairs", "\x0E\x30\x21\x7D\x7E\x0F", "\xB0\xA1\xFD\xFE"},
        {"line end returns to one-byte", "\x0E\x30\x21\n\x30\x21", "\xB0\xA1\n\x30\x21"},
        {"controls in two-byte mode", "\x0E\t\x30\x21", "\t\xB0\xA1"},
        {"bytes outside the pair range", "\x0E\x30\xA1\x7F", "\xFF\xFF\xFF\xFF\xFF\xFF"},
        {"8-bit text in one-byte mode passes", "\xB0\xA1", "\xB0\xA1"},
        {"cut-off pair dropped", "\x0E\x30\x21\x30", "\xB0\xA1"},
        {"other escape sequences skipped", "\x1B(B\x1B$)A\x0E\x30\x21", "\xB0\xA1"},
        {"cut-off designator", "A\x1B$)", "A"},
        {"interrupted escape drops only itself", "\x1B$\n\x41", "\n\x41"},
        {"lone ESC at end", "A\x1B", "A"},
        {"empty", "", ""},
    };
    for (const RewriteCase& c : cases) {
        DataBuffer out;
        Korean().iso2022krToEucKr(u8p(c.in), u32(c.in.size()), out);
        EXPECT_EQ(hexSpaced(bytesOf(out)), hexSpaced(c.out)) << c.what;
    }
}

// The designator comes once at the front, even when the text is plain ASCII, and empty input gets
// none. SO and SI then bracket the hangul, with SI written before a line end so that the next line
// starts in one-byte mode.
TEST(Iso2022, KoreanEncoding)
{
    // EUC-KR carries less than page 949, and that difference is what gives false here. In 81 41 C6
    // 52 B0 A1 the first two characters are extended hangul and are dropped as whole pairs, so 41
    // and 52 do not reappear as letters. A lead followed by a space loses the lead alone.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        bool ok;
    } cases[] = {
        {"hangul", "\xB0\xA1", kKrDesignator + "\x0E\x30\x21\x0F", true},
        {"ASCII", "\x41", kKrDesignator + "\x41", true},
        {"mixed with line end", "\xB0\xA1\xB0\xA2\r\nA\xB0\xA1",
         kKrDesignator + "\x0E\x30\x21\x30\x22\x0F\r\nA\x0E\x30\x21\x0F", true},
        {"extended hangul of 949", "\x81\x41\xC6\x52\xB0\xA1", kKrDesignator + "\x0E\x30\x21\x0F",
         false},
        {"user-defined row of 949",
         "\xC9\xA1\xFE\xFE"
         "A",
         kKrDesignator + "A", false},
        {"lone 8-bit byte",
         "\x80"
         "A\xFF",
         kKrDesignator + "A", false},
        {"lead with a space after it", "\xB0 ", kKrDesignator + " ", false},
        {"lead cut off", "A\xB0", kKrDesignator + "A", false},
        {"empty", "", "", true},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        bool ok = Korean().eucKrToIso2022kr(u8p(c.in), u32(c.in.size()), out);
        EXPECT_EQ(hexSpaced(bytesOf(out)), hexSpaced(c.out)) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
    }
}

// Inserts are rewritten on their own at their place, with the mode carried across; what they
// hold that the 7-bit form cannot carry is dropped without making the result false.
TEST(Iso2022, InsertsKeepTheModeAndStandAlone)
{
    // Two equal characters of two bytes each, so offset 2 falls on the character boundary and both
    // sides of the insert encode to the same 30 21.
    const std::string kanji2 = "\x88\x9F\x88\x9F";
    // The offset counts bytes of the source text, not of the output, and one past the end is
    // placed last. In the row with DE and the insert B6 the two would form 25 2C if they were
    // joined as text; the expected 25 2B 21 2B shows that they are converted apart.
    struct Case {
        const char* what;
        bool korean;
        std::string text;
        u32 offset;
        std::string insert;
        std::string out;
    } cases[] = {
        {"two-byte insert stays in the run", false, kanji2, 2, "\x81\xAC",
         kToJis + "\x30\x21\x22\x2E\x30\x21" + kToAscii},
        {"ASCII insert leaves the run", false, kanji2, 2, "?",
         kToJis + "\x30\x21" + kToAscii + "?" + kToJis + "\x30\x21" + kToAscii},
        {"uncarried insert is dropped", false, kanji2, 2, "\xFF\x80",
         kToJis + "\x30\x21\x30\x21" + kToAscii},
        {"insert never combines with the text", false, "\xDE", 0, "\xB6",
         kToJis + "\x25\x2B\x21\x2B" + kToAscii},
        {"insert alone", false, "", 0, "\xB6", kToJis + "\x25\x2B" + kToAscii},
        {"insert past the end goes last", false, "A", 9, "?", "A?"},
        {"Korean insert inside SO", true, "\xB0\xA1\xB0\xA1", 2, "\xA1\xDA",
         kKrDesignator + "\x0E\x30\x21\x21\x5A\x30\x21\x0F"},
        {"Korean ASCII insert", true, "\xB0\xA1", 2, "?", kKrDesignator + "\x0E\x30\x21\x0F?"},
        {"Korean insert alone", true, "", 0, "?", kKrDesignator + "?"},
    };
    for (const Case& c : cases) {
        // The insert is handed over as a pointer into c.insert with its length, which stays valid
        // because the row outlives the call.
        const Iso2022Insert ins{c.offset, u8p(c.insert), u32(c.insert.size())};
        DataBuffer out;
        bool ok = c.korean ? Korean().eucKrToIso2022kr(u8p(c.text), u32(c.text.size()), out,
                                                       nullptr, &ins, 1)
                           : Japanese().shiftJisToIso2022jp(u8p(c.text), u32(c.text.size()), out,
                                                            nullptr, &ins, 1);
        EXPECT_EQ(hexSpaced(bytesOf(out)), hexSpaced(c.out)) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

// Characters the 7-bit forms cannot carry get the converter's error action; the result is false.
TEST(Iso2022, ErrorActionsForUncarriedCharacters)
{
    const std::string taka = "\xE9\xAB\x99"; // IBM extension kanji, no JIS X 0208 code
    const std::string gakk = "\xEA\xB0\x82"; // extended hangul, no KS C 5601 code
    const std::string notSign = "\xC2\xAC";  // JIS X 0208 through the IBM code as well
    // A substitute is written as text of the target form. The question mark therefore follows the
    // Korean designator, while an action that leaves nothing to write gives empty output without a
    // designator. The hex reference spells the source bytes, E9 AB 99 in UTF-8, not the code
    // point.
    struct Case {
        const char* what;
        int to;
        std::string in;
        int action;
        std::string out;
    } cases[] = {
        {"drop", 50220, "A" + taka + "B", EncodingConvert::kActionDrop, "AB"},
        {"default bytes", 50221, "A" + taka, EncodingConvert::kActionDefaultBytes, "A?"},
        {"hex reference of the source bytes", 50222, taka, EncodingConvert::kActionHexEntity,
         "&#xE9AB99;"},
        {"raw bytes cannot be carried", 50220, taka, EncodingConvert::kActionPassBytes, ""},
        {"alternate page", 50220, taka, EncodingConvert::kActionAltCodePage, ""},
        {"hangul drop", 50225, gakk + "A", EncodingConvert::kActionDrop, kKrDesignator + "A"},
        {"hangul default bytes", 50225, gakk, EncodingConvert::kActionDefaultBytes,
         kKrDesignator + "?"},
        {"hangul raw bytes", 50225, gakk, EncodingConvert::kActionPassBytes, ""},
        {"user-defined character", 50225, "\xEE\x80\x80", EncodingConvert::kActionDefaultBytes,
         kKrDesignator + "?"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Writing a substitute does not turn the result true; the caller still learns that a
        // character was lost.
        EXPECT_FALSE(convert(65001, c.to, c.in, out, c.action, "?")) << c.what;
        EXPECT_EQ(hexSpaced(out), hexSpaced(c.out)) << c.what;
    }
    std::string out;
    // The counterpart to the table above: a character with a JIS X 0208 code must succeed. Both
    // the Unicode source and the raw code FA 54 have to arrive at 22 4C.
    EXPECT_TRUE(convert(65001, 50220, notSign, out));
    EXPECT_EQ(hexSpaced(out), hexSpaced(kToJis + "\x22\x4C" + kToAscii));
    // Raw IBM codes of a Shift-JIS source become their JIS X 0208 form too.
    EXPECT_TRUE(convert(932, 50220, "\xFA\x54", out));
    EXPECT_EQ(hexSpaced(out), hexSpaced(kToJis + "\x22\x4C" + kToAscii));
}

TEST(Iso2022, RoundTripsThroughTheEngine)
{
    // The page loop below expects the same text back from all three Japanese pages. The last entry
    // is the exception and is found by its index 4, so a new entry has to go before it together
    // with a change of that index.
    const std::string jp[] = {
        "plain ASCII ~ \\ | {}",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
        "\xE3\x83\x88", // 日本語のテキスト
        "ABC \xE6\xBC\xA2\xE5\xAD\x97\r\n\xE3\x81\x8B\xE3\x81\xAA\r\nxyz", // ABC 漢字 / かな
        "\xE2\x85\xA0\xE2\x91\xA0\xE3\x88\xB1",                            // Ⅰ①㈱ (symbol row)
        "\xEF\xBD\xB6\xEF\xBE\x9E", // ｶﾞ: read back full-width
    };
    for (const std::string& t : jp) {
        for (int page : {50220, 50221, 50222}) {
            std::string enc, dec;
            EXPECT_TRUE(convert(65001, page, t, enc)) << t;
            // Needed next to the round trip, because the decoder passes 8-bit bytes through in
            // one-byte mode; Shift-JIS bytes leaked by the encoder could read back correctly and
            // go unnoticed.
            EXPECT_TRUE(sevenBit(enc)) << t;
            EXPECT_TRUE(convert(page, 65001, enc, dec)) << t;
            // Encoding merges the half-width kana and its mark into 25 2C, which has no memory of
            // the half-width form, so decoding gives one full-width character.
            if (t == jp[4])
                EXPECT_EQ(dec, "\xE3\x82\xAC"); // ガ
            else
                EXPECT_EQ(dec, t);
        }
    }
    const std::string kr[] = {
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 text\r\n\xEB\x91\x98\xEC\xA7\xB8", // 한국어 text 둘째
        "\xE6\xBC\xA2\xE5\xAD\x97 \xED\x95\x9C\xEC\x9E\x90",                     // 漢字 한자
    };
    for (const std::string& t : kr) {
        std::string enc, dec;
        EXPECT_TRUE(convert(65001, 50225, t, enc)) << t;
        EXPECT_TRUE(sevenBit(enc)) << t;
        EXPECT_TRUE(convert(50225, 65001, enc, dec)) << t;
        EXPECT_EQ(dec, t);
    }
    // Half-width katakana in ISO-2022-JP input stay half-width.
    std::string dec;
    // The merge belongs to the encoder. Decoding turns 36 5E into the two Shift-JIS bytes B6 DE,
    // which map to two half-width characters.
    EXPECT_TRUE(convert(50220, 65001, "\x1B(I\x36\x5E" + kToAscii, dec));
    EXPECT_EQ(dec, "\xEF\xBD\xB6\xEF\xBE\x9E");
}

// The public entry points, by charset name and by page: ESC ( I reads as half-width katakana,
// ISO-2022-KR goes through EUC-KR (a character only 949 has meets the error action in the first
// stage), and what an error action writes never merges with the carrier text around it.
TEST(Iso2022, PublicEntryPoints)
{
    const std::string gakk = "\xEA\xB0\x82"; // extended hangul: 949 only
    // A row picks one of the four entry points by which names are null, and a page beside a given
    // name is just a filler 0. Inputs with zero bytes use the string constructor that takes a
    // length, since a plain literal would be cut at the first zero.
    struct Case {
        const char* what;
        const char* fromName; // null: fromPage
        int fromPage;
        const char* toName; // null: toPage
        int toPage;
        // By the outcomes in these tests, 0 drops the character, 1 writes the default bytes, 2
        // writes a hex reference, 6 uses the alternate page and 7 passes the source bytes. Under 6
        // and 7, 8-bit results must vanish instead of being read as Shift-JIS: E9 from page 1252
        // followed by the letter A would otherwise form the character E9 41. Page 65000 yields
        // ASCII, so its +AOk- survives.
        int action;
        // These bytes are read as text of the carrier page, Shift-JIS or EUC-KR: 81 AC comes out
        // as 22 2E inside the two-byte run. They stay apart from their surroundings, so B6 before
        // a voicing mark does not become 25 2C.
        std::string defaults;
        int alt;
        std::string in;
        std::string out;
        bool ok;
    } cases[] = {
        {"ESC ( I by name", "iso-2022-jp", 0, "utf-8", 0, 0, "", 0,
         "\x1B(I\x36\x5E" + kToAscii + "A",
         "\xEF\xBD\xB6\xEF\xBE\x9E"
         "A",
         true},
        {"ESC ( I by the other name", "csISO2022JP", 0, nullptr, 65001, 0, "", 0,
         "\x1B(I\x31" + kToAscii, "\xEF\xBD\xB1", true},
        {"ESC ( I by page", nullptr, 50222, nullptr, 1200, 0, "", 0, "\x1B(I\x5F", "\x9F\xFF",
         true},
        {"IBM kanji with an equivalent", "shift_jis", 0, "iso-2022-jp", 0, 0, "", 0, "\xFA\x54",
         kToJis + "\x22\x4C" + kToAscii, true},
        {"IBM kanji never leaves as raw bytes", "shift_jis", 0, "csISO2022JP", 0, 7, "", 0,
         "A\xFB\xFC"
         "B",
         "AB", false},
        {"IBM kanji reference", nullptr, 65001, "iso-2022-jp", 0, 2, "", 0, "\xE9\xAB\x99",
         "&#xE9AB99;", false},
        {"code 932 does not define", nullptr, 932, nullptr, 50220, 2, "", 0, "A\x85\x40\x81\xAD",
         "A&#x8540;&#x81AD;", false},
        {"949-only hangul meets the action", "utf-8", 0, "iso-2022-kr", 0, 2, "", 0, "A" + gakk,
         kKrDesignator + "A&#xEAB082;", false},
        {"949 source", "ks_c_5601-1987", 0, "iso-2022-kr", 0, 2, "", 0, "\x81\x41\xB0\xA1",
         kKrDesignator + "&#x8141;\x0E\x30\x21\x0F", false},
        {"949-only hangul, raw bytes", nullptr, 65001, nullptr, 50225, 7, "", 0, "A" + gakk + "B",
         kKrDesignator + "AB", false},
        {"private-use character", nullptr, 1200, "iso-2022-kr", 0, 1, "?", 0,
         std::string("\0\xE0", 2), kKrDesignator + "?", false},
        {"KR default bytes as EUC-KR text", nullptr, 65001, nullptr, 50225, 1, "\xA1\xDA", 0, gakk,
         kKrDesignator + "\x0E\x21\x5A\x0F", false},
        {"user-defined row read", "iso-2022-kr", 0, "utf-8", 0, 1, "?", 0,
         kKrDesignator + "\x0E\x49\x21\x30\x21\x0F", "?\xEA\xB0\x80", false},
        {"stray 8-bit hangul read leniently", nullptr, 50225, nullptr, 65001, 0, "", 0, "\x81\x41",
         gakk, true},
        // Decoded straight to the carrier page, the text is still judged by its table.
        {"uncarried set to Shift-JIS", nullptr, 50220, "shift_jis", 0, 1, "?", 0,
         "A\x1B$A\x30\x21" + kToAscii + "B", "A?B", false},
        {"undefined JIS code to Shift-JIS", "iso-2022-jp", 0, nullptr, 932, 2, "", 0,
         kToJis + "\x29\x21\x30\x21" + kToAscii, "&#x8540;\x88\x9F", false},
        {"good text to Shift-JIS as it stands", nullptr, 50221, nullptr, 932, 0, "", 0,
         kToJis + "\x79\x21\x30\x21" + kToAscii, "\xED\x40\x88\x9F", true},
        {"user-defined row to 949", "iso-2022-kr", 0, "ks_c_5601-1987", 0, 1, "?", 0,
         "\x0E\x49\x21\x30\x21\x0F", "?\xB0\xA1", false},
        // Substitutions are not carrier text.
        {"passed bytes of a UTF-8 character", nullptr, 65001, "iso-2022-jp", 0, 7, "", 0,
         "A\xC3\xA9"
         "B",
         "AB", false},
        {"passed bytes of a UTF-16 unit", nullptr, 1200, nullptr, 50220, 7, "", 0,
         std::string("A\0\xE9\0B\0", 6), "AB", false},
        {"alternate page that is not the carrier", nullptr, 65001, nullptr, 50220, 6, "", 936,
         "\xE4\xB8\x82", "", false},
        {"alternate page byte before a letter", nullptr, 65001, nullptr, 50221, 6, "", 1252,
         "\xC3\xA9"
         "A",
         "A", false},
        {"7-bit alternate page", nullptr, 65001, nullptr, 50220, 6, "", 65000,
         "\xC3\xA9"
         "A",
         "+AOk-A", false},
        {"JP default bytes as Shift-JIS text", nullptr, 65001, nullptr, 50220, 1, "\x81\xAC", 0,
         "\xE6\x97\xA5\xC3\xA9\xE6\x97\xA5", kToJis + "\x46\x7C\x22\x2E\x46\x7C" + kToAscii, false},
        {"default bytes never combine", nullptr, 65001, nullptr, 50220, 1, "\xB6", 0,
         "\xC3\xA9\xEF\xBE\x9E", kToJis + "\x25\x2B\x21\x2B" + kToAscii, false},
    };
    for (const Case& c : cases) {
        EncodingConvert conv;
        conv.setErrorAction(c.action);
        conv.setDefaultBytes(u8p(c.defaults), int(c.defaults.size()));
        conv.setAltCodePage(c.alt);
        DataBuffer buf;
        const u8* in = u8p(c.in);
        const u32 n = u32(c.in.size());
        bool ok;
        // Both names have to be tested first, because the two branches after it look at a single
        // name and would pass a filler page for the other side.
        if (c.fromName && c.toName)
            ok = conv.convertCharsets(c.fromName, c.toName, in, n, buf);
        else if (c.fromName)
            ok = conv.convertFromCharset(c.fromName, c.toPage, in, n, buf);
        else if (c.toName)
            ok = conv.convertToCharset(c.fromPage, c.toName, in, n, buf);
        else
            ok = conv.convert(c.fromPage, c.toPage, in, n, buf);
        EXPECT_EQ(hexSpaced(bytesOf(buf)), hexSpaced(c.out)) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
    }
}

// Every IBM extension code of 932, by page and by name and under every error action, leaves the
// encoder as 7-bit text that reads back as the same character, or is reported.
TEST(Iso2022, IbmExtensionKanjiStaySevenBit)
{
    const int actions[] = {0, 1, 2, 6, 7};
    // These counts show that both outcomes really occur. Without them the test would also pass if
    // all codes were skipped or all were refused.
    int carried = 0, refused = 0;
    for (u32 lead : {0xEDu, 0xEEu, 0xFAu, 0xFBu, 0xFCu}) {
        for (u32 trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const std::string code{char(lead), char(trail)};
            std::string unit, enc, back;
            // Unassigned codes are skipped; for the others, unit holds the character as two bytes
            // of UTF-16, which is the length passed further down.
            if (!convert(932, 1200, code, unit)) continue; // not a character of 932
            for (int action : actions) {
                EncodingConvert conv;
                conv.setErrorAction(action);
                // The default bytes are the tested code itself. For a code without an equivalent,
                // action 1 then tries to replace it with something equally impossible to carry,
                // and the output must still be 7-bit.
                conv.setDefaultBytes(u8p(code), 2);
                DataBuffer byName, fromUnicode;
                // The same character takes two routes, from Shift-JIS by name and from UTF-16 by
                // page. Both have to give the same bytes, apart from the hex reference, which
                // spells the source.
                bool ok = conv.convertCharsets("shift_jis", "iso-2022-jp", u8p(code), 2, byName);
                conv.convert(1200, 50221, u8p(unit), 2, fromUnicode);
                enc = bytesOf(byName);
                ASSERT_TRUE(sevenBit(enc)) << std::hex << lead << trail << " " << action;
                ASSERT_TRUE(sevenBit(bytesOf(fromUnicode))) << std::hex << lead << trail;
                // (A reference shows the bytes of the source form, which differ.)
                if (action != 2) {
                    EXPECT_EQ(hexSpaced(bytesOf(fromUnicode)), hexSpaced(enc))
                        << std::hex << lead << trail;
                }
                // Reading back makes sense under action 0 alone, where a refused character leaves
                // empty output. Other actions may write a substitute that is not the character.
                if (action != 0) continue;
                if (ok) {
                    EXPECT_TRUE(convert(50220, 1200, enc, back));
                    // The comparison uses the Unicode form and not the source code, because
                    // several codes of 932 name one character: FA 54 and EE F9 both encode to 22
                    // 4C.
                    EXPECT_EQ(hexSpaced(back), hexSpaced(unit)) << std::hex << lead << trail;
                    ++carried;
                } else {
                    EXPECT_EQ(enc, "") << std::hex << lead << trail;
                    ++refused;
                }
            }
        }
    }
    EXPECT_GT(carried, 0);
    EXPECT_GT(refused, 0);
}

// ISO-2022-KR output decodes to what EUC-KR output of the same text decodes to, whatever the
// action: the error action is the one EUC-KR gets.
TEST(Iso2022, KoreanErrorActionsAreThoseOfEucKr)
{
    const std::string text = "A\xEA\xB0\x82\xED\x95\x9C\xEE\x80\x80\xC3\xA9"
                             "B\xE4\xB8\x82\r\n"; // A 갂 한 U+E000 é B 丂
    // Runs the same text through both targets. The alternate page 1252 has a byte for é, so action
    // 6 has something to write for it, and that byte is 8-bit.
    for (int action : {0, 1, 2, 6, 7}) {
        std::string kr, euc, fromKr, fromEuc;
        EXPECT_FALSE(convert(65001, 50225, text, kr, action, "?", 1252));
        EXPECT_FALSE(convert(65001, 51949, text, euc, action, "?", 1252));
        EXPECT_TRUE(sevenBit(kr)) << action;
        // The results of the two decodes are left unchecked, since the point is to compare the
        // texts; EUC-KR output may hold raw bytes that do not decode.
        convert(50225, 65001, kr, fromKr);
        convert(51949, 65001, euc, fromEuc);
        if (action == 7 || action == 6) {
            // Raw bytes (the character's own, or 1252's) cannot travel in the 7-bit form.
            EXPECT_EQ(fromKr, "A\xED\x95\x9C"
                              "B\r\n")
                << action;
        } else {
            EXPECT_EQ(fromKr, fromEuc) << action;
        }
    }
}

// Whatever the text and the error action, the 7-bit targets write only bytes below 0x80, and
// hostile 7-bit input decodes without reading past its end.
TEST(Iso2022, OutputStaysSevenBitAndHostileInputIsSafe)
{
    // A fixed seed gives the same sequence on each run and platform, so a failure can be repeated.
    // Adding or removing a draw changes all the data after it.
    std::mt19937 rng(2022);
    // The default bytes mix an incomplete lead, a byte that begins no character and a plain
    // question mark, so a substitute that is itself partly broken is covered too.
    const struct {
        int action;
        const char* defaults;
        int alt;
    } actions[] = {{0, "", 0},    {1, "\xA4\xFF?", 0}, {2, "", 0},
                   {6, "", 1252}, {6, "", 0},          {7, "", 0}};
    for (int round = 0; round < 300; ++round) {
        // Random UTF-16 units from ASCII, kana, CJK, hangul, symbols and the private area.
        std::string units;
        // Both ends of a range are included. The ranges stay clear of the surrogates D800 to DFFF,
        // so each unit is a whole character. The modulus 8 below is the number of ranges and has
        // to change with the table.
        const u32 ranges[][2] = {{0x20, 0x7E},     {0x3040, 0x30FF}, {0x4E00, 0x9FFF},
                                 {0xAC00, 0xD7A3}, {0x2100, 0x22FF}, {0xE000, 0xE0FF},
                                 {0xFF61, 0xFF9F}, {0x0A, 0x0D}};
        for (int k = 0; k < 12; ++k) {
            const auto& r = ranges[rng() % 8];
            // For the first range this is 0x20 plus a remainder of at most 0x5E, which reaches
            // 0x7E and goes no further.
            u32 u = r[0] + rng() % (r[1] - r[0] + 1);
            // Low byte first, the order page 1200 reads.
            units.push_back(char(u & 0xFF));
            units.push_back(char(u >> 8));
        }
        for (const auto& a : actions) {
            for (int page : {50220, 50225}) {
                std::string out;
                // The result is ignored because random text may or may not be carried in full;
                // what has to hold for any text is the check that follows.
                convert(1200, page, units, out, a.action, a.defaults, a.alt);
                ASSERT_TRUE(sevenBit(out))
                    << page << " action " << a.action << ": " << hexSpaced(out);
            }
        }
        // Random 7-bit bytes rich in ESC, SO, SI and designation characters, cut anywhere.
        std::string hostile;
        // ESC is listed twice to be drawn more often. The index below uses the array size minus
        // one, which leaves out the terminating zero.
        const char alphabet[] = "\x1B\x1B\x0E\x0F$()BJI@CDA\r\n!0~\x7F\x80\xFF";
        for (int k = 0; k < 40; ++k)
            hostile.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        for (int page : {50220, 50225}) {
            // Cuts at 0, 7 and so on up to 35 end the input inside escapes and pairs at many
            // different places.
            for (size_t cut = 0; cut <= hostile.size(); cut += 7) {
                std::string part = hostile.substr(0, cut), out;
                convert(page, 65001, part, out, 1, "?");
                // Three is the largest growth per input byte: a single katakana byte such as 31
                // becomes EF BD B1, while a two-byte pair gives at most three bytes from two. For
                // the empty cut the limit is 0, so nothing may be written.
                EXPECT_LE(out.size(), part.size() * 3) << page;
            }
        }
    }
}
