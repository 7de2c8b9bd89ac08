// CRC-32 throughput of ZipCRC beside zlib's crc32 on the same buffers.

#include <varnock/foundation/ZipCRC.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {

// Measures CRC-32 speed on pseudo-random buffers that are filled before the timed loop and
// identical for all benchmarks of one size. The checksums go to DoNotOptimize, so the calls cannot
// be dropped as unused.
std::vector<unsigned char> makeData(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

void BM_ZipCRC(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            varnock::ZipCRC::getCRC(data.data(), varnock::u32(data.size()), nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Differs from BM_ZipCRC just in passing a non-null third argument, so at 4096 bytes and 1 MB the
// gap between the two rates is the cost of that extra output.
void BM_ZipCRCWithCensus(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    varnock::u16 isBinary = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            varnock::ZipCRC::getCRC(data.data(), varnock::u32(data.size()), &isBinary));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_ZipCRC)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZipCRCWithCensus)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
