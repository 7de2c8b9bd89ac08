// Listing a Zip archive of 100,000 small members (made once by Python's zipfile in the temporary
// directory) with ZipWalk from the file, beside Python's zipfile.ZipFile(...).infolist() and
// Info-ZIP's `unzip -l` on the same file in the same run. The peers run as programs, so their
// time includes their start-up; each peer's start-up alone is measured too (an empty listing).

#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/zip/ZipWalk.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace varnock;

namespace {

constexpr int kMembers = 100000;

const std::string& archivePath()
{
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / "varnock-bench-100k.zip").string();
        if (!std::filesystem::exists(p)) {
            const std::string cmd =
                "python3 -c \"import zipfile\nwith zipfile.ZipFile('" + p +
                "', 'w', zipfile.ZIP_DEFLATED) as z:\n    for i in range(" +
                std::to_string(kMembers) +
                "): z.writestr('dir%03d/file%06d.txt' % (i % 500, i), 'member %d\\n' % i)\"";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make the archive\n");
        }
        return p;
    }();
    return path;
}

void runPeer(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("peer failed: " + command).c_str());
            return;
        }
    }
}

void BM_ZipWalkList(benchmark::State& state)
{
    const std::string& path = archivePath();
    for (auto _ : state) {
        LogNull log;
        OwnedPtrArray<ZipWalkEntry> entries;
        StringBuffer comment;
        ZipEndRecord end;
        if (!ZipWalk().walkFile(path.c_str(), log, entries, comment, end, 437) ||
            entries.getSize() != kMembers) {
            state.SkipWithError("walk failed");
            return;
        }
        benchmark::DoNotOptimize(entries.lastElement());
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void BM_PythonZipfileList(benchmark::State& state)
{
    runPeer(state,
            "python3 -c \"import zipfile; zipfile.ZipFile('" + archivePath() + "').infolist()\"");
}

void BM_PythonStartup(benchmark::State& state)
{
    runPeer(state, "python3 -c \"import zipfile\"");
}

void BM_UnzipList(benchmark::State& state)
{
    runPeer(state, "unzip -l " + archivePath());
}

} // namespace

BENCHMARK(BM_ZipWalkList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonZipfileList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipList)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
