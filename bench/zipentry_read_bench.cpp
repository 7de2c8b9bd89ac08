// Reading every member of an archive of about 1 GB of mixed files (made once, at run time, from
// the system's own files under /usr, by Info-ZIP's zip at its default level, in the temporary
// directory) through the entry model: each member decoded into memory with its CRC-32 and size
// checked. Beside it, on the same file in the same run: Info-ZIP's `unzip -p > /dev/null` and
// Python's zipfile reading every member. The peers run as programs, so their time includes their
// start-up (tiny against a gigabyte).
//
// Memory: the counters give the largest member and how far the process's peak resident size
// grew while the entry model read the archive; it must stay near the largest member (the decoded
// content is held whole, the compressed bytes of a large member are streamed), not the archive.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/zip/ZipSystem.h>
#include <varnock/zip/ZipWalk.h>

#include "support/PeakRss.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr unsigned long long kTargetBytes = 1000ull * 1000 * 1000;

// Picks regular files under /usr until their sizes add up to the target (a file is taken again
// under another directory when /usr holds less), and zips the list.
const std::string& archivePath()
{
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path();
        const std::string p = (dir / "varnock-bench-read-1g.zip").string();
        if (std::filesystem::exists(p)) return p;
        const std::string list = (dir / "varnock-bench-read-1g.list").string();
        const std::string pick =
            "python3 - <<'PY'\n"
            "import os\n"
            "files, total = [], 0\n"
            "for root in ('/usr/lib', '/usr/share', '/usr/bin'):\n"
            "    for d, dirs, names in os.walk(root):\n"
            "        dirs.sort()\n"
            "        for n in sorted(names):\n"
            "            f = os.path.join(d, n)\n"
            "            if os.path.islink(f) or not os.path.isfile(f): continue\n"
            "            s = os.path.getsize(f)\n"
            "            if s == 0 or s > 200000000 or not os.access(f, os.R_OK): continue\n"
            "            files.append(f); total += s\n"
            "            if total >= " +
            std::to_string(kTargetBytes) +
            ": break\n"
            "        if total >= " +
            std::to_string(kTargetBytes) +
            ": break\n"
            "    if total >= " +
            std::to_string(kTargetBytes) +
            ": break\n"
            "open('" +
            list +
            "', 'w').write('\\n'.join(f[1:] for f in files) + '\\n')\n"
            "PY";
        if (std::system(pick.c_str()) != 0 ||
            std::system(("cd / && zip -q -@ '" + p + "' < '" + list + "'").c_str()) != 0)
            std::fprintf(stderr, "cannot make the archive\n");
        std::filesystem::remove(list);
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
    state.SetBytesProcessed(state.iterations() *
                            std::int64_t(std::filesystem::file_size(archivePath())));
}

void BM_EntryModelReadEveryMember(benchmark::State& state)
{
    const std::string& path = archivePath();
    ZipSystem* system = new ZipSystem();
    system->addRef();
    auto zipObject = std::make_unique<ClsZip2>(system);
    ClsZip2* zip = zipObject.get();
    system->registerZip(std::move(zipObject));
    OwnedPtrArray<ZipWalkEntry> walked;
    StringBuffer comment;
    ZipEndRecord end;
    LogNull log;
    if (!ZipWalk().walkFile(path.c_str(), log, walked, comment, end, 437)) {
        state.SkipWithError("walk failed");
        system->release();
        return;
    }
    zip->setOpenedPath(path.c_str());
    std::vector<ClsZipEntry2*> entries;
    unsigned long long total = 0, largest = 0;
    while (walked.getSize() > 0) {
        auto e = ClsZipEntry2::newMappedEntry(zip, walked.removeAt(0));
        total += e->getUncompressedLength();
        if (e->getUncompressedLength() > largest) largest = e->getUncompressedLength();
        entries.push_back(e.get());
        system->registerEntry(std::move(e));
    }
    const unsigned long long rssBefore = varnock_bench::peakRss();
    for (auto _ : state) {
        for (ClsZipEntry2* e : entries) {
            if (e->isDirectory()) continue;
            DataBuffer content;
            if (!e->inflateToBuffer(content, &log)) {
                state.SkipWithError("a member failed to decode");
                system->release();
                return;
            }
            benchmark::DoNotOptimize(content.getData2());
        }
    }
    state.counters["members"] = double(entries.size());
    state.counters["contentMB"] = double(total) / 1e6;
    state.counters["largestMemberMB"] = double(largest) / 1e6;
    state.counters["peakRssGrowthMB"] = double(varnock_bench::peakRss() - rssBefore) / 1e6;
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::filesystem::file_size(path)));
    system->release();
}

void BM_UnzipPipeToNull(benchmark::State& state)
{
    runPeer(state, "unzip -p '" + archivePath() + "'");
}

void BM_PythonZipfileReadEveryMember(benchmark::State& state)
{
    runPeer(state, "python3 -c \"import zipfile\nwith zipfile.ZipFile('" + archivePath() +
                       "') as z:\n    for i in z.infolist(): z.read(i)\"");
}

} // namespace

BENCHMARK(BM_EntryModelReadEveryMember)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_UnzipPipeToNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PythonZipfileReadEveryMember)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_MAIN();
