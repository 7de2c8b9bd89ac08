// Raw-deflate decoding: InflateState2 whole-buffer (inflateMemory into a DataBuffer) and streamed
// (inflateStream, input pulled in pieces, output handed to a receiver) beside zlib's one-shot
// inflate and libdeflate's whole-buffer decompressor, on the same compressed bytes (zlib level 6
// of each corpus of support/CodecCorpus.h), interleaved in one run. Throughput counts decoded
// bytes. The summary gives the ratios of the medians (> 1: ours is faster) and the peak heap of
// each decoder.

#include "support/CodecCorpus.h"
#include "support/HeapMeter.h"
#include "support/MedianRatios.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/InflateCore.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;

namespace {

struct Compressed {
    const varnock_bench::Corpus* original;
    std::string stream;
};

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

const Compressed& corpus(int which)
{
    static const Compressed c[2] = {
        {&varnock_bench::corpus(0), rawDeflate(varnock_bench::corpus(0).bytes, 6)},
        {&varnock_bench::corpus(1), rawDeflate(varnock_bench::corpus(1).bytes, 6)}};
    return c[which];
}

void reportSizes(benchmark::State& state, const Compressed& c)
{
    state.SetBytesProcessed(s64(state.iterations()) * s64(c.original->bytes.size()));
    state.counters["ratio"] = double(c.original->bytes.size()) / double(c.stream.size());
    state.SetLabel(c.original->name);
}

const u8* streamData(const Compressed& c)
{
    return reinterpret_cast<const u8*>(c.stream.data());
}

// Streamed decoding: input pulled from the compressed bytes kStreamInputSize at a time, output
// copied into sink. Returns the bytes delivered.
size_t oursStreamed(const Compressed& c, std::vector<u8>& sink)
{
    InflateState2 decoder;
    size_t inPos = 0;
    size_t outPos = 0;
    decoder.inflateStream(
        [&](u8* buf, u32 max, u32& got) {
            got = u32(std::min<size_t>(max, c.stream.size() - inPos));
            std::memcpy(buf, c.stream.data() + inPos, got);
            inPos += got;
            return true;
        },
        [&](const u8* data, u32 n) {
            const size_t take = std::min<size_t>(n, sink.size() - outPos);
            std::memcpy(sink.data() + outPos, data, take);
            outPos += take;
            return u32(take);
        });
    return outPos;
}

bool zlibWhole(const Compressed& c, u8* out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(c.stream.data()));
    z.avail_in = uInt(c.stream.size());
    z.next_out = out;
    z.avail_out = uInt(c.original->bytes.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool libdeflateWhole(const Compressed& c, u8* out)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress(d, c.stream.data(), c.stream.size(),
                                                               out, c.original->bytes.size(), &got);
    libdeflate_free_decompressor(d);
    return rc == LIBDEFLATE_SUCCESS && got == c.original->bytes.size();
}

void BM_Inflate_OursWhole(benchmark::State& state)
{
    const Compressed& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        InflateState2 decoder;
        DataBuffer out;
        decoder.inflateMemory(streamData(c), u32(c.stream.size()), out);
        if (out.getSize() != c.original->bytes.size()) state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(out.getData2());
    }
    reportSizes(state, c);
}

void BM_Inflate_OursStream(benchmark::State& state)
{
    const Compressed& c = corpus(int(state.range(0)));
    std::vector<u8> sink(c.original->bytes.size());
    for (auto _ : state) {
        if (oursStreamed(c, sink) != c.original->bytes.size())
            state.SkipWithError("wrong output size");
        benchmark::DoNotOptimize(sink.data());
    }
    reportSizes(state, c);
}

// The peers decode into a buffer of the known output size, allocated per run like ours.
template <class DecodeWhole> void timePeer(benchmark::State& state, DecodeWhole decodeWhole)
{
    const Compressed& c = corpus(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<u8[]> out(new u8[c.original->bytes.size()]);
        if (!decodeWhole(c, out.get())) state.SkipWithError("the peer failed");
        benchmark::DoNotOptimize(out.get());
    }
    reportSizes(state, c);
}

void BM_Inflate_Zlib(benchmark::State& state)
{
    timePeer(state, zlibWhole);
}

void BM_Inflate_Libdeflate(benchmark::State& state)
{
    timePeer(state, libdeflateWhole);
}

void corpora(benchmark::internal::Benchmark* b)
{
    b->ArgName("corpus")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

// zlib streamed the way a caller drives it: input and output in pieces of the size ours uses.
void zlibStreamed(const Compressed& c, std::vector<u8>& in, std::vector<u8>& out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    size_t pos = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            const size_t n = std::min(in.size(), c.stream.size() - pos);
            std::memcpy(in.data(), c.stream.data() + pos, n);
            pos += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
}

void summary(const varnock_bench::Medians& m)
{
    std::printf("\nInflate, medians of the interleaved runs, MB/s of decoded output; ratios > 1: "
                "ours faster\n");
    std::printf("%-7s %10s %10s %9s %11s %12s %13s %13s %10s\n", "corpus", "ours whole",
                "ours strm", "zlib", "libdeflate", "whole/libd", "stream/libd", "stream/whole",
                "whole/zlib");
    for (int which : {0, 1}) {
        const Compressed& c = corpus(which);
        const std::string arg = "corpus:" + std::to_string(which);
        const double whole = m.seconds("BM_Inflate_OursWhole/" + arg);
        const double stream = m.seconds("BM_Inflate_OursStream/" + arg);
        const double zlib = m.seconds("BM_Inflate_Zlib/" + arg);
        const double libd = m.seconds("BM_Inflate_Libdeflate/" + arg);
        const double mb = double(c.original->bytes.size()) / 1e6;
        auto rate = [mb](double s) { return s > 0 ? mb / s : 0.0; };
        std::printf("%-7s %10.1f %10.1f %9.1f %11.1f %12s %13s %13s %10s\n", c.original->name,
                    rate(whole), rate(stream), rate(zlib), rate(libd),
                    varnock_bench::ratioText(libd, whole).c_str(),
                    varnock_bench::ratioText(libd, stream).c_str(),
                    varnock_bench::ratioText(whole, stream).c_str(),
                    varnock_bench::ratioText(zlib, whole).c_str());
    }

    // Memory of one decoding of the text corpus, the decoded output not counted: the heap each
    // decoder takes, plus our decoder object (whole-buffer decoding keeps it on the stack), plus
    // for zlib streamed the input and output pieces its caller must provide, of the sizes ours
    // uses inside (its input piece, and its window beyond the 32 KiB of history).
    const Compressed& c = corpus(0);
    std::vector<u8> out(c.original->bytes.size());
    long long outputBlock = 0;
    const long long oursWholeHeap = varnock_bench::peakHeapOf([&] {
        InflateState2 decoder;
        DataBuffer buf;
        decoder.inflateMemory(streamData(c), u32(c.stream.size()), buf);
        outputBlock = varnock_bench::heapCount().current;
    });
    const long long oursStreamHeap = varnock_bench::peakHeapOf([&] { oursStreamed(c, out); });
    const long long zlibOne = varnock_bench::peakHeapOf([&] { zlibWhole(c, out.data()); });
    std::vector<u8> zin(InflateState2::kStreamInputSize);
    std::vector<u8> zout(InflateCore::kWindowCapacity - InflateCore::kHistorySize);
    const long long zlibStreamHeap = varnock_bench::peakHeapOf([&] { zlibStreamed(c, zin, zout); });
    const long long libdOne = varnock_bench::peakHeapOf([&] { libdeflateWhole(c, out.data()); });
    const long long core = (long long)sizeof(InflateCore);
    const long long oursWhole =
        (oursWholeHeap > outputBlock ? oursWholeHeap - outputBlock : 0) + core;
    const long long oursStream = oursStreamHeap + core;
    const long long zlibStream = zlibStreamHeap + (long long)(zin.size() + zout.size());
    std::printf("\nDecoder memory (bytes), text corpus; the decoded output is not counted\n");
    std::printf("  whole buffer: ours %lld (decoder object), zlib %lld, libdeflate %lld; "
                "ours/zlib %s\n",
                oursWhole, zlibOne, libdOne,
                varnock_bench::ratioText(double(oursWhole), double(zlibOne)).c_str());
    std::printf("  streamed:     ours %lld (window and input piece %lld, decoder object %lld), "
                "zlib %lld (state and window %lld, pieces %zu + %zu); ours/zlib %s\n",
                oursStream, oursStreamHeap, core, zlibStream, zlibStreamHeap, zin.size(),
                zout.size(),
                varnock_bench::ratioText(double(oursStream), double(zlibStream)).c_str());
}

} // namespace

BENCHMARK(BM_Inflate_OursWhole)->Apply(corpora);
BENCHMARK(BM_Inflate_OursStream)->Apply(corpora);
BENCHMARK(BM_Inflate_Zlib)->Apply(corpora);
BENCHMARK(BM_Inflate_Libdeflate)->Apply(corpora);

int main(int argc, char** argv)
{
    return varnock_bench::runWithSummary(argc, argv, summary);
}
