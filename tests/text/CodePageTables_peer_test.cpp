// Compares every table-driven page, code by code, with an independent converter (glibc iconv,
// ICU, Python or Perl, as tests/data/codepages/peer_dump.py chooses per page), and checks that
// every decoded character encodes back to a code of its own. The peers' mappings are dumped once
// into a temporary directory; the engine's tests can reuse the same script.
#include "text/CodePageTables.h"

#include "support/TestEnv.h"
#include "text/HashConvert.h"
#include "text/UnicodeLookup.h"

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
    // Only where the table leaves the code undefined and the peer fills it with a C1 control or a
    // private-use character.
    bool peerFillOnly = false;
};

const Allowed kAllowed[] = {
    // Windows 2000 (ICU's dumps) fills undefined bytes with C1 controls or private-use
    // characters; the tables leave them undefined, as 1252 leaves 0x81.
    {874, 0x80, 0xFF, "C1 fill of the Windows 2000 dump", true},
    {932, 0x80, 0x80, "Python adds the Windows single-byte fills 80, A0, FD-FF", true},
    {932, 0xA0, 0xA0, "Python adds the Windows single-byte fills 80, A0, FD-FF", true},
    {932, 0xFD, 0xFF, "Python adds the Windows single-byte fills 80, A0, FD-FF", true},
    {936, 0xFF, 0xFF, "private-use fill of the Windows 2000 dump", true},
    {936, 0xA2AB, 0xFEFE,
     "private-use fill of unassigned GBK codes; only the user-defined ranges are kept", true},
    {949, 0x80, 0x80, "C1 fill of the Windows 2000 dump", true},
    {949, 0xFF, 0xFF, "private-use fill of the Windows 2000 dump", true},
    {950, 0x80, 0x80, "C1 fill of the Windows 2000 dump", true},
    {950, 0xFF, 0xFF, "private-use fill of the Windows 2000 dump", true},
    {51936, 0xFF, 0xFF, "private-use fill of the Windows 2000 dump", true},
    {51936, 0xA2AB, 0xFEFE,
     "private-use fill of unassigned GBK codes; only the user-defined ranges are kept", true},
    // The peer is another vendor's or a newer edition of the page.
    {720, 0x80, 0x90, "the DOS Arabic page maps these positions, IBM 720 leaves them open"},
    {1026, 0x9A, 0x9A, "ICU has the 2012 Turkish lira sign; the vendor table keeps the ordinal"},
    {1361, 0x8441, 0x845D,
     "lone initial consonants with fill vowel and final, absent from glibc's table"},
    {1361, 0xD9E8, 0xD9E8, "glibc has U+327E of KS X 1001:2002, later than the vendor table"},
    {51949, 0xA2E8, 0xA2E8, "glibc has U+327E of KS X 1001:2002, later than the vendor table"},
    {51949, 0x80, 0xA0, "glibc's EUC-KR maps the C1 bytes"},
    {10001, 0x80, 0x80, "Mac Japanese has the backslash here; ASCII keeps it at 5C"},
    {10001, 0x8790, 0x8792, "932's second codes of three row-2 symbols, which Mac Japanese lacks"},
    {10001, 0xED40, 0xEEFC, "932's NEC-selected IBM extensions, which Mac Japanese lacks"},
    {10001, 0xF040, 0xFC4B,
     "932's user-defined range and IBM extensions, which Mac Japanese lacks"},
    {10007, 0xA2, 0xA2, "the vendor's Mac Cyrillic keeps the cent sign (newer Apple: U+0490)"},
    {10007, 0xFF, 0xFF, "the vendor's Mac Cyrillic keeps the currency sign (newer Apple: euro)"},
    {10017, 0xFF, 0xFF, "ICU's newer Apple table has the euro for the currency sign"},
    {20290, 0x41, 0xDF, "glibc maps the single-byte katakana to full-width forms"},
    {20924, 0x6A, 0xBE, "Latin-9 replaces eight Latin-1 characters of 1047"},
    {51932, 0x80, 0xA0, "the Windows vendor's EUC-JP maps the C1 bytes"},
    {51932, 0xA1C1, 0xA2CC,
     "the vendor's JIS X 0208 variants (full-width tilde, parallel, minus, cent, pound, not)"},
    {51932, 0xADA1, 0xADFC, "NEC row 13, absent from the plain EUC-JP table"},
    // The Windows vendor's EBCDIC table against ICU's IBM table.
    {875, 0xDC, 0xFD, "the vendor table maps its unassigned bytes to SUB (U+001A)"},
    // Two IBM tables disagree and no vendor table on the machine settles it; glibc's is kept.
    {870, 0xB0, 0xB0, "middle dot (glibc) or dot above (ICU)"},
    {20278, 0x71, 0x71, "glibc and ICU swap E acute and backslash"},
    {20278, 0xE0, 0xE0, "glibc and ICU swap E acute and backslash"},
    {20285, 0xA1, 0xA1, "overline (glibc) or macron (ICU)"},
    {20420, 0x45, 0x45, "ICU maps a zero-width space here"},
    {20424, 0x78, 0xBC, "glibc's and ICU's Hebrew EBCDIC differ at 78, 8F, B3, BC"},
    {20871, 0x4A, 0x4A, "glibc and ICU swap capital and small thorn"},
    {20871, 0xC0, 0xC0, "glibc and ICU swap capital and small thorn"},
};

bool isAllowed(int cp, u32 code, u16 ours, u16 theirs)
{
    const bool peerFill =
        ours == 0 && ((theirs >= 0x80 && theirs <= 0x9F) || (theirs >= 0xE000 && theirs <= 0xF8FF));
    for (const Allowed& a : kAllowed)
        if (a.codePage == cp && code >= a.first && code <= a.last && (!a.peerFillOnly || peerFill))
            return true;
    return false;
}

bool anyAllowance(int cp)
{
    for (const Allowed& a : kAllowed)
        if (a.codePage == cp) return true;
    return false;
}

// Characters whose preferred code deliberately differs from the peer's choice.
struct AllowedEncoding {
    int codePage;
    u32 oursFirst, oursLast, theirsFirst, theirsLast;
    const char* why;
};

const AllowedEncoding kAllowedEncodings[] = {
    {932, 0xFA40, 0xFC4B, 0xED40, 0xEEFC,
     "Windows prefers the IBM extension codes; Python the NEC-selected ones"},
};

// An encoder difference is explained by an allowed decoding difference at either code (the two
// sides define different characters there) or by a deliberate choice between duplicates.
bool isAllowedEncoding(int cp, long ours, u32 theirs, const std::map<u32, u16>& peerDecode,
                       u16 (*ourDecode)(int, u32))
{
    auto decodeAllowed = [&](u32 code) {
        const auto it = peerDecode.find(code);
        const u16 peerUnit = it == peerDecode.end() ? 0 : it->second;
        const u16 mine = ourDecode(cp, code);
        return mine != peerUnit && isAllowed(cp, code, mine, peerUnit);
    };
    if (decodeAllowed(theirs) || (ours >= 0 && decodeAllowed(static_cast<u32>(ours)))) return true;
    for (const AllowedEncoding& a : kAllowedEncodings)
        if (a.codePage == cp && ours >= a.oursFirst && ours <= a.oursLast &&
            theirs >= a.theirsFirst && theirs <= a.theirsLast)
            return true;
    return false;
}

// Our to-Unicode side: 0 = undefined.
u16 ourUnit(int cp, u32 code)
{
    if (!CodePageTables::isDoubleByte(cp)) {
        const UnicodeLookup* l = CodePageTables::loadToUnicodeLookup(cp);
        return code < 256 ? l->toUnicode[code] : 0;
    }
    const HashConvert* m = CodePageTables::loadToUnicodeMap(cp);
    if (code < 0x80 && m->getPassAscii()) return static_cast<u16>(code);
    const u8 key[2] = {static_cast<u8>(code > 0xFF ? code >> 8 : code),
                       static_cast<u8>(code & 0xFF)};
    u32 n = 0;
    const u8* v = m->find(key, code > 0xFF ? 2 : 1, &n);
    return (v && n == 2) ? static_cast<u16>(v[0] | v[1] << 8) : 0;
}

long ourCode(int cp, u16 unit)
{
    const HashConvert* m = CodePageTables::loadFromUnicodeMap(cp);
    if (unit < 0x80 && m->getPassAscii()) return unit;
    const u8 key[2] = {static_cast<u8>(unit & 0xFF), static_cast<u8>(unit >> 8)};
    u32 n = 0;
    const u8* v = m->find(key, 2, &n);
    if (!v) return -1;
    return n == 1 ? v[0] : v[0] * 256 + v[1];
}

class CodePageTablesPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        if (!requirePeer("python3") || !requirePeer("perl")) return;
        const std::string cmd =
            "python3 " + dataPath("codepages/peer_dump.py") + " " + s_dir->path();
        s_dumped = runCommand(cmd) == 0;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    // code -> unit (".map") or unit -> code (".enc") of the peer, and the peer's name.
    static bool load(int cp, std::map<u32, u16>& out, std::string& peer)
    {
        std::map<u32, u32> wide;
        if (!load(cp, ".map", wide, peer)) return false;
        for (const auto& kv : wide)
            out[kv.first] = static_cast<u16>(kv.second);
        return true;
    }
    static bool load(int cp, const char* suffix, std::map<u32, u32>& out, std::string& peer)
    {
        std::ifstream in(s_dir->file(std::to_string(cp) + suffix));
        if (!in) return false;
        std::getline(in, peer);
        std::string code, unit;
        while (in >> code >> unit)
            out[std::stoul(code, nullptr, 16)] = static_cast<u32>(std::stoul(unit, nullptr, 16));
        return true;
    }

    static std::unique_ptr<TempDir> s_dir;
    static bool s_dumped;
};

std::unique_ptr<TempDir> CodePageTablesPeer::s_dir;
bool CodePageTablesPeer::s_dumped = false;

std::string hex(u32 v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

} // namespace

TEST_F(CodePageTablesPeer, EveryPageDecodesLikeItsPeer)
{
    ASSERT_TRUE(s_dumped);
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    int exact = 0, withAllowance = 0;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u16> peer;
        std::string peerName;
        ASSERT_TRUE(load(cp, peer, peerName)) << cp;
        const bool dbcs = CodePageTables::isDoubleByte(cp);

        std::ostringstream unexpected;
        int differences = 0, unexplained = 0;
        auto compare = [&](u32 code) {
            const auto it = peer.find(code);
            const u16 theirs = it == peer.end() ? 0 : it->second;
            const u16 ours = ourUnit(cp, code);
            if (ours == theirs) return;
            ++differences;
            if (isAllowed(cp, code, ours, theirs)) return;
            if (++unexplained <= 10)
                unexpected << " " << hex(code) << ":" << hex(ours) << "/" << hex(theirs);
        };
        // A page that passes ASCII through maps 01-7F to themselves by definition, whatever
        // a peer's variant of the same set does there (the yen sign at 5C, bidi-marked ASCII).
        const bool passAscii = CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
        for (u32 b = passAscii ? 0x80 : 1; b < 256; ++b)
            compare(b);
        if (dbcs) {
            for (u32 lead = 0x81; lead < 0xFF; ++lead) {
                if (ourUnit(cp, lead) != 0 || peer.count(lead)) continue;
                for (u32 trail = 1; trail < 256; ++trail)
                    compare(lead * 256 + trail);
            }
        }
        EXPECT_EQ(unexplained, 0) << cp << " against " << peerName << " (code:ours/peer)"
                                  << unexpected.str();
        if (unexplained == 0) (differences == 0 ? exact : withAllowance)++;
        if (differences == 0 && anyAllowance(cp)) ADD_FAILURE() << cp << ": stale allowance";
    }
    std::printf("pages identical to their peer: %d; identical apart from allowed codes: %d; "
                "of %zu\n",
                exact, withAllowance, count);
}

TEST_F(CodePageTablesPeer, EveryDecodedCharacterEncodesToOneOfItsCodes)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        const bool dbcs = CodePageTables::isDoubleByte(cp);
        int failures = 0;
        std::ostringstream what;
        auto check = [&](u32 code) {
            const u16 unit = ourUnit(cp, code);
            if (unit == 0) return;
            const long back = ourCode(cp, unit);
            if (back == static_cast<long>(code)) return;
            if (back >= 0 && ourUnit(cp, static_cast<u32>(back)) == unit) return; // another code
            if (++failures <= 8) what << " " << hex(code) << "->" << hex(unit) << "->" << back;
        };
        for (u32 b = 1; b < 256; ++b)
            check(b);
        if (dbcs) {
            for (u32 lead = 0x81; lead < 0xFF; ++lead) {
                if (ourUnit(cp, lead) != 0) continue;
                for (u32 trail = 1; trail < 256; ++trail)
                    check(lead * 256 + trail);
            }
        }
        EXPECT_EQ(failures, 0) << cp << what.str();
    }
}

TEST_F(CodePageTablesPeer, EveryCharacterEncodesLikeItsPeer)
{
    ASSERT_TRUE(s_dumped);
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    int exact = 0, withAllowance = 0;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::map<u32, u16> peerDecode;
        std::string peerName;
        ASSERT_TRUE(load(cp, ".enc", peer, peerName)) << cp;
        ASSERT_TRUE(load(cp, peerDecode, peerName)) << cp;
        const bool passAscii = CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
        std::ostringstream unexpected;
        int differences = 0, unexplained = 0;
        for (const auto& kv : peer) {
            const u16 unit = static_cast<u16>(kv.first);
            // ASCII passes through both ways, whatever the peer's variant puts at 01-7F.
            if (passAscii && (unit < 0x80 || kv.second < 0x80)) continue;
            const long ours = ourCode(cp, unit);
            if (ours == static_cast<long>(kv.second)) continue;
            ++differences;
            if (isAllowedEncoding(cp, ours, kv.second, peerDecode, ourUnit)) continue;
            if (++unexplained <= 10)
                unexpected << " U+" << hex(unit) << ":" << (ours < 0 ? "-" : hex(u32(ours))) << "/"
                           << hex(kv.second);
        }
        EXPECT_EQ(unexplained, 0) << cp << " against " << peerName << " (unit:ours/peer)"
                                  << unexpected.str();
        if (unexplained == 0) (differences == 0 ? exact : withAllowance)++;
    }
    std::printf("pages encoding like their peer: %d; apart from allowed units: %d; of %zu\n", exact,
                withAllowance, count);
}
