// Every table-driven page through the whole engine, code by code, beside an independent
// converter (glibc iconv, ICU, Python or Perl, as tests/data/codepages/peer_dump.py chooses per
// page): every single byte and every lead/trail pair decoded, every character the peer encodes
// encoded, and every character's preferred code brought back to itself.
#include <varnock/text/EncodingConvert.h>

#include "support/CodePagePeer.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/CodePageTables.h>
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

// Where the engine differs from the peers beyond the tables' own differences.
const PeerAllowance kEngineAllowances[] = {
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

const PeerAllowances kEngine(kEngineAllowances);

bool isAllowed(int cp, u32 code, u32 ours, u32 theirs)
{
    return tablePeerAllowances().allows(cp, code, ours, theirs) ||
           kEngine.allows(cp, code, ours, theirs);
}

bool hasAllowance(int cp)
{
    return tablePeerAllowances().mentions(cp) || kEngine.mentions(cp);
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

class EncodingConvertPages : public CodePagePeerSuite {};

bool passesAscii(int cp)
{
    return CodePageTables::loadFromUnicodeMap(cp)->getPassAscii();
}

} // namespace

TEST_F(EncodingConvertPages, EveryCodeDecodesLikeThePeer)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    PeerPageTally tally;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::string peerName;
        ASSERT_TRUE(s_peer->load(cp, ".map", peer, peerName)) << cp;
        PeerDifferences differences;
        // Pages that pass ASCII map 01-7F to themselves by definition, whatever a peer's
        // national variant of the same set does there.
        comparePageDecoding(
            cp, passesAscii(cp) ? 0x80 : 1, peer, [&](u32 code) { return engineDecode(cp, code); },
            [&](u32 code, u32 ours, u32 theirs) { return isAllowed(cp, code, ours, theirs); },
            differences);
        EXPECT_EQ(differences.unexplained(), 0)
            << cp << " against " << peerName << " (code:ours/peer)" << differences.listed();
        tally.add(differences);
        if (differences.count() == 0 && hasAllowance(cp))
            ADD_FAILURE() << cp << ": stale allowance";
    }
    std::printf("decoding: pages identical to their peer: %d; identical apart from allowed "
                "codes: %d; of %zu\n",
                tally.exact, tally.withAllowance, count);
}

TEST_F(EncodingConvertPages, EveryCharacterEncodesLikeThePeer)
{
    size_t count = 0;
    const int* pages = CodePageTables::tableDrivenPages(&count);
    PeerPageTally tally;
    for (size_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        std::map<u32, u32> peer;
        std::string peerName;
        ASSERT_TRUE(s_peer->load(cp, ".enc", peer, peerName)) << cp;
        PeerDifferences differences;
        for (const auto& [unit, theirs] : peer) {
            if (unit < 0x80 && passesAscii(cp)) continue;
            const long ours = engineEncode(cp, unit);
            if (ours == long(theirs)) continue;
            // A unit both sides encode, to codes that both read back as that unit, is the
            // choice between two codes of one character; a unit only the peer encodes is a
            // decoding difference, judged (with its allowance) by the decoding test.
            const u32 back = ours < 0 ? 0 : engineDecode(cp, u32(ours));
            differences.add(ours < 0 || back == unit,
                            "U+" + hexCode(unit) + ":" +
                                (ours < 0 ? std::string("-") : hexCode(u32(ours))) + "/" +
                                hexCode(theirs));
        }
        EXPECT_EQ(differences.unexplained(), 0)
            << cp << " against " << peerName << " (unit:ours/peer)" << differences.listed();
        tally.add(differences);
    }
    std::printf("encoding: pages identical to their peer: %d; differing only in undefined or "
                "duplicate codes: %d; of %zu\n",
                tally.exact, tally.withAllowance, count);
}

// Needs no peer, so it runs apart from the dumping suite.
TEST(EncodingConvertPagesRoundTrip, PreferredCodesComeBackToThemselves)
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
                what << " " << hexCode(code) << "->U+" << hexCode(unit) << "->" << preferred;
        };
        forEachPageCode(
            CodePageTables::isDoubleByte(cp), 1,
            [&](u32 lead) { return engineDecode(cp, lead) != 0; }, check);
        EXPECT_EQ(failures, 0) << cp << what.str();
    }
}
