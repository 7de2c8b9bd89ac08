// Opening Zip archives of many members through the Zip facade, and walking them with entry
// handles. The archives (100,000 and 1,000,000 small stored members, names in 500 directories;
// one more of 100,000 whose members carry the time and owner extra fields that Info-ZIP's zip
// writes on Unix) are written once by this program into the temporary directory: the generator
// writes the records itself, which is quicker than any peer at a million members.
//
// Counters: "heap_per_entry" is what the heap holds after the open above what it held before
// (glibc's mallinfo2, mapped blocks included), divided by the members; "rss_growth" is how far
// the process's peak resident size grew during the first open of that size in the program.
// The walk goes FirstEntry, then NextEntry to the end, reading each entry's name and size
// through its handle; GetEntryByID returns a new handle of the last of 60,000 entries; the
// reopen case opens the same archive again and again on one object and reports what the heap
// and the registry hold afterwards.

#include <varnock/foundation/XString.h>
#include <varnock/zip/ZipDn.h>
#include <varnock/zip/ZipEntryDn.h>
#include <varnock/zip/ZipSystem.h>

#include "support/PeakRss.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace varnock;

namespace {

void put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, unsigned long v)
{
    put16(out, unsigned(v & 0xFFFF));
    put16(out, unsigned(v >> 16));
}

// The CRC-32 of the Zip format, bit by bit (the contents are a few bytes each).
unsigned long crc32Of(const std::string& text)
{
    unsigned long crc = 0xFFFFFFFFul;
    for (unsigned char c : text) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320ul : 0);
    }
    return crc ^ 0xFFFFFFFFul;
}

// The extra fields of a member zipped by Info-ZIP on Unix: extended time ("UT", the local one
// with modification and access time, the central one with modification time) and owner ("ux").
const std::string kLocalExtra = std::string("UT\x09\x00\x03", 5) + std::string(8, '\x11') +
                                std::string("ux\x0b\x00\x01\x04", 6) + std::string(4, '\0') +
                                std::string("\x04", 1) + std::string(4, '\0');
const std::string kCentralExtra = std::string("UT\x05\x00\x03", 5) + std::string(4, '\x11') +
                                  std::string("ux\x0b\x00\x01\x04", 6) + std::string(4, '\0') +
                                  std::string("\x04", 1) + std::string(4, '\0');

// An archive of n stored members "dirNNN/fileNNNNNNN.txt" holding "member N\n", with or without
// the extra fields above.
std::string archiveOf(int n, bool extras = false)
{
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("varnock-bench-open-" + std::to_string(n) + (extras ? "-extras" : "") + ".zip"))
            .string();
    const std::string localExtra = extras ? kLocalExtra : std::string();
    const std::string centralExtra = extras ? kCentralExtra : std::string();
    if (std::filesystem::exists(path)) return path;
    std::vector<unsigned char> local;
    std::vector<unsigned char> central;
    char name[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "dir%03d/file%07d.txt", i % 500, i);
        const std::string data = "member " + std::to_string(i) + "\n";
        const unsigned long crc = crc32Of(data);
        const unsigned long offset = local.size();
        const size_t nameLength = std::strlen(name);
        put32(local, 0x04034b50);
        put16(local, 10);
        put16(local, 0);
        put16(local, 0);
        put16(local, 0);
        put16(local, 0x5821);
        put32(local, crc);
        put32(local, data.size());
        put32(local, data.size());
        put16(local, unsigned(nameLength));
        put16(local, unsigned(localExtra.size()));
        local.insert(local.end(), name, name + nameLength);
        local.insert(local.end(), localExtra.begin(), localExtra.end());
        local.insert(local.end(), data.begin(), data.end());
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x5821);
        put32(central, crc);
        put32(central, data.size());
        put32(central, data.size());
        put16(central, unsigned(nameLength));
        put16(central, unsigned(centralExtra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0x20);
        put32(central, offset);
        central.insert(central.end(), name, name + nameLength);
        central.insert(central.end(), centralExtra.begin(), centralExtra.end());
    }
    std::vector<unsigned char> end;
    const unsigned count = n > 0xFFFF ? 0xFFFF : unsigned(n);
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, central.size());
    put32(end, local.size());
    put16(end, 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return std::string();
    std::fwrite(local.data(), 1, local.size(), f);
    std::fwrite(central.data(), 1, central.size(), f);
    std::fwrite(end.data(), 1, end.size(), f);
    std::fclose(f);
    return path;
}

long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

void BM_OpenZip(benchmark::State& state)
{
    const int members = int(state.range(0));
    const bool extras = state.range(1) != 0;
    XString path;
    path.setFromUtf8(archiveOf(members, extras).c_str());
    double perEntry = 0;
    // The first open of each size in the program's life (the library runs this function more
    // than once per size); later ones find the peak reached.
    static std::map<std::pair<int, bool>, double> firstRssGrowth;
    for (auto _ : state) {
        state.PauseTiming();
        auto zip = std::make_unique<ZipDn>();
        const long long heapBefore = heapInUse();
        const unsigned long long rssBefore = varnock_bench::peakRss();
        state.ResumeTiming();
        const bool ok = zip->OpenZip(path);
        state.PauseTiming();
        if (!ok || zip->get_NumEntries() != members) {
            state.SkipWithError("open failed");
            return;
        }
        perEntry = double(heapInUse() - heapBefore) / members;
        if (firstRssGrowth.count({members, extras}) == 0)
            firstRssGrowth[{members, extras}] = double(varnock_bench::peakRss() - rssBefore);
        zip.reset();
        state.ResumeTiming();
    }
    state.counters["heap_per_entry"] = perEntry;
    state.counters["rss_growth"] = firstRssGrowth[{members, extras}];
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_OpenZip)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->ArgNames({"members", "extras"})
    ->Unit(benchmark::kMillisecond);

void BM_WalkEntries(benchmark::State& state)
{
    const int members = int(state.range(0));
    XString path;
    path.setFromUtf8(archiveOf(members).c_str());
    ZipDn zip;
    // Opened twice, so that the registry holds what the first open left behind.
    if (!zip.OpenZip(path) || !zip.OpenZip(path)) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        int seen = 0;
        unsigned long long bytes = 0;
        XString name;
        std::unique_ptr<ZipEntryDn> entry(zip.FirstEntry());
        while (entry) {
            entry->get_FileName(name);
            bytes += entry->get_UncompressedLength();
            ++seen;
            entry.reset(entry->NextEntry());
        }
        if (seen != members) {
            state.SkipWithError("walk stopped early");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * members);
}
BENCHMARK(BM_WalkEntries)->Arg(70000)->Unit(benchmark::kMillisecond);

// One property read through the handle of the last of 60,000 entries.
void BM_LastEntryCall(benchmark::State& state)
{
    XString path;
    path.setFromUtf8(archiveOf(60000).c_str());
    ZipDn zip;
    if (!zip.OpenZip(path) || !zip.OpenZip(path)) {
        state.SkipWithError("open failed");
        return;
    }
    std::unique_ptr<ZipEntryDn> last(zip.GetEntryByIndex(zip.get_NumEntries() - 1));
    if (!last) {
        state.SkipWithError("no last entry");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(last->get_UncompressedLength());
}
BENCHMARK(BM_LastEntryCall);

// The lookup by id of the last of 60,000 entries (a new handle each time).
void BM_GetEntryByID(benchmark::State& state)
{
    XString path;
    path.setFromUtf8(archiveOf(60000).c_str());
    ZipDn zip;
    if (!zip.OpenZip(path)) {
        state.SkipWithError("open failed");
        return;
    }
    std::unique_ptr<ZipEntryDn> last(zip.GetEntryByIndex(zip.get_NumEntries() - 1));
    const u32 id = last ? last->get_EntryID() : 0;
    for (auto _ : state) {
        std::unique_ptr<ZipEntryDn> found(zip.GetEntryByID(id));
        if (!found) {
            state.SkipWithError("not found");
            return;
        }
    }
}
BENCHMARK(BM_GetEntryByID);

void BM_Reopen(benchmark::State& state)
{
    constexpr int kMembers = 100000;
    XString path;
    path.setFromUtf8(archiveOf(kMembers).c_str());
    ZipDn zip;
    // Opened twice before the count starts: the first reopen makes the registry's list of free
    // slots, once.
    if (!zip.OpenZip(path) || !zip.OpenZip(path)) {
        state.SkipWithError("open failed");
        return;
    }
    const long long heapAfterFirst = heapInUse();
    for (auto _ : state) {
        if (!zip.OpenZip(path)) {
            state.SkipWithError("reopen failed");
            return;
        }
    }
    state.counters["heap_growth_per_reopen"] =
        double(heapInUse() - heapAfterFirst) / double(state.iterations());
    state.counters["registry_entries"] = zip.getSystem()->getNumEntries();
    state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_Reopen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
