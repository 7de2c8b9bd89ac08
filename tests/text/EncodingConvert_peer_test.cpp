// The engine beside glibc iconv and Python's codecs: sample texts in the common pages, the
// Unicode forms with supplementary characters, the validity of random UTF-8, and UTF-7.
#include <varnock/text/EncodingConvert.h>

#include "support/HexText.h"
#include "support/IconvPeer.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/Utf7.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Runs one conversion on a fresh engine and a fresh buffer, so no error action, default bytes or
// earlier output carry over between calls. out is overwritten on failure too; it then holds
// whatever the engine still wrote, so the returned flag is the only sign that something did not
// convert.
bool convert(int from, int to, const std::string& in, std::string& out)
{
    EncodingConvert c;
    DataBuffer buf;
    bool ok = c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), buf);
    // The explicit size matters: UTF-16 and UTF-32 output is full of zero bytes, and an assignment
    // from a C string would end at the first one.
    out.assign(reinterpret_cast<const char*>(buf.getData2()), buf.getSize());
    return ok;
}

// Index of the first difference, for readable failures.
size_t firstDifference(const std::string& a, const std::string& b)
{
    // The scan ends at the shorter string, so a prefix counts as different from its own end on:
    // "abc" against "abcd" gives 3. Equal strings give their common size.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// A macro rather than a function, so that a failure carries the line of the calling test. The
// do/while wrapper makes it one statement that takes a semicolon. ours and theirs are evaluated
// several times, so pass plain variables; what is pasted into the stream without parentheses, so
// an expression that binds looser than <<, such as ?:, needs its own.
#define EXPECT_SAME_BYTES(ours, theirs, what)                                                      \
    do {                                                                                           \
        size_t at_ = firstDifference(ours, theirs);                                                \
        EXPECT_TRUE(ours == theirs)                                                                \
            << what << ": first difference at " << at_ << ": ours "                                \
            << hexSpaced(ours.substr(std::min(at_, ours.size())), 12) << "/ peer "                 \
            << hexSpaced(theirs.substr(std::min(at_, theirs.size())), 12);                         \
    } while (0)

} // namespace

// The engine and iconv decode the same bytes to UTF-8 and must agree; then the engine encodes the
// peer's text and must give the first bytes back. That second step needs a page whose defined
// bytes map to different characters, because of two bytes with one meaning only one could come
// back.
TEST(EncodingConvertPeer, SingleBytePagesLikeIconv)
{
    // An ASSERT, because without the peer there is nothing to compare with and the rest of the
    // body would only add misleading failures.
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    struct Page {
        int cp;
        const char* iconvName;
    } pages[] = {{1252, "CP1252"},      {20866, "KOI8-R"}, {37, "IBM037"}, {500, "IBM500"},
                 {28592, "ISO-8859-2"}, {1251, "CP1251"},  {437, "IBM437"}};
    for (const Page& p : pages) {
        // Every byte the page defines, as a text with line breaks.
        std::string bytes;
        // The engine's own table decides which bytes go into the text: each one is tried alone and
        // kept if it converts. A byte the engine rejects is therefore not compared at all. NUL is
        // left out by starting at 1.
        for (int b = 1; b < 256; ++b) {
            std::string unit;
            if (convert(p.cp, 1200, std::string(1, char(b)), unit)) bytes.push_back(char(b));
        }
        // Of the 255 bytes tried, more than 150 must have been accepted. Without this floor an
        // engine that rejected nearly everything would pass on an almost empty text.
        ASSERT_GT(bytes.size(), 150u) << p.cp;
        std::string ours, theirs, back, theirsBack;
        EXPECT_TRUE(convert(p.cp, 65001, bytes, ours)) << p.cp;
        ASSERT_TRUE(iconvPeer(dir, p.iconvName, "UTF-8", bytes, theirs)) << p.cp;
        EXPECT_SAME_BYTES(ours, theirs, p.cp);
        // The way back starts from the peer's UTF-8 and not from ours, so an error made alike in
        // both directions of the engine cannot cancel itself out.
        EXPECT_TRUE(convert(65001, p.cp, theirs, back)) << p.cp;
        EXPECT_SAME_BYTES(back, bytes, p.cp);
    }
}

// Here the text starts as UTF-8: iconv and the engine encode it and the bytes are compared, then
// the engine decodes the peer's bytes. Pages 936 and 950 appear twice, against two peer charsets
// each, so the texts of those rows may hold only characters that both charsets encode alike. The
// GBK row, for instance, leaves out the euro sign that the CP936 row has.
TEST(EncodingConvertPeer, DoubleBytePagesLikeIconv)
{
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    // The backslash and the tilde are here on purpose to be kept as ASCII: JIS X 0201, on which
    // the Japanese pages build, has a yen sign and an overline at those two codes.
    const std::string common = "ASCII line 0123 ~ \\ |\r\n";
    struct Page {
        int cp;
        const char* iconvName;
        std::string text;
    } pages[] = {
        {932, "CP932",
         common +
             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80"
             "\x82\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xB2\xE3\x82\x89\xE3"
             "\x81\x8C\xE3\x81\xAA \xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 \xEF\xBC\xA1"
             "\xEF\xBC\xA2 \xE2\x91\xA0\xE2\x85\xA0 \xE9\xAB\x99 \xE2\x88\x9A"},
        {936, "CP936",
         common + "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xEF\xBC\x8C\xE7\xAE\x80\xE4\xBD"
                  "\x93\xE5\xAD\x97\xE3\x80\x82 \xE2\x82\xAC \xE9\xBE\x98 \xE4\xB9\x82"},
        {950, "CP950",
         common + "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6\xEF\xBC\x8C\xE7\xB9\x81\xE9\xAB"
                  "\x94\xE5\xAD\x97\xE3\x80\x82 \xE2\x82\xAC \xE9\xBE\x98"},
        {949, "CP949",
         common + "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8\xEC"
                  "\x9E\x85\xEB\x8B\x88\xEB\x8B\xA4. \xE6\xBC\xA2\xE5\xAD\x97 \xEB\x98\xA0"},
        {51949, "EUC-KR",
         common + "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8C\xEC\x8A\xA4\xED\x8A\xB8"},
        {51932, "EUC-JP", common + "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xAB"},
        {936, "GBK",
         common + "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xEF\xBC\x8C\xE7\xAE\x80"},
        {950, "BIG5",
         common + "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6\xEF\xBC\x8C\xE7\xB9\x81"},
    };
    for (const Page& p : pages) {
        std::string theirs, ours, back;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", p.iconvName, p.text, theirs)) << p.cp;
        EXPECT_TRUE(convert(65001, p.cp, p.text, ours)) << p.cp;
        EXPECT_SAME_BYTES(ours, theirs, p.cp);
        EXPECT_TRUE(convert(p.cp, 65001, theirs, back)) << p.cp;
        EXPECT_SAME_BYTES(back, p.text, p.cp);
    }
}

// Neither side of these routes is a Unicode form. iconv makes the source bytes from the UTF-8
// text, so the input does not depend on the engine; then both convert page to page. A new row
// needs characters that both pages hold, since the engine returns false for one the target lacks
// and the test expects true.
TEST(EncodingConvertPeer, PageToPageLikeIconv)
{
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    struct Route {
        int from, to;
        const char *iconvFrom, *iconvTo;
        std::string utf8;
    } routes[] = {
        {20866, 1251, "KOI8-R", "CP1251",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, world"},
        {1252, 37, "CP1252", "IBM037", "Caf\xC3\xA9 cr\xC3\xA8me [1] {2} | \xC2\xAC!"},
        {37, 1252, "IBM037", "CP1252",
         "Stra\xC3\x9F"
         "e 12, \xC3\x85rhus"},
        {932, 51932, "CP932", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ABC \xEF\xBD\xB6"},
        {949, 1361, "CP949", "JOHAB", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 text"},
        {936, 950, "CP936", "CP950", "\xE4\xB8\xAD\xE6\x96\x87 \xE5\xAD\x97"},
    };
    for (const Route& r : routes) {
        std::string source, theirs, ours;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", r.iconvFrom, r.utf8, source)) << r.from;
        ASSERT_TRUE(iconvPeer(dir, r.iconvFrom, r.iconvTo, source, theirs)) << r.from;
        EXPECT_TRUE(convert(r.from, r.to, source, ours)) << r.from << " -> " << r.to;
        EXPECT_SAME_BYTES(ours, theirs, r.from);
    }
}

// One long text goes through each Unicode form in both directions: the engine's encoding is held
// against iconv's, and the engine must read iconv's encoding back to the same text.
TEST(EncodingConvertPeer, UnicodeFormsLikeIconv)
{
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    // The literal is split before the "e" because a hex escape takes all hex digits that follow
    // it: "\x9Fe" would be one oversized value. The text ends with U+FFFD and U+FEFF; the latter
    // stands well inside the finished text, where it is a character to be kept and not a
    // byte-order mark to be dropped.
    std::string text = "plain ASCII, Gr\xC3\xBC\xC3\x9F"
                       "e, \xCE\xB1\xCE\xB2, "
                       "\xE6\x97\xA5\xE6\x9C\xAC, \xEF\xBF\xBD\xEF\xBB\xBF";
    // Every plane: one character of each 4096 code points outside the surrogates.
    for (u32 cp = 0x80; cp <= 0x10FFFF; cp += 4093) {
        // A surrogate has no UTF-8 form, so the ASSERT below would fail on one. With the present
        // start and step none comes up (0xD059 is followed by 0xE056), but another step could land
        // there. The step of 4093 also moves the low bits each time: 0x80, 0x107D, 0x207A.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string one;
        std::string units;
        // The code point as one UTF-32LE value, low byte first: 0x107D becomes 7D 10 00 00. The
        // fourth byte is zero because the loop ends at 0x10FFFF, which needs 21 bits.
        u8 le[4] = {u8(cp), u8(cp >> 8), u8(cp >> 16), 0};
        ASSERT_TRUE(convert(65005, 65001, std::string(reinterpret_cast<char*>(le), 4), one));
        text += one;
    }
    // The steps end at 0x10FD50, so the last code point, U+10FFFF, is added by hand.
    text += "\xF4\x8F\xBF\xBF";
    struct Form {
        int cp;
        const char* iconvName;
    } forms[] = {{1200, "UTF-16LE"},
                 {1201, "UTF-16BE"},
                 {65005, "UTF-32LE"},
                 {65006, "UTF-32BE"},
                 {65000, "UTF-7"}};
    for (const Form& f : forms) {
        std::string theirs, ours, back, fromTheirs;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", f.iconvName, text, theirs)) << f.cp;
        EXPECT_TRUE(convert(65001, f.cp, text, ours)) << f.cp;
        if (f.cp != 65000) {
            EXPECT_SAME_BYTES(ours, theirs, f.cp);
        } else {
            // UTF-7 leaves the closing of a run open to the encoder; compare by meaning.
            std::string peerReads;
            // iconv reads our UTF-7 and must find the original text in it, whichever way the
            // engine opened and closed its runs.
            ASSERT_TRUE(iconvPeer(dir, "UTF-7", "UTF-8", ours, peerReads));
            EXPECT_SAME_BYTES(peerReads, text, f.cp);
        }
        // This direction holds for UTF-7 as well: however the peer chose to write it, its meaning
        // is fixed.
        EXPECT_TRUE(convert(f.cp, 65001, theirs, fromTheirs)) << f.cp;
        EXPECT_SAME_BYTES(fromTheirs, text, f.cp);
    }
}

// For each sample the two must agree on whether it is well formed and, if it is, on the UTF-16
// units. For a malformed sample only the verdict is compared, because Python's strict decoder
// yields no text to hold against the engine's partial output.
TEST(EncodingConvertPeer, RandomUtf8ValidityLikePython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    // Deterministic short strings biased towards lead and trail bytes.
    u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods (the lowest one just
        // alternates), so the higher bits are used. The fixed seed gives the same samples in each
        // run, which makes a failure repeatable.
        return (seed >> 16) & 0x7FFF;
    };
    // ASCII, plus the edges where UTF-8 validity changes: 8F/90 and 9F/A0 limit the second byte
    // after F0, F4, E0 and ED, and C0, C1 and F5 upwards are no valid leads. BB is absent, so no
    // sample can start with the mark EF BB BF, which the engine drops and Python's utf-8 codec
    // keeps. Adding it would cause false disagreements.
    const u8 interesting[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                              0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0,
                              0xF1, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
    std::vector<std::string> samples;
    std::ostringstream listing;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        int len = 1 + int(next() % 6);
        for (int k = 0; k < len; ++k)
            s.push_back(char(interesting[next() % sizeof interesting]));
        samples.push_back(s);
        // Hex keeps each sample on one line whatever bytes it holds. No line is empty, as a sample
        // has one to six bytes.
        listing << hexDigits(s) << "\n";
    }
    writeFileBytes(dir.file("samples"), listing.str());
    const std::string script = "import sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "    b = bytes.fromhex(line.strip())\n"
                               "    try: print(b.decode('utf-8').encode('utf-16-le').hex())\n"
                               "    except UnicodeDecodeError: print('-')\n";
    writeFileBytes(dir.file("check.py"), script);
    std::string out;
    ASSERT_EQ(runCommand("python3 " + dir.file("check.py") + " " + dir.file("samples"), &out), 0);
    std::istringstream lines(out);
    int disagreements = 0, valid = 0;
    for (const std::string& s : samples) {
        std::string expect;
        // Verdicts are matched to samples by position alone, so the script must print one line for
        // each input line, in order. Should a line be missing, expect stays empty, which counts as
        // valid with no units and so shows up as a disagreement.
        std::getline(lines, expect);
        std::string ours;
        bool ok = convert(65001, 1200, s, ours);
        const std::string oursHex = hexDigits(ours);
        const bool pythonValid = expect != "-";
        valid += pythonValid;
        if (ok != pythonValid || (ok && oursHex != expect)) {
            // Only the first ten disagreements are printed, but all are counted, so the total
            // below stays true.
            if (++disagreements <= 10)
                ADD_FAILURE() << hexSpaced(s, 48) << " ours " << ok << " " << oursHex;
        }
    }
    EXPECT_EQ(disagreements, 0);
    // Guards the sample mix: if nearly all strings were malformed, the comparison of the units
    // would hardly be exercised.
    EXPECT_GT(valid, 50);
}

// Encoders may differ in which characters they write directly and how they close a run, so the
// encoded bytes are not compared. Each side decodes what the other wrote, and the decoded text is
// compared.
TEST(EncodingConvertPeer, Utf7LikePython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::vector<std::string> texts = {
        "Hi Mom -\xE2\x98\xBA-!",
        "A\xE2\x89\xA2\xCE\x91.",
        "1 + 1 = 2; x[0] = {y} ~ \\ @ # $ % ^ & * _ ` | \" <>",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E and \xF0\x9F\x98\x80\xF0\x9F\x98\x81!",
        "+-+-++--",
        "tab\there\r\nnext line ends with a plus+",
        "\xC3\xA9\xC3\xA9\xC3\xA9 a \xC3\xA9",
    };
    std::string ourEncodings;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string utf7;
        ASSERT_TRUE(convert(65001, 65000, texts[i], utf7));
        // The files are tied together by the index in their names: the script opens ours0, text0
        // and so on up to the count it is given, and writes py0 and so on for the loop below.
        writeFileBytes(dir.file("ours" + std::to_string(i)), utf7);
        writeFileBytes(dir.file("text" + std::to_string(i)), texts[i]);
    }
    // Python reads ours and writes its own, which we read.
    const std::string script = "import sys\n"
                               "d, n = sys.argv[1], int(sys.argv[2])\n"
                               "for i in range(n):\n"
                               "    t = open(f'{d}/text{i}', 'rb').read().decode('utf-8')\n"
                               "    ok = open(f'{d}/ours{i}', 'rb').read().decode('utf-7') == t\n"
                               "    open(f'{d}/py{i}', 'wb').write(t.encode('utf-7'))\n"
                               "    print('same' if ok else 'differs')\n";
    // The script opens all these files in binary mode; in text mode the line end \r\n inside one
    // of the texts could be translated.
    writeFileBytes(dir.file("utf7.py"), script);
    std::string out;
    ASSERT_EQ(runCommand("python3 " + dir.file("utf7.py") + " " + dir.path() + " " +
                             std::to_string(texts.size()),
                         &out),
              0);
    std::istringstream lines(out);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string verdict, back;
        std::getline(lines, verdict);
        EXPECT_EQ(verdict, "same") << texts[i];
        std::string python = readFileBytes(dir.file("py" + std::to_string(i)));
        EXPECT_TRUE(convert(65000, 65001, python, back)) << python;
        EXPECT_EQ(back, texts[i]) << python;
    }
}

namespace {

// Splits UTF-8 text into its characters.
std::vector<std::string> utf8Characters(const std::string& text)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < text.size();) {
        const u8 b = u8(text[i]);
        // The length comes from the lead byte alone, so the text must be well formed: 0xEA gives
        // 3, but a stray trail byte such as 0x80 would be taken for the lead of a two-byte
        // character.
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        chars.push_back(text.substr(i, len));
        i += len;
    }
    return chars;
}

} // namespace

// Text with codes the page leaves undefined scattered through it: iconv -c and the engine must
// agree on where each undefined code ends (it is one character, whatever the error action), so
// no character after it is lost or invented. EUC-JP's three-byte codes, which iconv converts and
// the engine's table lacks, are one character each. (iconv's EUC-JP reader skips some undefined
// two-byte codes by one byte and others by two, so it is no witness for those; the unit tests pin
// them.)
TEST(EncodingConvertPeer, UndefinedCodesAreOneCharacterLikeIconv)
{
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    struct Page {
        int cp;
        const char* iconvName;
        std::string text;                   // UTF-8, characters both read alike
        std::string tableLacks;             // UTF-8, characters only the peer's page has
        std::vector<std::string> undefined; // codes neither defines
    } pages[] = {
        {51949,
         "EUC-KR",
         "\xEA\xB0\x80\xEA\xB0\x81\xED\x95\x9C\xEA\xB5\xAD\xE6\xBC\xA2 ab.",
         "",
         {"\xC9\xA1", "\xFE\xA1", "\xA7\xF0", "\xAC\xF2"}},
        {936,
         "GBK",
         "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xEF\xBC\x8C ab.",
         "",
         {"\xA2\xAB", "\xA7\xC2", "\xD7\xFA", "\xFE\x50"}},
        {950, "CP950", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB8\xAC\xE8\xA9\xA6 ab.", "", {"\xA3\xC0"}},
        {51932,
         "EUC-JP",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82\xE3\x82\xAB\xEF\xBD\xB6\xEF\xBE\x80 ab.",
         "\xE4\xB8\x82\xE4\xB8\x84\xE4\xB8\x85",
         {}},
    };
    u32 seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (const Page& p : pages) {
        const std::vector<std::string> known = utf8Characters(p.text);
        const std::vector<std::string> lacking = utf8Characters(p.tableLacks);
        std::vector<std::string> chars = known;
        // The order counts: characters the engine's table has come first, so an index below
        // known.size() means "in the table", here and in the random text below.
        chars.insert(chars.end(), lacking.begin(), lacking.end());
        // The page's code of every character, one per line.
        std::string lines, codes;
        for (const std::string& c : chars)
            lines += c + "\n";
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", p.iconvName, lines, codes)) << p.cp;
        std::vector<std::string> code;
        // Takes the peer's output apart at the line ends. That works because none of these pages
        // uses the byte 0x0A inside a multi-byte code. The count check after the loop catches a
        // character the peer did not write.
        for (size_t start = 0, end; (end = codes.find('\n', start)) != std::string::npos;
             start = end + 1)
            code.push_back(codes.substr(start, end - start));
        ASSERT_EQ(code.size(), chars.size()) << p.cp;
        for (size_t k = known.size(); k < chars.size(); ++k)
            ASSERT_EQ(code[k].size(), 3u) << p.cp << ": the peer writes a three-byte code";
        // Random text: the peer reads every character, the engine every one its table has; with
        // action 1 each undefined code and each character the table lacks is one "?".
        std::string input, peerExpects, dropped, marked;
        for (int t = 0; t < 400; ++t) {
            const u32 r = next();
            // About one draw in five is an undefined code. A page with an empty list goes on to a
            // normal draw; for EUC-JP the failures come from the characters its table lacks.
            if (r % 5 == 0 && !p.undefined.empty()) {
                input += p.undefined[next() % p.undefined.size()];
                marked += "?";
                continue;
            }
            const size_t k = next() % chars.size();
            input += code[k];
            peerExpects += chars[k];
            const bool inTable = k < known.size();
            dropped += inTable ? chars[k] : "";
            marked += inTable ? chars[k] : "?";
        }
        std::string peer;
        // The return value is not looked at; the comparison on the next line decides. It also
        // proves the expected text against the peer first, so wrong sample data is told apart from
        // an engine failure.
        iconvPeerDropping(dir, p.iconvName, "UTF-8", input, peer);
        EXPECT_SAME_BYTES(peer, peerExpects, std::string("peer ") + p.iconvName);
        for (int action : {0, 1}) {
            EncodingConvert c;
            c.setErrorAction(action);
            c.setDefaultBytes(reinterpret_cast<const u8*>("?"), 1);
            DataBuffer out;
            // False under both actions: dropping or replacing a character still counts as a
            // failure to convert it.
            EXPECT_FALSE(c.convert(p.cp, 65001, reinterpret_cast<const u8*>(input.data()),
                                   u32(input.size()), out));
            const std::string ours(reinterpret_cast<const char*>(out.getData2()), out.getSize());
            const std::string& expected = action ? marked : dropped;
            EXPECT_SAME_BYTES(ours, expected,
                              std::to_string(p.cp) + " action " + std::to_string(action));
        }
    }
}
