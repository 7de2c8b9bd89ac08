/*
 * Runs the peers' dump script, reads its per-page files into maps and judges which disagreements
 * with them are expected. SetUpTestSuite runs the dump once and keeps the outcome in static
 * members, SetUp turns a bad outcome into a failure of each test, and TearDownTestSuite drops the
 * dump. In between, load supplies a page's peer mapping, forEachPageCode walks the page's codes,
 * and PeerDifferences counts what differs, with the caller's verdict on whether a difference is
 * allowed.
 */
#include "support/CodePagePeer.h"

#include "support/TestEnv.h"

#include <cstdio>
#include <fstream>

using varnock::u32;

namespace varnock_test {

namespace {

// Ranges are plain numeric intervals with both ends included, so the 936 row from 0xA2AB to 0xFEFE
// also spans assigned codes such as 0xB0A1. The trailing true keeps so wide a row from excusing a
// real disagreement there. Rows without it excuse whatever differs inside them, so they should
// stay narrow.
const PeerAllowance kTableAllowances[] = {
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

} // namespace

bool PeerAllowances::allows(int codePage, u32 code, u32 ours, u32 theirs) const
{
    // With ours 0, a peer's 0xE000 or 0x81 is fill but 0x4E00 is not. A nonzero ours is never
    // fill, whatever the peer has.
    const bool peerFill =
        ours == 0 && ((theirs >= 0x80 && theirs <= 0x9F) || (theirs >= 0xE000 && theirs <= 0xF8FF));
    for (size_t i = 0; i < m_count; ++i) {
        const PeerAllowance& a = m_list[i];
        if (a.codePage == codePage && code >= a.first && code <= a.last &&
            (!a.peerFillOnly || peerFill))
            return true;
    }
    return false;
}

bool PeerAllowances::mentions(int codePage) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_list[i].codePage == codePage) return true;
    return false;
}

const PeerAllowances& tablePeerAllowances()
{
    // The object holds just a pointer to the array and its length; both have static storage, so
    // the returned reference stays valid.
    static const PeerAllowances allowances(kTableAllowances);
    return allowances;
}

CodePagePeerDump::CodePagePeerDump() : m_dir(std::make_unique<TempDir>()) {}

// Defined here, where TempDir is a complete type; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CodePagePeerDump::~CodePagePeerDump() = default;

bool CodePagePeerDump::run(std::string& output)
{
    // 2>&1 joins the script's error text to its normal output, so the caller can show why a dump
    // failed.
    return runCommand("python3 " + dataPath("codepages/peer_dump.py") + " " + m_dir->path() +
                          " 2>&1",
                      &output) == 0;
}

bool CodePagePeerDump::load(int codePage, const char* suffix, std::map<u32, u32>& out,
                            std::string& peer) const
{
    std::ifstream in(m_dir->file(std::to_string(codePage) + suffix));
    if (!in) return false;
    // The name line has to be taken off first, or its words would be read as keys and values.
    std::getline(in, peer);
    std::string key, value;
    // A line "80 20AC" stores 0x20AC under 0x80. Entries already in out are kept unless the same
    // key comes again, and std::stoul throws on a token that does not start with a hexadecimal
    // number.
    while (in >> key >> value)
        out[static_cast<u32>(std::stoul(key, nullptr, 16))] =
            static_cast<u32>(std::stoul(value, nullptr, 16));
    return true;
}

void forEachPageCode(bool doubleByte, u32 firstByte, const std::function<bool(u32 lead)>& skipLead,
                     const std::function<void(u32 code)>& visit)
{
    // Lead bytes are visited here as single codes too, since whether a byte stands alone is part
    // of what is compared.
    for (u32 b = firstByte; b < 256; ++b)
        visit(b);
    if (!doubleByte) return;
    // firstByte does not limit this part. Lead 0x81 with trail 0x40 gives 0x8140; trail 0 is left
    // out, so 0x8100 is not visited.
    for (u32 lead = 0x81; lead < 0xFF; ++lead) {
        if (skipLead(lead)) continue;
        for (u32 trail = 1; trail < 256; ++trail)
            visit(lead * 256 + trail);
    }
}

void PeerDifferences::add(bool allowed, const std::string& what)
{
    ++m_count;
    if (allowed) return;
    // The counter goes on after the list is full: twelve unexplained differences give a count of
    // 12 and ten listed entries.
    if (++m_unexplained <= 10) m_listed << " " << what;
}

std::string hexCode(u32 v)
{
    // Eight digits and the terminator are the most a 32-bit value needs, so the buffer cannot cut
    // one short.
    char b[12];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

std::unique_ptr<CodePagePeerDump> CodePagePeerSuite::s_peer;
bool CodePagePeerSuite::s_dumped = false;
std::string CodePagePeerSuite::s_dumpOutput;

void CodePagePeerSuite::SetUpTestSuite()
{
    s_peer = std::make_unique<CodePagePeerDump>();
    s_dumpOutput.clear();
    // The && chain starts the script only when both programs are found; otherwise s_dumped is
    // false and s_dumpOutput stays empty.
    s_dumped =
        !findPeer("python3").empty() && !findPeer("perl").empty() && s_peer->run(s_dumpOutput);
}

void CodePagePeerSuite::SetUp()
{
    // The programs are checked before the dump's result, so a missing one is reported by name and
    // not as a failed dump with no output.
    ASSERT_TRUE(requirePeer("python3"));
    ASSERT_TRUE(requirePeer("perl"));
    ASSERT_TRUE(s_dumped) << "the peers' dump failed:\n" << s_dumpOutput;
}

void CodePagePeerSuite::TearDownTestSuite()
{
    // Without this the static pointer would keep the dump and its TempDir until the process exits.
    s_peer.reset();
}

} // namespace varnock_test
