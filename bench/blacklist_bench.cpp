// Block-list lookups: whole queries (a URL or host normalised, then looked up with its parent
// domains), bare names, and the hash-and-name search alone, on lists of 1,000 and 100,000
// domains; beside them the container a user would pick instead, a std::unordered_set of the same
// names, queried with the same already normalised names. Half the queries hit.

#include <varnock/email/BlackList2.h>
#include <varnock/foundation/StringBuffer.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::string domain(unsigned i)
{
    static const char* const tops[] = {".com", ".net", ".org", ".de", ".co.uk"};
    return "site" + std::to_string(i * 2654435761u % 100000000u) + tops[i % 5];
}

struct Fixture {
    varnock::BlackList2 list;
    std::vector<std::string> names;
    std::vector<std::string> urls;
    std::vector<std::string> hosts;
};

// Lists of n domains; the queries alternate between listed and unlisted domains.
Fixture& fixture(int n)
{
    static Fixture small, large;
    Fixture& f = n <= 1000 ? small : large;
    if (!f.names.empty()) return f;
    std::string text;
    for (int i = 0; i < n; ++i) {
        f.names.push_back(domain(static_cast<unsigned>(i)));
        text += f.names.back() + "\n";
    }
    f.list.addDomains(text.c_str());
    for (int i = 0; i < 4096; ++i) {
        const std::string d = i % 2 ? domain(static_cast<unsigned>(n + i))
                                    : f.names[static_cast<size_t>(i * 7919 % n)];
        f.urls.push_back("http://www.mail." + d + "/inbox/index.html?id=" + std::to_string(i));
        f.hosts.push_back(d);
    }
    return f;
}

void BM_IsBlackListedUrl(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.list.isBlackListed(f.urls[i++ & 4095].c_str()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_IsBlackListedHost(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.list.isBlackListed(f.hosts[i++ & 4095].c_str()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ContainsName(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const std::string& h = f.hosts[i++ & 4095];
        const auto n = static_cast<varnock::u32>(h.size());
        benchmark::DoNotOptimize(
            f.list.containsName(varnock::BlackList2::hashBytes(h.data(), n), h.data(), n));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_UnorderedSetFind(benchmark::State& state)
{
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    const std::unordered_set<std::string> set(f.names.begin(), f.names.end());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(set.count(f.hosts[i++ & 4095]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

} // namespace

BENCHMARK(BM_IsBlackListedUrl)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IsBlackListedHost)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ContainsName)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedSetFind)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
