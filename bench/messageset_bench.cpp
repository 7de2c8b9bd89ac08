// Building a message set of many UIDs with InsertId (each insert checks membership) beside what a
// user would write instead: a std::vector with a std::unordered_set beside it. The time per id
// must not rise with the count (the complexity fit should report O(N)); the parse of a large
// SEARCH response into ids is measured alongside, also per id.

#include <varnock/foundation/ExtIntArray.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/mail/ImapResultSet.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// UIDs in a scattered order, as a search over a large mailbox returns them.
int uidAt(int i)
{
    return static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 1);
}

void BM_MessageSetInsert(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        varnock::ClsMessageSet set;
        for (int i = 0; i < n; ++i)
            set.InsertId(uidAt(i));
        benchmark::DoNotOptimize(set.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

void BM_StdVectorWithHashSetInsert(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<int> ids;
        std::unordered_set<int> members;
        for (int i = 0; i < n; ++i)
            if (members.insert(uidAt(i)).second) ids.push_back(uidAt(i));
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

void BM_SearchResponseToIds(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::string line = "* SEARCH";
    for (int i = 1; i <= n; ++i)
        line += " " + std::to_string(i);
    line += "\r\n";
    varnock::ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("SEARCH");
    rs.getArray().emplace_back(line.c_str());
    rs.getArray().emplace_back("aaab OK SEARCH completed\r\n");
    for (auto _ : state) {
        varnock::ExtIntArray ids;
        rs.getSearchMessageIds(ids);
        benchmark::DoNotOptimize(ids.getSize());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_MessageSetInsert)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_StdVectorWithHashSetInsert)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_SearchResponseToIds)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

BENCHMARK_MAIN();
