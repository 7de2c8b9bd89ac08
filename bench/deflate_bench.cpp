// Raw deflate at levels 1, 6 and 9: ZeeStream beside zlib (deflateInit2 with -15 window bits) and
// libdeflate (whole-buffer compressor) on the same corpora in the same run, interleaved; the
// summary gives the ratios of the medians: speed (> 1: ours is faster) and compressed size
// (< 1: ours is smaller), then the peak heap of one compression of each corpus. Every stream of
// ours is checked once to inflate back to its input with zlib. Corpora: support/CodecCorpus.h.

#include "support/CodecCorpus.h"
#include "support/HeapMeter.h"
#include "support/MedianRatios.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using varnock_bench::corpus;
using varnock_bench::Corpus;

// Times three raw deflate compressors on two corpora at these levels, then prints how they
// compare. Each compressor is wrapped in a function of the same shape (input, level, reusable
// output, returning the compressed size), so one template can time them all. The compressed size
// travels to the summary as a benchmark counter, and the summary finds times and sizes by
// benchmark name. Validity and heap use are measured in the summary, by separate compressions
// outside the timed loops.
constexpr int kLevels[] = {1, 6, 9};

size_t oursOnce(const std::string& in, int level, varnock::DataBuffer& out)
{
    varnock::DataBuffer src;
    // src refers to the bytes of the string instead of holding its own, so in must stay alive
    // until releaseData. The const_cast is there because borrowData takes a pointer to non-const.
    src.borrowData(reinterpret_cast<varnock::u8*>(const_cast<char*>(in.data())),
                   varnock::u32(in.size()));
    // out is reused between iterations; clearing it makes the returned size that of this stream
    // alone.
    out.clear();
    varnock::ZeeStream::compressMemory(src, out, level);
    src.releaseData();
    return out.getSize();
}

size_t zlibOnce(const std::string& in, int level, std::vector<unsigned char>& out)
{
    // Zeroing the struct leaves the allocator fields null, which tells zlib to use its default
    // allocator; deflateInit2 reads them.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound has to follow deflateInit2, as it depends on the chosen settings. With that
    // much room a single deflate call with Z_FINISH completes the stream.
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Read before deflateEnd releases the stream. The vector keeps the size of the bound, so the
    // compressed length is known only from this return value.
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

size_t libdeflateOnce(const std::string& in, int level, std::vector<unsigned char>& out)
{
    // The compressor is allocated on each call, as the zlib side does its init, so both pay for
    // setup in the measured time.
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    out.resize(libdeflate_deflate_compress_bound(c, in.size()));
    // The result would be 0 if the output did not fit, which the bound rules out.
    const size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

void finish(benchmark::State& state, const Corpus& c, size_t size)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes.size()));
    // The summary looks this counter up by the name "size", so the two must agree. The ratio is
    // compressed over original: 25 bytes from 100 give 0.25.
    state.counters["size"] = double(size);
    state.counters["ratio"] = double(size) / double(c.bytes.size());
    state.SetLabel(c.name);
}

// Times compressOnce(input, level, out) on the corpus and level of the benchmark's arguments.
template <class Out, class CompressOnce>
void timeCompressor(benchmark::State& state, CompressOnce compressOnce)
{
    const Corpus& c = corpus(int(state.range(0)));
    // Declared outside the loop so that later iterations reuse the space the first one acquired.
    // Out cannot be deduced from the arguments, hence the explicit template argument in the
    // callers.
    Out out;
    size_t size = 0;
    for (auto _ : state)
        size = compressOnce(c.bytes, int(state.range(1)), out);
    finish(state, c, size);
}

void BM_Deflate_Ours(benchmark::State& state)
{
    timeCompressor<varnock::DataBuffer>(state, oursOnce);
}

void BM_Deflate_Zlib(benchmark::State& state)
{
    timeCompressor<std::vector<unsigned char>>(state, zlibOnce);
}

void BM_Deflate_Libdeflate(benchmark::State& state)
{
    timeCompressor<std::vector<unsigned char>>(state, libdeflateOnce);
}

void levelsAndCorpora(benchmark::internal::Benchmark* b)
{
    // These names become part of the benchmark names, as in "corpus:0/level:6", and summary builds
    // the same text to look up its medians; change both together. Two corpora at three levels give
    // six rows per compressor.
    b->ArgNames({"corpus", "level"});
    for (int which : {0, 1})
        for (int level : kLevels)
            b->Args({which, level});
    b->Unit(benchmark::kMillisecond);
}

// Inflates a raw deflate stream with zlib; true when it gives exactly `expected`.
bool zlibInflatesTo(const unsigned char* data, size_t size, const std::string& expected)
{
    // The spare byte lets a stream that is one byte too long show up as a wrong total_out, and
    // keeps the output pointer valid when expected is empty.
    std::vector<unsigned char> back(expected.size() + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = back.data();
    z.avail_out = uInt(back.size());
    const int rc = inflate(&z, Z_FINISH);
    // Z_STREAM_END rules out a truncated stream, and the sizes are compared first so that memcmp
    // stays within what was inflated.
    const bool same = rc == Z_STREAM_END && z.total_out == expected.size() &&
                      std::memcmp(expected.data(), back.data(), expected.size()) == 0;
    inflateEnd(&z);
    return same;
}

// Peak heap of one compression of in at level, output space allocated beforehand, for each
// compressor: ours, zlib, libdeflate.
struct HeapRow {
    long long ours, zlib, libdeflate;
};

HeapRow compressorHeap(const std::string& in, int level)
{
    // Allocated before the measurements so that it is not counted, with slack for input that does
    // not shrink: 1,000,000 bytes get 1,129,096.
    std::vector<unsigned char> out(in.size() + in.size() / 8 + 4096);
    HeapRow row{};
    row.ours = varnock_bench::peakHeapOf([&] {
        // Drives the stream directly instead of through compressMemory, so that no growing
        // DataBuffer enters the figure.
        varnock::ZeeStream z(level);
        z.nextIn = reinterpret_cast<const varnock::u8*>(in.data());
        z.availIn = varnock::u32(in.size());
        z.nextOut = out.data();
        z.availOut = varnock::u32(out.size());
        bool finished = false;
        // Calls deflate until it reports the end through finished or returns false. The body is
        // empty because all input and output space was handed over beforehand.
        while (!finished && z.deflate(true, finished)) {
        }
    });
    row.zlib = varnock_bench::peakHeapOf([&] {
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
    });
    row.libdeflate = varnock_bench::peakHeapOf([&] {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
    });
    return row;
}

void summary(const varnock_bench::Medians& m)
{
    std::printf(
        "\nDeflate, medians of the interleaved runs. speed = ours / peer (> 1: ours faster); "
        "size = ours / peer (< 1: ours smaller)\n");
    std::printf("%-7s %5s %9s %9s %11s %11s %11s %10s %12s %6s\n", "corpus", "level", "ours MB/s",
                "zlib MB/s", "libdef MB/s", "speed/zlib", "speed/libd", "size/zlib", "size/libd",
                "valid");
    for (int which : {0, 1}) {
        const Corpus& c = corpus(which);
        for (int level : kLevels) {
            const std::string args =
                "corpus:" + std::to_string(which) + "/level:" + std::to_string(level);
            const double ours = m.seconds("BM_Deflate_Ours/" + args);
            const double zlib = m.seconds("BM_Deflate_Zlib/" + args);
            const double libd = m.seconds("BM_Deflate_Libdeflate/" + args);
            const double mb = double(c.bytes.size()) / 1e6;
            const double sOurs = m.counter("BM_Deflate_Ours/" + args, "size");
            const double sZlib = m.counter("BM_Deflate_Zlib/" + args, "size");
            const double sLibd = m.counter("BM_Deflate_Libdeflate/" + args, "size");
            varnock::DataBuffer out;
            // Compresses once more, untimed, to get a stream for the check.
            oursOnce(c.bytes, level, out);
            const bool valid = zlibInflatesTo(out.getData2(), out.getSize(), c.bytes);
            // Speed is the inverse of time, so the speed ratios put the peer's time first: zlib at
            // 0.030 s against ours at 0.020 s gives 1.5. The size ratios put ours first. A time
            // that is not positive prints as 0.0 MB/s instead of being divided by.
            std::printf("%-7s %5d %9.1f %9.1f %11.1f %11s %11s %11s %10s %6s\n", c.name, level,
                        ours > 0 ? mb / ours : 0.0, zlib > 0 ? mb / zlib : 0.0,
                        libd > 0 ? mb / libd : 0.0, varnock_bench::ratioText(zlib, ours).c_str(),
                        varnock_bench::ratioText(libd, ours).c_str(),
                        varnock_bench::ratioText(sOurs, sZlib).c_str(),
                        varnock_bench::ratioText(sOurs, sLibd).c_str(), valid ? "yes" : "NO");
        }
    }
    std::printf("\nCompressor peak heap (bytes; output space not counted), text corpus\n");
    std::printf("%5s %10s %10s %12s %11s\n", "level", "ours", "zlib", "libdeflate", "ours/zlib");
    // Heap use is shown for corpus 0, the text one, at each level.
    for (int level : kLevels) {
        const HeapRow r = compressorHeap(corpus(0).bytes, level);
        std::printf("%5d %10lld %10lld %12lld %11s\n", level, r.ours, r.zlib, r.libdeflate,
                    varnock_bench::ratioText(double(r.ours), double(r.zlib)).c_str());
    }
    std::printf("text corpus %zu bytes, binary corpus %zu bytes\n", corpus(0).bytes.size(),
                corpus(1).bytes.size());
}

} // namespace

BENCHMARK(BM_Deflate_Ours)->Apply(levelsAndCorpora);
BENCHMARK(BM_Deflate_Zlib)->Apply(levelsAndCorpora);
BENCHMARK(BM_Deflate_Libdeflate)->Apply(levelsAndCorpora);

int main(int argc, char** argv)
{
    return varnock_bench::runWithSummary(argc, argv, summary);
}
