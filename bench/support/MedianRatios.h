#pragma once
// Runs a benchmark program's benchmarks interleaved and repeated, keeps the median of each, and
// hands them to a summary that prints ratios between rows measured in the same run.
//
// Unless the command line says otherwise, every benchmark runs 9 times, the repetitions of all
// benchmarks shuffled together (so that a change of machine load falls on every row alike), and
// only the aggregates are shown.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace varnock_bench {

// Median wall time per iteration (seconds) and counters of each benchmark, by "Function/args".
class Medians {
public:
    bool has(const std::string& name) const { return m_runs.count(name) != 0; }
    double seconds(const std::string& name) const
    {
        auto it = m_runs.find(name);
        return it == m_runs.end() ? 0.0 : it->second.seconds;
    }
    double counter(const std::string& name, const std::string& key) const
    {
        auto it = m_runs.find(name);
        if (it == m_runs.end()) return 0.0;
        auto c = it->second.counters.find(key);
        return c == it->second.counters.end() ? 0.0 : double(c->second.value);
    }
    void add(const benchmark::BenchmarkReporter::Run& run)
    {
        Entry e;
        e.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        e.counters = run.counters;
        m_runs[run.run_name.function_name + "/" + run.run_name.args] = e;
    }

private:
    struct Entry {
        double seconds = 0;
        benchmark::UserCounters counters;
    };
    std::map<std::string, Entry> m_runs;
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(std::function<void(const Medians&)> summary)
        : m_summary(std::move(summary))
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") m_medians.add(r);
            if (r.run_type == Run::RT_Iteration && r.repetitions <= 1) m_medians.add(r);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_summary(m_medians);
    }

private:
    std::function<void(const Medians&)> m_summary;
    Medians m_medians;
};

// Runs every registered benchmark with the defaults above and then the summary.
inline int runWithSummary(int argc, char** argv, std::function<void(const Medians&)> summary)
{
    std::vector<std::string> args(argv, argv + argc);
    auto given = [&](const char* flag) {
        for (const std::string& a : args)
            if (a.compare(0, std::strlen(flag), flag) == 0) return true;
        return false;
    };
    if (!given("--benchmark_repetitions")) args.push_back("--benchmark_repetitions=9");
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back("--benchmark_enable_random_interleaving=true");
    if (!given("--benchmark_display_aggregates_only"))
        args.push_back("--benchmark_display_aggregates_only=true");
    if (!given("--benchmark_min_time")) args.push_back("--benchmark_min_time=0.2");
    std::vector<char*> ptrs;
    for (std::string& a : args)
        ptrs.push_back(a.data());
    int n = int(ptrs.size());
    benchmark::Initialize(&n, ptrs.data());
    if (benchmark::ReportUnrecognizedArguments(n, ptrs.data())) return 1;
    MedianReporter reporter(std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// A ratio of two medians, or "-" when either is missing.
inline std::string ratioText(double num, double den)
{
    if (num <= 0 || den <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", num / den);
    return buf;
}

} // namespace varnock_bench
