// Gzip data made of many members (what `cat a.gz b.gz` or a log rotator that appends gives)
// decoded through the Gzip object beside zlib (inflate with a gzip wrapper, reset after each
// member) and `gzip -dc`, on the same data in the same run. Two shapes: 200,000 empty members,
// where only the cost of starting a member counts, and 20,000 members of 1 KiB of text each.
// Besides the time, each run reports the members decoded per second.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsGzip.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace varnock;

namespace {

struct Shape {
    const char* name;
    size_t members;
    size_t memberBytes;
};

const Shape kShapes[] = {
    {"empty", 200000, 0},
    {"1KiB", 20000, 1024},
};

// One member of n bytes of text, deflated by zlib at level 6.
std::string zlibMember(size_t n, unsigned seed)
{
    std::string plain;
    static const char* words[] = {"member ", "header ", "trailer ", "deflate ",
                                  "window ", "crc ",    "size ",    "line\n"};
    unsigned x = seed;
    while (plain.size() < n) {
        x = x * 1103515245u + 12345u;
        plain += words[(x >> 16) & 7];
    }
    plain.resize(n);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(n)) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = uInt(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Data {
    std::string bytes;
    std::string path;
    size_t plainSize = 0;
};

const Data& data(const Shape& shape)
{
    static std::vector<Data> all(std::size(kShapes));
    Data& d = all[size_t(&shape - kShapes)];
    if (!d.bytes.empty()) return d;
    // A few different members repeated, so the data is not one member copied.
    std::vector<std::string> kinds;
    for (unsigned i = 0; i < 8; ++i)
        kinds.push_back(zlibMember(shape.memberBytes, i + 1));
    for (size_t i = 0; i < shape.members; ++i)
        d.bytes += kinds[i % kinds.size()];
    d.plainSize = shape.members * shape.memberBytes;
    const auto dir = std::filesystem::temp_directory_path() / "varnock-gzip-members-bench";
    std::filesystem::create_directories(dir);
    d.path = (dir / (std::string(shape.name) + ".gz")).string();
    std::ofstream(d.path, std::ios::binary).write(d.bytes.data(), std::streamsize(d.bytes.size()));
    return d;
}

// Members per second of wall time; its inverse is the cost of one member.
void perMember(benchmark::State& state, const Shape& shape)
{
    state.counters["members/s"] = benchmark::Counter(
        double(state.iterations()) * double(shape.members), benchmark::Counter::kIsRate);
}

void BM_Members_Varnock(benchmark::State& state, const Shape* shape)
{
    const Data& d = data(*shape);
    DataBuffer in, out;
    in.append(d.bytes.data(), u32(d.bytes.size()));
    for (auto _ : state) {
        ClsGzip gz;
        if (!gz.UncompressMemory(in, out) || out.getSize() != d.plainSize)
            state.SkipWithError("uncompress failed");
    }
    perMember(state, *shape);
}

void BM_Members_VarnockFile(benchmark::State& state, const Shape* shape)
{
    const Data& d = data(*shape);
    XString in, out;
    in.setFromUtf8(d.path.c_str());
    out.setFromUtf8((d.path + ".out").c_str());
    for (auto _ : state) {
        ClsGzip gz;
        if (!gz.UncompressFile(in, out)) state.SkipWithError("uncompress failed");
    }
    std::filesystem::remove(d.path + ".out");
    perMember(state, *shape);
}

void BM_Members_Zlib(benchmark::State& state, const Shape* shape)
{
    const Data& d = data(*shape);
    std::vector<unsigned char> out(d.plainSize + 1);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, 31);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.bytes.data()));
        z.avail_in = uInt(d.bytes.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        int r = Z_OK;
        while (z.avail_in > 0) {
            r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                inflateReset(&z);
            else if (r != Z_OK)
                break;
        }
        if ((r != Z_STREAM_END && r != Z_OK) || z.total_out > out.size())
            state.SkipWithError("zlib failed");
        inflateEnd(&z);
    }
    perMember(state, *shape);
}

void BM_Members_GzipTool(benchmark::State& state, const Shape* shape)
{
    const Data& d = data(*shape);
    const std::string command = "gzip -dc '" + d.path + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gzip -dc failed (is gzip installed?)");
            break;
        }
    }
    perMember(state, *shape);
}

void registerAll()
{
    for (const Shape& s : kShapes) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark(("Members_Varnock/" + n).c_str(), BM_Members_Varnock, &s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Members_VarnockFile/" + n).c_str(), BM_Members_VarnockFile,
                                     &s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Members_Zlib/" + n).c_str(), BM_Members_Zlib, &s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Members_GzipTool/" + n).c_str(), BM_Members_GzipTool, &s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
