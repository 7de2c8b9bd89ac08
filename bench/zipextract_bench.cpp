// Unzipping an archive of about 1 GB of the system's own files (/usr/include, then /usr/lib,
// made once per run with `zip -6`) with the archive object's Unzip, beside Info-ZIP's `unzip`
// and 7-Zip's `7zz x` on the same archive in the same run, each into a fresh directory under the
// temporary directory. The peers run as programs, so their time includes their start-up (tiny
// against a gigabyte). VARNOCK_BENCH_BYTES sets another size of the tree.
//
// The library runs with its default threads (argument 0: VARNOCK_ZIP_THREADS or the processors,
// at most 8) and with one thread (argument 1), so the gain of the workers can be read beside
// the peers.
//
// Counters: the bytes written per second, and for the library how far the process's peak
// resident size grew while it extracted; it must stay bounded, whatever the archive's size.

#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ZipSystem.h>

#include "support/PeakRss.h"
#include "support/TreeBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace varnock;

namespace {

using varnock_bench::tempPath;
using varnock_bench::treeTargetBytes;

struct Archive {
    std::string path;
    unsigned long long contentBytes = 0;
    bool ok = false;
};

// The archive of the tree, made once per run.
const Archive& archive()
{
    static const Archive made = [] {
        Archive a;
        a.path = tempPath("varnock-bench-extract.zip");
        const std::string list = tempPath("varnock-bench-extract.list");
        const std::string pick = "cd / && find usr/include usr/lib -type f -readable -size -200M "
                                 "-printf '%s %p\\n' 2>/dev/null | sort -k2 | awk -v max=" +
                                 std::to_string(treeTargetBytes()) +
                                 " '{ if (t >= max) exit; t += $1; print $2 }' > '" + list + "'";
        std::filesystem::remove(a.path);
        if (std::system(pick.c_str()) != 0) return a;
        const std::string zip = "cd / && zip -q -6 -@ '" + a.path + "' < '" + list + "'";
        if (std::system(zip.c_str()) != 0) return a;
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) a.contentBytes += std::filesystem::file_size("/" + line);
        a.ok = true;
        return a;
    }();
    return made;
}

// An empty target, with what earlier runs wrote already on disk, so that no run pays for the
// write-back of the one before.
std::string freshTarget(const std::string& name)
{
    const std::string dir = tempPath(name);
    std::filesystem::remove_all(dir);
    if (std::system("sync") != 0) return dir;
    return dir;
}

void runPeer(benchmark::State& state, const std::string& name, const std::string& command)
{
    const Archive& a = archive();
    if (!a.ok) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = freshTarget(name);
        state.ResumeTiming();
        std::string cmd = command;
        cmd.replace(cmd.find("DIR"), 3, "'" + dir + "'");
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("peer failed: " + command).c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(a.contentBytes));
    std::filesystem::remove_all(tempPath(name));
}

void BM_InfoZipUnzip(benchmark::State& state)
{
    runPeer(state, "varnock-bench-unzip", "unzip -q -o '" + archive().path + "' -d DIR");
}

void BM_SevenZipExtract(benchmark::State& state)
{
    runPeer(state, "varnock-bench-7zz", "7zz x -bd -y -oDIR '" + archive().path + "'");
}

// VARNOCK_ZIP_THREADS for the scope when threads is not 0.
class ThreadSetting {
public:
    explicit ThreadSetting(unsigned threads) : m_set(threads != 0)
    {
        if (!m_set) return;
        if (const char* old = std::getenv("VARNOCK_ZIP_THREADS")) m_old = old, m_had = true;
        setenv("VARNOCK_ZIP_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~ThreadSetting()
    {
        if (!m_set) return;
        if (m_had)
            setenv("VARNOCK_ZIP_THREADS", m_old.c_str(), 1);
        else
            unsetenv("VARNOCK_ZIP_THREADS");
    }

private:
    bool m_set;
    bool m_had = false;
    std::string m_old;
};

void BM_ArchiveUnzip(benchmark::State& state)
{
    const Archive& a = archive();
    if (!a.ok) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    const ThreadSetting threads(unsigned(state.range(0)));
    unsigned long long growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = freshTarget("varnock-bench-varnock");
        ZipSystem* system = new ZipSystem();
        system->addRef();
        auto owned = std::make_unique<ClsZip2>(system);
        ClsZip2* zip = owned.get();
        system->registerZip(std::move(owned));
        const unsigned long long before = varnock_bench::peakRss();
        state.ResumeTiming();
        XString name;
        name.setFromUtf8(a.path.c_str());
        bool ok = zip->OpenZip(name);
        XString target;
        target.setFromUtf8(dir.c_str());
        ok = ok && zip->Unzip(target, nullptr) >= 0;
        state.PauseTiming();
        growth = varnock_bench::peakRss() - before;
        system->release();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the extraction failed");
            return;
        }
    }
    state.counters["peakRssGrowthMB"] = double(growth) / 1e6;
    state.SetBytesProcessed(state.iterations() * std::int64_t(a.contentBytes));
    std::filesystem::remove_all(tempPath("varnock-bench-varnock"));
}

} // namespace

BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SevenZipExtract)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ArchiveUnzip)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_MAIN();
