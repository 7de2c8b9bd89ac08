// Zipping a tree of about 1 GB of the system's own files (/usr/include and /usr/lib, files taken
// again under another name when they hold less) with the archive writer, beside Info-ZIP's
// `zip -6` and 7-Zip's `7zz a -tzip -mx=5` on the same list of files in the same run. The writer
// runs with its default threads and with one; the peers run as programs, so their time includes
// their start-up (tiny against a gigabyte). The archives go into the temporary directory.
// VARNOCK_BENCH_BYTES sets another size of the tree.
//
// Counters: the archive's size (and its ratio to zip's), and for the writer how far the process's
// peak resident size grew while it wrote; it must stay near the writer's memory budget, whatever
// the tree's size.

#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsZip2.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipSystem.h>

#include "support/PeakRss.h"
#include "support/TreeBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace varnock;

namespace {

using varnock_bench::tempPath;
using varnock_bench::treeTargetBytes;

// The list of files (paths relative to /, one a line), made once per run.
const std::vector<std::string>& fileList()
{
    static const std::vector<std::string> files = [] {
        const std::string list = tempPath("varnock-bench-write.list");
        const std::string target = std::to_string(treeTargetBytes());
        const std::string pick =
            "python3 - <<'PY'\n"
            "import os\n"
            "files, total = [], 0\n"
            "while total < " +
            target +
            ":\n"
            "    before = total\n"
            "    for root in ('/usr/include', '/usr/lib'):\n"
            "        for d, dirs, names in os.walk(root):\n"
            "            dirs.sort()\n"
            "            for n in sorted(names):\n"
            "                f = os.path.join(d, n)\n"
            "                if os.path.islink(f) or not os.path.isfile(f): continue\n"
            "                if not os.access(f, os.R_OK): continue\n"
            "                s = os.path.getsize(f)\n"
            "                if s > 200000000: continue\n"
            "                files.append(f[1:]); total += s\n"
            "                if total >= " +
            target +
            ": break\n"
            "            if total >= " +
            target +
            ": break\n"
            "        if total >= " +
            target +
            ": break\n"
            "    if total == before: break\n"
            "open('" +
            list +
            "', 'w').write('\\n'.join(files) + '\\n')\n"
            "PY";
        std::vector<std::string> out;
        if (std::system(pick.c_str()) != 0) return out;
        std::ifstream in(list);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(line);
        return out;
    }();
    return files;
}

// The list with a file that appears again named apart, as the tree repeats its files.
const std::string& listFile()
{
    static const std::string path = [] {
        const std::string p = tempPath("varnock-bench-write.list");
        fileList();
        return p;
    }();
    return path;
}

unsigned long long& zipSize()
{
    static unsigned long long size = 0;
    return size;
}

void report(benchmark::State& state, const std::string& archive)
{
    const auto size = std::filesystem::file_size(archive);
    state.counters["archiveMB"] = double(size) / 1e6;
    if (zipSize() != 0) state.counters["sizeVsZip"] = double(size) / double(zipSize());
    unsigned long long content = 0;
    for (const std::string& f : fileList())
        content += std::filesystem::file_size("/" + f);
    state.SetBytesProcessed(state.iterations() * std::int64_t(content));
}

void runPeer(benchmark::State& state, const std::string& archive, const std::string& command)
{
    for (auto _ : state) {
        std::filesystem::remove(archive);
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("peer failed: " + command).c_str());
            return;
        }
    }
    report(state, archive);
}

void BM_InfoZipLevel6(benchmark::State& state)
{
    const std::string archive = tempPath("varnock-bench-infozip.zip");
    runPeer(state, archive, "cd / && zip -q -6 -@ '" + archive + "' < '" + listFile() + "'");
    zipSize() = std::filesystem::file_size(archive);
}

void BM_SevenZipLevel5(benchmark::State& state)
{
    const std::string archive = tempPath("varnock-bench-7zz.zip");
    runPeer(state, archive,
            "cd / && 7zz a -bd -tzip -mx=5 '" + archive + "' @'" + listFile() + "'");
}

void BM_ArchiveWriter(benchmark::State& state)
{
    const std::string archive = tempPath("varnock-bench-varnock.zip");
    const std::string threads = std::to_string(state.range(0));
    if (state.range(0) > 0)
        setenv("VARNOCK_ZIP_THREADS", threads.c_str(), 1);
    else
        unsetenv("VARNOCK_ZIP_THREADS");
    unsigned long long growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(archive);
        ZipSystem* system = new ZipSystem();
        system->addRef();
        auto owned = std::make_unique<ClsZip2>(system);
        ClsZip2* zip = owned.get();
        system->registerZip(std::move(owned));
        XString name;
        name.setFromUtf8(archive.c_str());
        zip->NewZip(name);
        XString temp;
        temp.setFromUtf8(std::filesystem::temp_directory_path().c_str());
        zip->put_TempDir(temp);
        const unsigned long long before = varnock_bench::peakRss();
        state.ResumeTiming();
        for (const std::string& f : fileList())
            zip->addEntry(ClsZipEntry2::newFileEntry(zip, f.c_str(), ("/" + f).c_str()),
                          *zip->getLog());
        if (!zip->WriteZipAndClose(nullptr)) {
            state.SkipWithError("the write failed");
            system->release();
            return;
        }
        state.PauseTiming();
        growth = varnock_bench::peakRss() - before;
        system->release();
        state.ResumeTiming();
    }
    state.counters["peakRssGrowthMB"] = double(growth) / 1e6;
    report(state, archive);
    unsetenv("VARNOCK_ZIP_THREADS");
}

} // namespace

BENCHMARK(BM_InfoZipLevel6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SevenZipLevel5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ArchiveWriter)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_MAIN();
