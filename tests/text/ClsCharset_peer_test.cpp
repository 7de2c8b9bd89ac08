// The Charset object beside iconv and Python: large files converted in pieces agree with iconv's
// conversion of the whole file, in and out of multi-byte and ISO-2022 charsets; VerifyData agrees
// with Python's strict decoders on random data in the Unicode forms.
#include <varnock/text/ClsCharset.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/IconvPeer.h"
#include "support/TestEnv.h"
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Japanese text with ASCII, large enough to be converted in pieces in every charset (Shift-JIS
// takes two thirds of the UTF-8 size); lines are long so
// that ISO-2022 pieces hold several chunks' worth of shifted text.
// Half-width katakana are left out for ISO-2022-JP, which has no code for them.
std::string largeJapaneseText(bool halfWidthKana)
{
    const std::string line =
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
        "\xE3\x83\x88 ABC " +
        std::string(halfWidthKana ? "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 " : "") +
        "\xE6\xBC\xA2\xE5\xAD\x97 123";
    std::string text;
    int n = 0;
    while (text.size() < 16000000)
        text += line + (++n % 3000 == 0 ? "\r\n" : " ");
    return text + "\r\n";
}

bool convertFile(const char* from, const char* to, const std::string& in, const std::string& out)
{
    ClsCharset cs;
    XString f = xstr(from), t = xstr(to), i = xstr(in), o = xstr(out);
    if (!cs.put_FromCharsetX(f) || !cs.put_ToCharsetX(t)) return false;
    return cs.ConvertFileX(i, o);
}

} // namespace

TEST(ClsCharsetPeer, LargeFilesInPiecesLikeIconv)
{
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    struct Case {
        const char* ours;
        const char* iconvName;
    } cases[] = {{"shift_jis", "CP932"}, {"euc-jp", "EUC-JP"}, {"iso-2022-jp", "ISO-2022-JP"}};
    for (const Case& c : cases) {
        const std::string utf8 = largeJapaneseText(std::string(c.ours) != "iso-2022-jp");
        std::string encoded;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", c.iconvName, utf8, encoded)) << c.iconvName;
        ASSERT_GE(encoded.size(), ClsCharset::kStreamingThreshold) << c.iconvName;
        // Into UTF-8 from the peer's text: the original, after a byte-order mark.
        writeFileBytes(dir.file("encoded"), encoded);
        ASSERT_TRUE(convertFile(c.ours, "utf-8", dir.file("encoded"), dir.file("back")));
        const std::string back = readFileBytes(dir.file("back"));
        EXPECT_TRUE(back == "\xEF\xBB\xBF" + utf8) << c.ours << ": " << back.size();
        // Out of UTF-8: what the peer reads is the original text.
        writeFileBytes(dir.file("utf8"), utf8);
        ASSERT_TRUE(convertFile("utf-8", c.ours, dir.file("utf8"), dir.file("ours")));
        std::string peerReads;
        ASSERT_TRUE(
            iconvPeer(dir, c.iconvName, "UTF-8", readFileBytes(dir.file("ours")), peerReads))
            << c.ours;
        EXPECT_TRUE(peerReads == utf8) << c.ours;
    }
}

TEST(ClsCharsetPeer, VerifyDataLikePython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::mt19937 rng(2718);
    struct Form {
        const char* ours;
        const char* python;
    } forms[] = {{"utf-8", "utf-8"},
                 {"utf-16le", "utf-16-le"},
                 {"utf-16be", "utf-16-be"},
                 {"utf-32", "utf-32-le"},
                 {"utf-32be", "utf-32-be"}};
    // Short strings of bytes that make surrogates, large values and lead bytes likely.
    const u8 interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                              0xF0, 0xF4, 0xF5, 0xFF, 0xD8, 0xDB, 0xDC, 0xDF, 0x10, 0x11};
    // UTF-32 samples: values around the limits, sometimes cut short.
    const u32 values[] = {0x41,   0xE9,    0xFEFF,   0xD800,   0xDC00,
                          0xFFFF, 0x1F600, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    std::vector<std::string> samples, samples32;
    std::ostringstream listing, listing32;
    for (int i = 0; i < 1500; ++i) {
        std::string s;
        const int len = 1 + int(rng() % 8);
        for (int k = 0; k < len; ++k)
            s.push_back(char(interesting[rng() % sizeof interesting]));
        samples.push_back(s);
        listing << hexDigits(s) << "\n";
        std::string v;
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            const u32 value = values[rng() % (sizeof values / sizeof values[0])];
            for (int b = 0; b < 4; ++b)
                v.push_back(char(value >> (8 * b)));
        }
        if (rng() % 5 == 0) v.pop_back();
        samples32.push_back(v);
        listing32 << hexDigits(v) << "\n";
    }
    writeFileBytes(dir.file("samples"), listing.str());
    writeFileBytes(dir.file("samples32"), listing32.str());
    for (const Form& f : forms) {
        const bool utf32 = std::string(f.ours).find("32") != std::string::npos;
        const bool bigEndian = std::string(f.ours).find("be") != std::string::npos;
        std::vector<std::string> inputs = utf32 ? samples32 : samples;
        const std::string file = dir.file(utf32 ? "samples32" : "samples");
        if (utf32 && bigEndian) {
            // The same values, each 4-byte group reversed; Python reads the file reversed too.
            std::ostringstream reversed;
            for (std::string& v : inputs) {
                for (size_t at = 0; at + 4 <= v.size(); at += 4)
                    std::reverse(v.begin() + long(at), v.begin() + long(at) + 4);
                reversed << hexDigits(v) << "\n";
            }
            writeFileBytes(dir.file("samples32be"), reversed.str());
        }
        const std::string listingFile = utf32 && bigEndian ? dir.file("samples32be") : file;
        const std::string script = std::string("import sys\n") +
                                   "for line in open(sys.argv[1]):\n"
                                   "    b = bytes.fromhex(line.strip())\n"
                                   "    try: b.decode('" +
                                   f.python +
                                   "'); print('ok')\n"
                                   "    except UnicodeDecodeError: print('bad')\n";
        writeFileBytes(dir.file("verify.py"), script);
        std::string out;
        ASSERT_EQ(runCommand("python3 " + dir.file("verify.py") + " " + listingFile, &out), 0);
        std::istringstream lines(out);
        int disagreements = 0, valid = 0;
        for (const std::string& s : inputs) {
            std::string verdict;
            std::getline(lines, verdict);
            // Python keeps a byte-order mark as U+FEFF in these codecs; the engine takes it off,
            // which changes no verdict.
            ClsCharset cs;
            XString charset = xstr(f.ours);
            const bool ours = cs.VerifyDataX(charset, bufferOf(s));
            valid += verdict == "ok";
            if (ours != (verdict == "ok") && ++disagreements <= 5)
                ADD_FAILURE() << f.ours << " " << hexSpaced(s) << " python " << verdict;
        }
        EXPECT_EQ(disagreements, 0) << f.ours;
        EXPECT_GT(valid, 20) << f.ours;
    }
}
