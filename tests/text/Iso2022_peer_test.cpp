// ISO-2022-JP and ISO-2022-KR through the engine beside Python's iso2022_jp* / iso2022_kr codecs
// and glibc iconv: our output is what they write (or at least what they read back), and we read
// what they write, including sets we cannot carry.
#include <varnock/text/EncodingConvert.h>

#include "support/HexText.h"
#include "support/IconvPeer.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

bool convert(int from, int to, const std::string& in, std::string& out, int action = 0)
{
    EncodingConvert c;
    c.setErrorAction(action);
    c.setDefaultBytes(reinterpret_cast<const u8*>("?"), 1);
    DataBuffer buf;
    bool ok = c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), buf);
    out.assign(reinterpret_cast<const char*>(buf.getData2()), buf.getSize());
    return ok;
}

bool sevenBit(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Runs one Python codec operation over many byte strings: each line of the input is
// "<codec> <encode|decode> <hex>", each line of the output the hex result or "ERR".
std::vector<std::string> pythonCodec(const TempDir& dir,
                                     const std::vector<std::vector<std::string>>& requests)
{
    std::string script = "import sys, codecs\n"
                         "for line in open(sys.argv[1]):\n"
                         "    codec, op, h = (line.split() + [''])[:3]\n"
                         "    data = bytes.fromhex(h)\n"
                         "    try:\n"
                         "        r = data.decode('utf-8').encode(codec) if op == 'encode' else "
                         "data.decode(codec).encode('utf-8')\n"
                         "        print(r.hex())\n"
                         "    except Exception:\n"
                         "        print('ERR')\n";
    std::string input;
    for (const auto& r : requests)
        input += r[0] + " " + r[1] + " " + hexDigits(r[2]) + "\n";
    writeFileBytes(dir.file("codec.py"), script);
    writeFileBytes(dir.file("requests"), input);
    std::string out;
    EXPECT_EQ(runCommand("python3 " + dir.file("codec.py") + " " + dir.file("requests"), &out), 0);
    std::vector<std::string> results;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        results.push_back(line == "ERR" ? "ERR" : bytesFromHex(line));
    EXPECT_EQ(results.size(), requests.size());
    results.resize(requests.size(), "ERR");
    return results;
}

// Japanese texts that ISO-2022-JP carries exactly (JIS X 0208 and ASCII).
const std::vector<std::string> kJapanese = {
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82"
    "\xB9\xE3"
    "\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82", // 日本語のテキストです。
    "ASCII only, with ~ and \\ and | {}",
    "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA8\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x81\xE3\x82"
    "\xAB\xE3"
    "\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x80\x82\r\n\xE4\xBA\x8C\xE8\xA1\x8C\xE7\x9B"
    "\xAE line "
    "two\r\n", // 漢字とかな、カタカナ。 / 二行目 line two
    "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3\xEF\xBC\x91\xEF\xBC\x92\xE3\x80\x80\xE2\x98"
    "\x85\xE2"
    "\x98\x86\xE2\x97\x8B\xE2\x97\x8F\xE2\x97\x8E\xE2\x86\x92", // ＡＢＣ１２　★☆○●◎→
    "\xE2\x88\xB5\xE2\x89\x92\xE2\x89\xA1\xE2\x88\xAB",         // ∵≒≡∫
    "\xE4\xBA\x9C\xE5\x94\x96\xE5\xA8\x83\xE9\x98\xBF "
    "\xE9\xBB\x92\xE9\xBB\x99\xE5\xBC\x8C", // 亜唖娃阿 黒黙弌
};

// ｶﾞｷﾞﾊﾟ ﾃｽﾄ｡ and its full-width form ガギパ テスト。
const std::string kHalfwidth = "\xEF\xBD\xB6\xEF\xBE\x9E\xEF\xBD\xB7\xEF\xBE\x9E\xEF\xBE\x8A\xEF"
                               "\xBE\x9F \xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84\xEF\xBD\xA1";
const std::string kFullwidth = "\xE3\x82\xAC\xE3\x82\xAE\xE3\x83\x91 \xE3\x83\x86\xE3\x82\xB9\xE3"
                               "\x83\x88\xE3\x80\x82";

const std::vector<std::string> kKorean = {
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8\xEC\x9E\x85\xEB"
    "\x8B\x88\xEB\x8B\xA4.", // 한국어 텍스트입니다.
    "\xED\x98\xBC\xED\x95\xA9 mixed 123\r\n\xEB\x91\x98\xEC\xA7\xB8 \xEC\xA4\x84\r\n",
    "\xE6\xBC\xA2\xE5\xAD\x97 \xED\x95\x9C\xEC\x9E\x90 \xE3\x84\xB1\xE3\x84\xB4\xE3\x84\xB7 "
    "\xE2\x91\xA0\xE2\x91\xA1", // 漢字 한자 ㄱㄴㄷ ①②
    "ASCII only",
};

} // namespace

TEST(Iso2022Peer, JapaneseLikePythonAndIconv)
{
    ASSERT_TRUE(requirePeer("python3"));
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    const char* codecs[] = {"iso2022_jp", "iso2022_jp_1", "iso2022_jp_2", "iso2022_jp_ext"};
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> ours;
    for (const std::string& t : kJapanese) {
        std::string enc;
        EXPECT_TRUE(convert(65001, 50220, t, enc)) << t;
        EXPECT_TRUE(sevenBit(enc)) << t;
        ours.push_back(enc);
        for (const char* c : codecs)
            requests.push_back({c, "encode", t});
        requests.push_back({"iso2022_jp", "decode", enc});
    }
    std::vector<std::string> py = pythonCodec(dir, requests);
    size_t k = 0;
    for (size_t i = 0; i < kJapanese.size(); ++i) {
        const std::string& t = kJapanese[i];
        for (const char* c : codecs) {
            const std::string& theirs = py[k++];
            ASSERT_NE(theirs, "ERR") << c << " " << t;
            if (std::string(c) == "iso2022_jp") {
                EXPECT_EQ(hexDigits(ours[i]), hexDigits(theirs)) << t;
            }
            for (int page : {50220, 50221, 50222}) {
                std::string dec;
                EXPECT_TRUE(convert(page, 65001, theirs, dec)) << c << " " << t;
                EXPECT_EQ(dec, t) << c;
            }
        }
        EXPECT_EQ(py[k++], t) << "python reading ours";

        std::string theirs, dec;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", "ISO-2022-JP", t, theirs)) << t;
        EXPECT_EQ(hexDigits(ours[i]), hexDigits(theirs)) << "iconv " << t;
        EXPECT_TRUE(convert(50220, 65001, theirs, dec));
        EXPECT_EQ(dec, t);
        ASSERT_TRUE(iconvPeer(dir, "ISO-2022-JP", "UTF-8", ours[i], dec)) << t;
        EXPECT_EQ(dec, t) << "iconv reading ours";
    }
}

// Half-width katakana: we write the full-width forms every peer reads, and read the ESC ( I form
// that Python's extended codec and iconv write back as half-width.
TEST(Iso2022Peer, HalfwidthKatakana)
{
    TempDir dir;
    std::string enc, dec;
    EXPECT_TRUE(convert(65001, 50220, kHalfwidth, enc));
    EXPECT_TRUE(sevenBit(enc));
    std::vector<std::string> py =
        pythonCodec(dir, {{"iso2022_jp", "decode", enc}, {"iso2022_jp_ext", "encode", kHalfwidth}});
    EXPECT_EQ(py[0], kFullwidth);
    ASSERT_NE(py[1], "ERR");
    EXPECT_NE(py[1].find("\x1B(I"), std::string::npos);
    EXPECT_TRUE(convert(50221, 65001, py[1], dec));
    EXPECT_EQ(dec, kHalfwidth);

    std::string theirs;
    // glibc writes the ESC ( I form in its JIS X 0213 variant of the encoding.
    ASSERT_TRUE(iconvPeer(dir, "UTF-8", "ISO-2022-JP-3", kHalfwidth, theirs));
    EXPECT_NE(theirs.find("\x1B(I"), std::string::npos);
    EXPECT_TRUE(convert(50222, 65001, theirs, dec));
    EXPECT_EQ(dec, kHalfwidth);
    ASSERT_TRUE(iconvPeer(dir, "ISO-2022-JP", "UTF-8", enc, dec));
    EXPECT_EQ(dec, kFullwidth);
}

// Text in sets the carrier page lacks (JIS X 0212, KS C 5601 and Latin-1 of the extended codecs)
// is unconvertible: the error action stands in for each character and the text around survives.
TEST(Iso2022Peer, SetsWeDoNotCarry)
{
    TempDir dir;
    struct Case {
        const char* codec;
        std::string text;
    } cases[] = {
        {"iso2022_jp_1", "A\xE4\xB8\x82"
                         "B"}, // 丂: JIS X 0212
        {"iso2022_jp_2", "A\xEA\xB0\x80"
                         "B"}, // 가: KS C 5601
        {"iso2022_jp_2", "A\xC3\xA9"
                         "B"}, // é: Latin-1 through a single shift
        {"iso2022_jp_2", "A\xE4\xB8\x82\xE4\xB8\x82"
                         "B"},
    };
    std::vector<std::vector<std::string>> requests;
    for (const Case& c : cases)
        requests.push_back({c.codec, "encode", c.text});
    std::vector<std::string> py = pythonCodec(dir, requests);
    for (size_t i = 0; i < py.size(); ++i) {
        ASSERT_NE(py[i], "ERR") << cases[i].codec;
        std::string dec;
        EXPECT_FALSE(convert(50220, 65001, py[i], dec, EncodingConvert::kActionDefaultBytes));
        const size_t marks = i == 3 ? 2 : 1;
        EXPECT_EQ(dec, "A" + std::string(marks, '?') + "B") << cases[i].codec;
    }
}

TEST(Iso2022Peer, KoreanLikePythonAndIconv)
{
    ASSERT_TRUE(requirePeer("python3"));
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> ours;
    for (const std::string& t : kKorean) {
        std::string enc;
        EXPECT_TRUE(convert(65001, 50225, t, enc)) << t;
        EXPECT_TRUE(sevenBit(enc)) << t;
        ours.push_back(enc);
        requests.push_back({"iso2022_kr", "encode", t});
        requests.push_back({"iso2022_kr", "decode", enc});
    }
    std::vector<std::string> py = pythonCodec(dir, requests);
    for (size_t i = 0; i < kKorean.size(); ++i) {
        const std::string& t = kKorean[i];
        const std::string& theirs = py[2 * i];
        ASSERT_NE(theirs, "ERR") << t;
        std::string dec;
        EXPECT_TRUE(convert(50225, 65001, theirs, dec)) << t;
        EXPECT_EQ(dec, t) << "reading python";
        EXPECT_EQ(py[2 * i + 1], t) << "python reading ours";

        std::string viaIconv;
        ASSERT_TRUE(iconvPeer(dir, "UTF-8", "ISO-2022-KR", t, viaIconv)) << t;
        EXPECT_EQ(hexDigits(ours[i]), hexDigits(viaIconv)) << "iconv " << t;
        EXPECT_TRUE(convert(50225, 65001, viaIconv, dec));
        EXPECT_EQ(dec, t);
        ASSERT_TRUE(iconvPeer(dir, "ISO-2022-KR", "UTF-8", ours[i], dec)) << t;
        EXPECT_EQ(dec, t) << "iconv reading ours";
    }
    // Extended hangul has no KS C 5601 code: every peer refuses it, and so do we.
    const std::string gakk = "\xEA\xB0\x82";
    std::string enc, theirs;
    EXPECT_FALSE(convert(65001, 50225, gakk, enc, EncodingConvert::kActionDefaultBytes));
    EXPECT_EQ(enc, "\x1B$)C?");
    EXPECT_FALSE(iconvPeer(dir, "UTF-8", "ISO-2022-KR", gakk, theirs));
    EXPECT_EQ(pythonCodec(dir, {{"iso2022_kr", "encode", gakk}})[0], "ERR");
}

// The public names, both ways, beside iconv: "iso-2022-jp" and "csISO2022JP" write what iconv
// writes, "iso-2022-kr" too; a pair in a row KS C 5601 leaves undefined is refused by every peer
// and reported by us.
TEST(Iso2022Peer, PublicNamesLikeIconv)
{
    ASSERT_TRUE(requirePeer("python3"));
    ASSERT_TRUE(requirePeer("iconv"));
    TempDir dir;
    struct Set {
        const char* name;
        const char* iconvName;
        const std::vector<std::string>* texts;
    } sets[] = {{"iso-2022-jp", "ISO-2022-JP", &kJapanese},
                {"csISO2022JP", "ISO-2022-JP", &kJapanese},
                {"ISO-2022-KR", "ISO-2022-KR", &kKorean}};
    for (const Set& s : sets) {
        for (const std::string& t : *s.texts) {
            EncodingConvert c;
            DataBuffer enc, dec;
            EXPECT_TRUE(c.convertCharsets("utf-8", s.name, reinterpret_cast<const u8*>(t.data()),
                                          u32(t.size()), enc))
                << s.name;
            const std::string ours(reinterpret_cast<const char*>(enc.getData2()), enc.getSize());
            std::string theirs;
            ASSERT_TRUE(iconvPeer(dir, "UTF-8", s.iconvName, t, theirs)) << t;
            EXPECT_EQ(hexDigits(ours), hexDigits(theirs)) << s.name << " " << t;
            EXPECT_TRUE(c.convertCharsets(s.name, "utf-8",
                                          reinterpret_cast<const u8*>(theirs.data()),
                                          u32(theirs.size()), dec));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(dec.getData2()), dec.getSize()), t);
        }
    }
    for (const std::string row : {"\x49\x21", "\x7E\x7E", "\x49\x7E"}) {
        const std::string in = "\x1B$)C\x0E\x30\x21" + row + "\x0F";
        std::string theirs;
        EXPECT_FALSE(iconvPeer(dir, "ISO-2022-KR", "UTF-8", in, theirs));
        writeFileBytes(dir.file("kr"), in);
        std::string py;
        runCommand(
            "python3 -c \"import sys; open(sys.argv[1],'rb').read().decode('iso2022_kr')\" " +
                dir.file("kr") + " 2>&1",
            &py);
        EXPECT_NE(py.find("UnicodeDecodeError"), std::string::npos) << py;
        EncodingConvert c;
        c.setErrorAction(EncodingConvert::kActionDefaultBytes);
        c.setDefaultBytes(reinterpret_cast<const u8*>("?"), 1);
        DataBuffer dec;
        EXPECT_FALSE(c.convertCharsets(
            "iso-2022-kr", "utf-8", reinterpret_cast<const u8*>(in.data()), u32(in.size()), dec));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dec.getData2()), dec.getSize()),
                  "\xEA\xB0\x80?");
    }
}

// Every half-width katakana, alone and before each voicing mark, is written as its full-width
// compatibility form (JIS X 0208 has no voiced wo and wa, so there and wherever a mark does not
// combine it stays a spacing mark), as Python reads it.
TEST(Iso2022Peer, HalfwidthKatakanaAsCompatibilityForms)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::string text;
    for (u32 u = 0xFF61; u <= 0xFF9F; ++u) {
        for (u32 mark : {0u, 0xFF9Eu, 0xFF9Fu}) {
            for (u32 v : {u, mark}) {
                if (!v) continue;
                text.push_back(char(0xE0 | (v >> 12)));
                text.push_back(char(0x80 | ((v >> 6) & 0x3F)));
                text.push_back(char(0x80 | (v & 0x3F)));
            }
            text.push_back(' ');
        }
    }
    std::string enc;
    EXPECT_TRUE(convert(65001, 50220, text, enc));
    EXPECT_TRUE(sevenBit(enc));
    writeFileBytes(dir.file("text"), text);
    writeFileBytes(dir.file("enc"), enc);
    writeFileBytes(dir.file("check.py"),
                   "import sys, unicodedata\n"
                   "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                   "def full(piece):\n"
                   "    f = unicodedata.normalize('NFKC', piece)\n"
                   "    try:\n"
                   "        f.encode('cp932')\n"
                   "    except UnicodeError:\n"
                   "        f = ''.join(unicodedata.normalize('NFKC', c) for c in piece)\n"
                   "    return f.replace('\\u3099', '\\u309b').replace('\\u309a', '\\u309c')\n"
                   "w = [full(p) for p in text.split(' ')]\n"
                   "g = open(sys.argv[2], 'rb').read().decode('iso2022_jp').split(' ')\n"
                   "bad = [(a, b) for a, b in zip(w, g) if a != b]\n"
                   "print('ok' if len(w) == len(g) and not bad else repr(bad[:5]))\n");
    std::string out;
    EXPECT_EQ(runCommand("python3 " + dir.file("check.py") + " " + dir.file("text") + " " +
                             dir.file("enc"),
                         &out),
              0);
    EXPECT_EQ(out, "ok\n");
}
