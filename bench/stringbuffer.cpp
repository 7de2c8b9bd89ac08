// Building a large text by many small appends: StringBuffer beside std::string. Both must stay
// linear in the final size; the per-byte time should not rise with the total.

#include <varnock/foundation/StringBuffer.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char kLine[] = "Received: from mail.example.org by relay; Sat, 26 Dec 2026\r\n";

void BM_StringBufferAppend(benchmark::State& state)
{
    const auto total = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        varnock::StringBuffer sb;
        while (sb.getSize() < total)
            sb.append(kLine);
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_StdStringAppend(benchmark::State& state)
{
    const auto total = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::string s;
        while (s.size() < total)
            s.append(kLine);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_StringBufferAppend)->Range(1 << 12, 1 << 28);
BENCHMARK(BM_StdStringAppend)->Range(1 << 12, 1 << 28);

BENCHMARK_MAIN();
