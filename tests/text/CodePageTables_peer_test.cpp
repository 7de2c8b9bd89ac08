// Compares every table-driven page, code by code, with an independent converter (glibc iconv,
// ICU, Python or Perl, as tests/data/codepages/peer_dump.py chooses per page), and checks that
// every decoded character encodes back to a code of its own. The peers' mappings are dumped once
// into a temporary directory; the engine's page tests share the same harness and allowances.
#include <varnock/text/CodePageTables.h>

#include "support/CodePageLookup.h"
#include "support/CodePagePeer.h"
#include <varnock/text/HashConvert.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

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
        return mine != peerUnit && tablePeerAllowances().allows(cp, code, mine, peerUnit);
    };
    if (decodeAllowed(theirs) || (ours >= 0 && decodeAllowed(static_cast<u32>(ours)))) return true;
    for (const AllowedEncoding& a : kAllowedEncodings)
        if (a.codePage == cp && ours >= a.oursFirst && ours <= a.oursLast &&
            theirs >= a.theirsFirst && theirs <= a.theirsLast)
            return true;
    return false;
}

class CodePageTablesPeer : public CodePagePeerSuite {
protected:
    // code -> unit (".map") of the peer, and the peer's name.
    static bool load(int cp, std::map<u32, u16>& out, std::string& peer)
    {
        std::map<u32, u32> wide;
        if (!s_peer->load(cp, ".map", wide, peer)) return false;
        for (const auto& kv : wide)
            out[kv.first] = static_cast<u16>(kv.second);
        return true;
    }
};

} // namespace

TEST_F(CodePageTablesPeer, EveryPageDecodesLikeItsPeer)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    PeerPageTally tally;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u16> peer;
        std::string peerName;
        ASSERT_TRUE(load(cp, peer, peerName)) << cp;

        PeerDifferences differences;
        // A page that passes ASCII through maps 01-7F to themselves by definition, whatever
        // a peer's variant of the same set does there (the yen sign at 5C, bidi-marked ASCII).
        const bool passAscii = CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
        comparePageDecoding(
            cp, passAscii ? 0x80 : 1, peer, [&](u32 code) { return tableUnit(cp, code); },
            [&](u32 code, u16 ours, u16 theirs) {
                return tablePeerAllowances().allows(cp, code, ours, theirs);
            },
            differences);
        EXPECT_EQ(differences.unexplained(), 0)
            << cp << " against " << peerName << " (code:ours/peer)" << differences.listed();
        tally.add(differences);
        if (differences.count() == 0 && tablePeerAllowances().mentions(cp))
            ADD_FAILURE() << cp << ": stale allowance";
    }
    std::printf("pages identical to their peer: %d; identical apart from allowed codes: %d; "
                "of %zu\n",
                tally.exact, tally.withAllowance, count);
}

// Needs no peer, so it runs apart from the dumping suite.
TEST(CodePageTablesRoundTrip, EveryDecodedCharacterEncodesToOneOfItsCodes)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        int failures = 0;
        std::ostringstream what;
        auto check = [&](u32 code) {
            const u16 unit = tableUnit(cp, code);
            if (unit == 0) return;
            const long back = tableCode(cp, unit);
            if (back == static_cast<long>(code)) return;
            if (back >= 0 && tableUnit(cp, static_cast<u32>(back)) == unit) return; // another code
            if (++failures <= 8)
                what << " " << hexCode(code) << "->" << hexCode(unit) << "->" << back;
        };
        forEachPageCode(
            CodePageTables::isDoubleByte(cp), 1, [&](u32 lead) { return tableUnit(cp, lead) != 0; },
            check);
        EXPECT_EQ(failures, 0) << cp << what.str();
    }
}

TEST_F(CodePageTablesPeer, EveryCharacterEncodesLikeItsPeer)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    PeerPageTally tally;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::map<u32, u16> peerDecode;
        std::string peerName;
        ASSERT_TRUE(s_peer->load(cp, ".enc", peer, peerName)) << cp;
        ASSERT_TRUE(load(cp, peerDecode, peerName)) << cp;
        const bool passAscii = CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
        PeerDifferences differences;
        for (const auto& kv : peer) {
            const u16 unit = static_cast<u16>(kv.first);
            // ASCII passes through both ways, whatever the peer's variant puts at 01-7F.
            if (passAscii && (unit < 0x80 || kv.second < 0x80)) continue;
            const long ours = tableCode(cp, unit);
            if (ours == static_cast<long>(kv.second)) continue;
            differences.add(isAllowedEncoding(cp, ours, kv.second, peerDecode, tableUnit),
                            "U+" + hexCode(unit) + ":" +
                                (ours < 0 ? std::string("-") : hexCode(u32(ours))) + "/" +
                                hexCode(kv.second));
        }
        EXPECT_EQ(differences.unexplained(), 0)
            << cp << " against " << peerName << " (unit:ours/peer)" << differences.listed();
        tally.add(differences);
    }
    std::printf("pages encoding like their peer: %d; apart from allowed units: %d; of %zu\n",
                tally.exact, tally.withAllowance, count);
}
