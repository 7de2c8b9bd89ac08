#pragma once
// The harness that sets the table-driven code pages beside independent converters, code by code:
// the peers' mappings as tests/data/codepages/peer_dump.py dumps them, the codes where a page
// deliberately differs from its peer, the walk over every code of a page, and the tally of one
// page's differences.

#include <varnock/platform/Types.h>
#include <varnock/text/CodePageTables.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace varnock_test {

class TempDir;

// A range of codes where a page deliberately differs from its peer, and why.
struct PeerAllowance {
    int codePage;
    varnock::u32 first, last;
    const char* why;
    // Only where our page leaves the code undefined and the peer fills it with a C1 control or a
    // private-use character.
    bool peerFillOnly = false;
};

// A list of such ranges.
class PeerAllowances {
public:
    template <size_t N>
    constexpr explicit PeerAllowances(const PeerAllowance (&list)[N]) : m_list(list), m_count(N)
    {
    }

    // True when a range explains ours against theirs (units, 0 = undefined) at code.
    bool allows(int codePage, varnock::u32 code, varnock::u32 ours, varnock::u32 theirs) const;
    // True when any range is about the page.
    bool mentions(int codePage) const;

private:
    const PeerAllowance* m_list;
    size_t m_count;
};

// Where the stored tables themselves differ from their peers; whatever reads the pages through
// the tables meets the same differences.
const PeerAllowances& tablePeerAllowances();

// The peers' mappings of every table-driven page, dumped into a temporary directory of its own.
class CodePagePeerDump {
public:
    CodePagePeerDump();
    ~CodePagePeerDump();

    // Runs the dump script (python3, with perl for some pages); false when it fails, with what
    // it printed in output.
    bool run(std::string& output);
    // The dump of the page with the suffix (".map": code -> unit, ".enc": unit -> code): the
    // "<key> <value>" lines (hexadecimal) into out and the peer's name line into peer. False when
    // the page has no such file.
    bool load(int codePage, const char* suffix, std::map<varnock::u32, varnock::u32>& out,
              std::string& peer) const;

private:
    std::unique_ptr<TempDir> m_dir;
};

// Visits every code of a page as the dump lists them: the single bytes from firstByte to FF, then
// on a double-byte page every pair lead * 256 + trail (trail 01-FF) under each lead 81-FE that
// skipLead does not pass over (a lead that is a character by itself).
void forEachPageCode(bool doubleByte, varnock::u32 firstByte,
                     const std::function<bool(varnock::u32 lead)>& skipLead,
                     const std::function<void(varnock::u32 code)>& visit);

// The differences of one page from its peer.
class PeerDifferences {
public:
    // Counts a difference; one that is not allowed is unexplained, and the first ten of those are
    // listed for the failure message.
    void add(bool allowed, const std::string& what);

    int count() const { return m_count; }
    int unexplained() const { return m_unexplained; }
    // " what" for each listed difference.
    std::string listed() const { return m_listed.str(); }

private:
    int m_count = 0;
    int m_unexplained = 0;
    std::ostringstream m_listed;
};

// A code or unit in upper-case hexadecimal without prefix.
std::string hexCode(varnock::u32 v);

// How many pages matched their peer: exactly, or apart from allowed differences.
struct PeerPageTally {
    int exact = 0;
    int withAllowance = 0;
    // Counts a page whose differences are all explained.
    void add(const PeerDifferences& d)
    {
        if (d.unexplained() == 0) (d.count() == 0 ? exact : withAllowance)++;
    }
};

// A test suite that dumps the peers' mappings once, before its first test, and fails each test
// when the peers are missing or the dump failed.
class CodePagePeerSuite : public ::testing::Test {
protected:
    // Records no failure: googletest skips a suite whose SetUpTestSuite fails, and a peer test
    // must fail instead. SetUp asserts what this found.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::unique_ptr<CodePagePeerDump> s_peer;
    // Whether the dump ran, and what it printed.
    static bool s_dumped;
    static std::string s_dumpOutput;
};

// Sets our reading of every code of a page (ours(code): the unit, 0 = undefined) beside the
// peer's (the dump's code -> unit map; 0 where it has none), from firstByte on, and adds each
// difference to differences with allowed(code, ours, theirs) telling whether it is explained. A
// lead byte that either side reads as a character by itself is not walked as a lead.
template <typename Unit, typename Ours, typename Allowed>
void comparePageDecoding(int codePage, varnock::u32 firstByte,
                         const std::map<varnock::u32, Unit>& peer, Ours ours, Allowed allowed,
                         PeerDifferences& differences)
{
    auto compare = [&](varnock::u32 code) {
        const auto it = peer.find(code);
        const Unit theirs = it == peer.end() ? 0 : it->second;
        const Unit mine = Unit(ours(code));
        if (mine == theirs) return;
        differences.add(allowed(code, mine, theirs),
                        hexCode(code) + ":" + hexCode(mine) + "/" + hexCode(theirs));
    };
    forEachPageCode(
        varnock::CodePageTables::isDoubleByte(codePage), firstByte,
        [&](varnock::u32 lead) { return ours(lead) != 0 || peer.count(lead); }, compare);
}

} // namespace varnock_test
