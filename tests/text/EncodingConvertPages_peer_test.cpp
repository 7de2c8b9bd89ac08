// Every table-driven page through the whole engine, code by code, beside an independent
// converter (glibc iconv, ICU, Python or Perl, as tests/data/codepages/peer_dump.py chooses per
// page): every single byte and every lead/trail pair decoded, every character the peer encodes
// encoded, and every character's preferred code brought back to itself.
#include "text/EncodingConvert.h"

#include "foundation/DataBuffer.h"
#include "support/TestEnv.h"
#include "text/CodePageTables.h"
#include "text/HashConvert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// Codes where a page deliberately differs from its peer. Every range says why.
struct Allowed {
    int codePage;
    u32 first, last;
    const char* why;
    // Only where our page leaves the code undefined and the peer fills it with a C1 control or a
    // private-use character.
    bool peerFillOnly = false;
};

const Allowed kDecodeAllowed[] = {
    // Undefined bytes that a peer fills with C1 controls or private-use characters.
    {874, 0x80, 0xFF, "C1 fill of the peer's dump of the page", true},
    {932, 0x80, 0x80, "Python adds single-byte fills 80, A0, FD-FF", true},
    {932, 0xA0, 0xA0, "Python adds single-byte fills 80, A0, FD-FF", true},
    {932, 0xFD, 0xFF, "Python adds single-byte fills 80, A0, FD-FF", true},
    {936, 0xFF, 0xFF, "private-use fill of the peer", true},
    {936, 0xA2AB, 0xFEFE, "private-use fill of unassigned GBK codes", true},
    {949, 0x80, 0x80, "C1 fill of the peer", true},
    {949, 0xFF, 0xFF, "private-use fill of the peer", true},
    {950, 0x80, 0x80, "C1 fill of the peer", true},
    {950, 0xFF, 0xFF, "private-use fill of the peer", true},
    {51936, 0xFF, 0xFF, "private-use fill of the peer", true},
    {51936, 0xA2AB, 0xFEFE, "private-use fill of unassigned GBK codes", true},
    // The peer is another vendor's or a newer edition of the page.
    {720, 0x80, 0x90, "the DOS Arabic page maps these positions, IBM 720 leaves them open"},
    {1026, 0x9A, 0x9A, "the peer has the 2012 Turkish lira sign; ours keeps the ordinal"},
    {1361, 0x8441, 0x845D, "lone initial consonants with fill vowel and final"},
    {1361, 0xD9E8, 0xD9E8, "the peer has U+327E of KS X 1001:2002"},
    {51949, 0xA2E8, 0xA2E8, "the peer has U+327E of KS X 1001:2002"},
    {51949, 0x80, 0xA0, "the peer's EUC-KR maps the C1 bytes"},
    {10001, 0x80, 0x80, "Mac Japanese has the backslash here; ASCII keeps it at 5C"},
    {10001, 0x8790, 0x8792, "932's second codes of three row-2 symbols"},
    {10001, 0xED40, 0xEEFC, "932's NEC-selected IBM extensions, absent from Mac Japanese"},
    {10001, 0xF040, 0xFC4B, "932's user-defined range and IBM extensions"},
    {10007, 0xA2, 0xA2, "our Mac Cyrillic keeps the cent sign (newer editions: U+0490)"},
    {10007, 0xFF, 0xFF, "our Mac Cyrillic keeps the currency sign (newer editions: euro)"},
    {10017, 0xFF, 0xFF, "the peer's newer table has the euro for the currency sign"},
    {20290, 0x41, 0xDF, "the peer maps the single-byte katakana to full-width forms"},
    {20924, 0x6A, 0xBE, "Latin-9 replaces eight Latin-1 characters of 1047"},
    {51932, 0x80, 0xA0, "the peer maps the C1 bytes"},
    {51932, 0xA1C1, 0xA2CC, "the JIS X 0208 variants of the Windows EUC-JP"},
    {51932, 0xADA1, 0xADFC, "NEC row 13, absent from the plain EUC-JP table"},
    {875, 0xDC, 0xFD, "our table maps its unassigned bytes to SUB (U+001A)"},
    {870, 0xB0, 0xB0, "middle dot or dot above: two IBM tables disagree"},
    {20278, 0x71, 0x71, "two IBM tables swap E acute and backslash"},
    {20278, 0xE0, 0xE0, "two IBM tables swap E acute and backslash"},
    {20285, 0xA1, 0xA1, "overline or macron: two IBM tables disagree"},
    {20420, 0x45, 0x45, "the peer maps a zero-width space here"},
    {20424, 0x78, 0xBC, "two Hebrew EBCDIC tables differ at 78, 8F, B3, BC"},
    {20871, 0x4A, 0x4A, "two IBM tables swap capital and small thorn"},
    {20871, 0xC0, 0xC0, "two IBM tables swap capital and small thorn"},
    // The engine's own rule: Mac Arabic text keeps runs of right-to-left spaces, digits and
    // punctuation in visual order; the engine folds those forms to ASCII before the table.
    {10004, 0x81, 0x81, "right-to-left no-break space folded to the table's A0"},
    {10004, 0xA0, 0xA4, "right-to-left spaces, digits and punctuation folded to ASCII"},
    {10004, 0xA6, 0xAB, "right-to-left spaces, digits and punctuation folded to ASCII"},
    {10004, 0xAD, 0xBA, "right-to-left spaces, digits and punctuation folded to ASCII"},
    {10004, 0xBC, 0xBE, "right-to-left spaces, digits and punctuation folded to ASCII"},
    {10004, 0xDB, 0xDF, "right-to-left punctuation folded to ASCII"},
    {10004, 0xFB, 0xFD, "right-to-left punctuation folded to ASCII"},
};

bool isAllowed(const Allowed* list, size_t n, int cp, u32 code, u32 ours, u32 theirs)
{
    const bool peerFill =
        ours == 0 && ((theirs >= 0x80 && theirs <= 0x9F) || (theirs >= 0xE000 && theirs <= 0xF8FF));
    for (size_t i = 0; i < n; ++i) {
        const Allowed& a = list[i];
        if (a.codePage == cp && code >= a.first && code <= a.last && (!a.peerFillOnly || peerFill))
            return true;
    }
    return false;
}

bool hasAllowance(int cp)
{
    for (const Allowed& a : kDecodeAllowed)
        if (a.codePage == cp) return true;
    return false;
}

std::string hex(u32 v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// The engine's reading of one code: its unit when the code converts to exactly one unit, else 0.
u32 engineDecode(int cp, u32 code)
{
    u8 bytes[2];
    u32 n = 0;
    if (code > 0xFF) bytes[n++] = u8(code >> 8);
    bytes[n++] = u8(code);
    EncodingConvert c;
    DataBuffer out;
    if (!c.convert(cp, 1200, bytes, n, out) || out.getSize() != 2) return 0;
    return u32(out.getData2()[0] | out.getData2()[1] << 8);
}

// The engine's code for one unit (bytes as a number, lead first), or -1.
long engineEncode(int cp, u32 unit)
{
    const u8 in[2] = {u8(unit), u8(unit >> 8)};
    EncodingConvert c;
    DataBuffer out;
    if (!c.convert(1200, cp, in, 2, out) || out.getSize() == 0 || out.getSize() > 2) return -1;
    return out.getSize() == 1 ? long(out.getData2()[0])
                              : long(out.getData2()[0]) * 256 + out.getData2()[1];
}

class EncodingConvertPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        if (!requirePeer("python3") || !requirePeer("perl")) return;
        s_dumped =
            runCommand("python3 " + dataPath("codepages/peer_dump.py") + " " + s_dir->path()) == 0;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // "<code> <value>" lines after a "# peer" line.
    static bool load(const std::string& name, std::map<u32, u32>& out, std::string& peer)
    {
        std::ifstream in(s_dir->file(name));
        if (!in) return false;
        std::getline(in, peer);
        std::string key, value;
        while (in >> key >> value)
            out[u32(std::stoul(key, nullptr, 16))] = u32(std::stoul(value, nullptr, 16));
        return true;
    }

    static std::unique_ptr<TempDir> s_dir;
    static bool s_dumped;
};

std::unique_ptr<TempDir> EncodingConvertPages::s_dir;
bool EncodingConvertPages::s_dumped = false;

bool passesAscii(int cp)
{
    return CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
}

} // namespace

TEST_F(EncodingConvertPages, EveryCodeDecodesLikeThePeer)
{
    ASSERT_TRUE(s_dumped);
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    int exact = 0, withAllowance = 0;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::string peerName;
        ASSERT_TRUE(load(std::to_string(cp) + ".map", peer, peerName)) << cp;
        std::ostringstream unexpected;
        int differences = 0, unexplained = 0;
        auto compare = [&](u32 code) {
            const auto it = peer.find(code);
            const u32 theirs = it == peer.end() ? 0 : it->second;
            const u32 ours = engineDecode(cp, code);
            if (ours == theirs) return;
            ++differences;
            if (isAllowed(kDecodeAllowed, std::size(kDecodeAllowed), cp, code, ours, theirs))
                return;
            if (++unexplained <= 10)
                unexpected << " " << hex(code) << ":" << hex(ours) << "/" << hex(theirs);
        };
        // Pages that pass ASCII map 01-7F to themselves by definition, whatever a peer's
        // national variant of the same set does there.
        for (u32 b = passesAscii(cp) ? 0x80 : 1; b < 256; ++b)
            compare(b);
        if (CodePageTables::isDoubleByte(cp)) {
            for (u32 lead = 0x81; lead < 0xFF; ++lead) {
                if (engineDecode(cp, lead) != 0 || peer.count(lead)) continue;
                for (u32 trail = 1; trail < 256; ++trail)
                    compare(lead * 256 + trail);
            }
        }
        EXPECT_EQ(unexplained, 0) << cp << " against " << peerName << " (code:ours/peer)"
                                  << unexpected.str();
        if (unexplained == 0) (differences == 0 ? exact : withAllowance)++;
        if (differences == 0 && hasAllowance(cp)) ADD_FAILURE() << cp << ": stale allowance";
    }
    std::printf("decoding: pages identical to their peer: %d; identical apart from allowed "
                "codes: %d; of %zu\n",
                exact, withAllowance, count);
}

TEST_F(EncodingConvertPages, EveryCharacterEncodesLikeThePeer)
{
    ASSERT_TRUE(s_dumped);
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    int exact = 0, withAllowance = 0;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::string peerName;
        ASSERT_TRUE(load(std::to_string(cp) + ".enc", peer, peerName)) << cp;
        std::ostringstream unexpected;
        int differences = 0, unexplained = 0;
        for (const auto& [unit, theirs] : peer) {
            if (unit < 0x80 && passesAscii(cp)) continue;
            const long ours = engineEncode(cp, unit);
            if (ours == long(theirs)) continue;
            ++differences;
            // A unit both sides encode, to codes that both read back as that unit, is the
            // choice between two codes of one character; a unit only the peer encodes is a
            // decoding difference, judged (with its allowance) by the decoding test.
            const u32 back = ours < 0 ? 0 : engineDecode(cp, u32(ours));
            if (ours < 0 || back == unit) continue;
            if (++unexplained <= 10)
                unexpected << " U+" << hex(unit) << ":"
                           << (ours < 0 ? std::string("-") : hex(u32(ours))) << "/" << hex(theirs);
        }
        EXPECT_EQ(unexplained, 0) << cp << " against " << peerName << " (unit:ours/peer)"
                                  << unexpected.str();
        if (unexplained == 0) (differences == 0 ? exact : withAllowance)++;
    }
    std::printf("encoding: pages identical to their peer: %d; differing only in undefined or "
                "duplicate codes: %d; of %zu\n",
                exact, withAllowance, count);
}

TEST_F(EncodingConvertPages, PreferredCodesComeBackToThemselves)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        int failures = 0;
        std::ostringstream what;
        auto check = [&](u32 code) {
            const u32 unit = engineDecode(cp, code);
            if (unit == 0) return;
            const long preferred = engineEncode(cp, unit);
            // The character encodes, its preferred code reads as the same character, and that
            // code is its own preferred code.
            if (preferred >= 0 && engineDecode(cp, u32(preferred)) == unit &&
                engineEncode(cp, engineDecode(cp, u32(preferred))) == preferred)
                return;
            if (++failures <= 8)
                what << " " << hex(code) << "->U+" << hex(unit) << "->" << preferred;
        };
        for (u32 b = 1; b < 256; ++b)
            check(b);
        if (CodePageTables::isDoubleByte(cp)) {
            for (u32 lead = 0x81; lead < 0xFF; ++lead) {
                if (engineDecode(cp, lead) != 0) continue;
                for (u32 trail = 1; trail < 256; ++trail)
                    check(lead * 256 + trail);
            }
        }
        EXPECT_EQ(failures, 0) << cp << what.str();
    }
}
