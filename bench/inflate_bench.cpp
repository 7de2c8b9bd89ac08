// Raw-deflate decoding speed beside zlib's inflate on the same compressed bytes: a text corpus
// (this repository's own sources, repeated to 8 MiB) and binary data (this program's image and
// the shared libraries it has loaded, up to 8 MiB).
// Throughput is reported in bytes of decoded output per second.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr size_t kCorpusSize = 8u << 20;

std::string readAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string textCorpus()
{
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root / "src", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files)
        all += readAll(f);
    if (all.empty()) all = "no sources found; fallback text for the corpus\n";
    std::string corpus;
    while (corpus.size() < kCorpusSize)
        corpus += all;
    corpus.resize(kCorpusSize);
    return corpus;
}

// This program's image followed by the shared libraries it has mapped (the C++ runtime,
// libcrypto, ...), in the order the loader lists them.
std::string binaryCorpus()
{
    std::string image = readAll("/proc/self/exe");
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> seen;
    for (std::string line; std::getline(maps, line) && image.size() < kCorpusSize;) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos || line.find(".so") == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
        seen.push_back(path);
        image += readAll(path);
    }
    if (image.size() > kCorpusSize) image.resize(kCorpusSize);
    return image;
}

std::string rawDeflate(const std::string& in, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Corpus {
    std::string original;
    std::string compressed;
};

const Corpus& corpus(int which)
{
    static const Corpus text{textCorpus(), ""};
    static const Corpus binary{binaryCorpus(), ""};
    static Corpus c[2] = {{text.original, rawDeflate(text.original, 6)},
                          {binary.original, rawDeflate(binary.original, 6)}};
    return c[which];
}

void reportSizes(benchmark::State& state, const Corpus& c)
{
    state.SetBytesProcessed(s64(state.iterations()) * s64(c.original.size()));
    state.counters["ratio"] = double(c.original.size()) / double(c.compressed.size());
}

void BM_InflateState2_Memory(benchmark::State& state)
{
    const Corpus& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        InflateState2 decoder;
        DataBuffer out;
        decoder.inflateMemory(reinterpret_cast<const u8*>(c.compressed.data()),
                              u32(c.compressed.size()), out);
        if (out.getSize() != c.original.size()) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(out.getData2());
    }
    reportSizes(state, c);
}

void BM_InflateState2_Stream(benchmark::State& state)
{
    const Corpus& c = corpus(int(state.range(0)));
    std::vector<u8> sink(c.original.size());
    for (auto _ : state) {
        InflateState2 decoder;
        size_t inPos = 0;
        size_t outPos = 0;
        decoder.inflateStream(
            [&](u8* buf, u32 max, u32& got) {
                got = u32(std::min<size_t>(max, c.compressed.size() - inPos));
                std::memcpy(buf, c.compressed.data() + inPos, got);
                inPos += got;
                return true;
            },
            [&](const u8* data, u32 n) {
                const size_t take = std::min<size_t>(n, sink.size() - outPos);
                std::memcpy(sink.data() + outPos, data, take);
                outPos += take;
                return u32(take);
            });
        if (outPos != c.original.size()) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(sink.data());
    }
    reportSizes(state, c);
}

// zlib's one-shot decoding into a buffer of the known output size, allocated per run like ours.
void BM_Zlib_Inflate(benchmark::State& state)
{
    const Corpus& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<u8[]> out(new u8[c.original.size()]);
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.compressed.data()));
        z.avail_in = uInt(c.compressed.size());
        z.next_out = out.get();
        z.avail_out = uInt(c.original.size());
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.get());
    }
    reportSizes(state, c);
}

} // namespace

BENCHMARK(BM_InflateState2_Memory)
    ->ArgName("binary")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateState2_Stream)
    ->ArgName("binary")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Inflate)->ArgName("binary")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
