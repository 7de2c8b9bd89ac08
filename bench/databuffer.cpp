// Building a large byte buffer by many small appends: DataBuffer beside std::vector. The reported
// capacity of DataBuffer grows in 20,000-byte steps, but the block underneath must grow
// geometrically, so the per-byte time should not rise with the total.

#include <varnock/foundation/DataBuffer.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const char kBlock[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde";
constexpr unsigned kBlockSize = sizeof(kBlock) - 1;

void BM_DataBufferAppend(benchmark::State& state)
{
    const auto total = static_cast<varnock::u32>(state.range(0));
    for (auto _ : state) {
        varnock::DataBuffer b;
        while (b.getSize() < total)
            b.append(kBlock, kBlockSize);
        benchmark::DoNotOptimize(b.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DataBufferAppendChar(benchmark::State& state)
{
    const auto total = static_cast<varnock::u32>(state.range(0));
    for (auto _ : state) {
        varnock::DataBuffer b;
        while (b.getSize() < total)
            b.appendChar('x');
        benchmark::DoNotOptimize(b.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_StdVectorAppend(benchmark::State& state)
{
    const auto total = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::vector<char> v;
        while (v.size() < total)
            v.insert(v.end(), kBlock, kBlock + kBlockSize);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_DataBufferAppend)->Range(1 << 12, 1 << 28);
BENCHMARK(BM_DataBufferAppendChar)->Range(1 << 12, 1 << 26);
BENCHMARK(BM_StdVectorAppend)->Range(1 << 12, 1 << 28);

BENCHMARK_MAIN();
