// Raw deflate at levels 1, 6 and 9: ZeeStream beside zlib (deflateInit2 with -15 window bits) on
// the same data in the same run. Counters: throughput (bytes_per_second) and ratio =
// compressed size / input size; ZlibSizeRatio on our rows = our size / zlib's size.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/zip/codecs/ZeeStream.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Text corpus: the repository's own sources, concatenated (several MB of C++ and comments); a
// deterministic word generator tops it up when the tree cannot be read.
void collectSources(const std::string& dir, std::string& out, size_t limit)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.' || out.size() >= limit) continue;
        const std::string path = dir + "/" + name;
        if (name.size() > 4 &&
            (name.substr(name.size() - 4) == ".cpp" || name.substr(name.size() - 2) == ".h")) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            out += ss.str();
        } else if (name.find('.') == std::string::npos) {
            collectSources(path, out, limit);
        }
    }
}

// The repository root, from this file's own path.
std::string sourceRoot()
{
    const std::string self = __FILE__;
    const size_t cut = self.rfind("/bench/");
    return cut == std::string::npos ? "." : self.substr(0, cut);
}

const std::string& textCorpus()
{
    static const std::string corpus = [] {
        std::string s;
        collectSources(sourceRoot() + "/src", s, 8u << 20);
        collectSources(sourceRoot() + "/tests", s, 8u << 20);
        static const char* words[] = {"message ", "header ", "archive ", "entry ",
                                      "buffer ",  "stream ", "block\n",  "code "};
        unsigned x = 1;
        while (s.size() < (4u << 20)) {
            x = x * 1103515245u + 12345u;
            s += words[(x >> 16) & 7];
        }
        return s;
    }();
    return corpus;
}

// Binary corpus: records with little-endian counters, small floats and a few noisy bytes, the
// shape of typical structured binary files.
const std::string& binaryCorpus()
{
    static const std::string corpus = [] {
        std::string s;
        unsigned x = 7;
        for (unsigned i = 0; s.size() < (4u << 20); ++i) {
            x = x * 1103515245u + 12345u;
            const unsigned rec[4] = {i, i * 3 + 1000, (x >> 20) & 0xFF, 0x3F800000u + (i & 63)};
            s.append(reinterpret_cast<const char*>(rec), sizeof rec);
            if ((x >> 8) % 5 == 0) s += char(x >> 12);
        }
        return s;
    }();
    return corpus;
}

const std::string& corpus(int which)
{
    return which == 0 ? textCorpus() : binaryCorpus();
}

size_t oursOnce(const std::string& in, int level, varnock::DataBuffer& out)
{
    varnock::DataBuffer src;
    src.borrowData(reinterpret_cast<varnock::u8*>(const_cast<char*>(in.data())),
                   varnock::u32(in.size()));
    out.clear();
    varnock::ZeeStream::compressMemory(src, out, level);
    src.releaseData();
    return out.getSize();
}

size_t zlibOnce(const std::string& in, int level, std::vector<unsigned char>& out)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, uLong(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

void BM_ZeeDeflate(benchmark::State& state)
{
    const std::string& in = corpus(int(state.range(0)));
    const int level = int(state.range(1));
    varnock::DataBuffer out;
    size_t size = 0;
    for (auto _ : state)
        size = oursOnce(in, level, out);
    std::vector<unsigned char> zout;
    const size_t zsize = zlibOnce(in, level, zout);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.counters["ZlibSizeRatio"] = double(size) / double(zsize);
    state.SetLabel(state.range(0) == 0 ? "text" : "binary");
}

void BM_ZlibDeflate(benchmark::State& state)
{
    const std::string& in = corpus(int(state.range(0)));
    const int level = int(state.range(1));
    std::vector<unsigned char> out;
    size_t size = 0;
    for (auto _ : state)
        size = zlibOnce(in, level, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(size) / double(in.size());
    state.SetLabel(state.range(0) == 0 ? "text" : "binary");
}

void levelsAndCorpora(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"corpus", "level"});
    for (int which : {0, 1})
        for (int level : {1, 6, 9})
            b->Args({which, level});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_ZeeDeflate)->Apply(levelsAndCorpora);
BENCHMARK(BM_ZlibDeflate)->Apply(levelsAndCorpora);

BENCHMARK_MAIN();
