// gzip compression and decompression of a 64 MiB file through the Gzip object beside zlib's
// gzwrite and gzread (level 6 both), same file, same run. The file mixes this repository's
// sources (text) with this program's image (binary). Throughput is in bytes of uncompressed data
// per second.

#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsGzip.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace varnock;

namespace {

// Size of the plain file, 67,108,864 bytes, and the figure each benchmark counts per iteration. It
// fits in 32 bits, which the single gzwrite in files() needs for its unsigned length.
constexpr size_t kFileSize = 64u << 20;
constexpr size_t kChunk = 256 * 1024;

// A file that cannot be opened gives an empty string, because the stream iterator then equals the
// end iterator at once.
std::string readAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// plain feeds the compressors and zlibGz the decompressors. out is overwritten by each iteration,
// with ".gz" added when compressing.
struct Files {
    std::string dir, plain, zlibGz, out;
};

// Builds the inputs on the first call and keeps them for the process. The benchmarks call it
// before their loops, so this work is not timed.
const Files& files()
{
    static const Files f = [] {
        Files r;
        r.dir = (std::filesystem::temp_directory_path() / "varnock-gzip-bench").string();
        std::filesystem::create_directories(r.dir);
        r.plain = r.dir + "/plain.bin";
        r.zlibGz = r.dir + "/zlib.gz";
        r.out = r.dir + "/out";
        const std::filesystem::path root =
            std::filesystem::path(__FILE__).parent_path().parent_path();
        std::vector<std::filesystem::path> sources;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root / "src"))
            if (e.is_regular_file()) sources.push_back(e.path());
        // Directory iteration has no fixed order, so sorting keeps the mix the same from run to
        // run.
        std::sort(sources.begin(), sources.end());
        std::string text;
        for (const auto& s : sources)
            text += readAll(s);
        const std::string image = readAll("/proc/self/exe");
        std::string all;
        // Each round adds all the text and at most 1 MiB of the image, and the resize cuts the
        // overshoot. With 3 MiB of text and a larger image, 16 rounds give exactly 64 MiB.
        while (all.size() < kFileSize) {
            all += text;
            all += image.substr(0, std::min<size_t>(image.size(), 1u << 20));
        }
        all.resize(kFileSize);
        writeAll(r.plain, all);
        gzFile gz = gzopen(r.zlibGz.c_str(), "wb6");
        gzwrite(gz, all.data(), unsigned(all.size()));
        gzclose(gz);
        return r;
    }();
    return f;
}

XString x(const std::string& s)
{
    XString v;
    v.setFromUtf8(s.c_str());
    return v;
}

void BM_GzipCompress_Varnock(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        // A new object per iteration, so its set-up and the path conversions are part of the time.
        ClsGzip gz;
        XString in = x(f.plain), out = x(f.out + ".gz");
        if (!gz.CompressFile(in, out)) state.SkipWithError("compress failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_GzipCompress_Zlib(benchmark::State& state)
{
    const Files& f = files();
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        FILE* in = std::fopen(f.plain.c_str(), "rb");
        gzFile gz = gzopen((f.out + ".gz").c_str(), "wb6");
        size_t n;
        // A full file takes 256 passes of 256 KiB; fread returns 0 at the end.
        while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
            gzwrite(gz, buf.data(), unsigned(n));
        // gzclose writes the data still buffered and the gzip trailer, so it belongs inside the
        // timed loop.
        gzclose(gz);
        std::fclose(in);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_GzipDecompress_Varnock(benchmark::State& state)
{
    const Files& f = files();
    for (auto _ : state) {
        ClsGzip gz;
        // Both decompressors read the stream zlib wrote, so neither gains from a different
        // encoding.
        XString in = x(f.zlibGz), out = x(f.out);
        if (!gz.UncompressFile(in, out)) state.SkipWithError("uncompress failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_GzipDecompress_Zlib(benchmark::State& state)
{
    const Files& f = files();
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        gzFile gz = gzopen(f.zlibGz.c_str(), "rb");
        FILE* out = std::fopen(f.out.c_str(), "wb");
        int n;
        // gzread returns 0 at the end and a negative value on error; both stop the loop.
        while ((n = gzread(gz, buf.data(), unsigned(buf.size()))) > 0)
            std::fwrite(buf.data(), 1, size_t(n), out);
        std::fclose(out);
        gzclose(gz);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// Wall time is used because waiting for file I/O would not show in CPU time.
BENCHMARK(BM_GzipCompress_Varnock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GzipCompress_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GzipDecompress_Varnock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_GzipDecompress_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
