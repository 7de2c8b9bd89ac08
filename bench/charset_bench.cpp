// Charset conversion throughput of EncodingConvert beside glibc iconv(3), on the same text in the
// same run.
//
// Routes: windows-1252, windows-1251, EBCDIC 037, Shift_JIS (932), GBK (936), UHC (949) and Big5
// (950) to and from UTF-8; the three single-byte pages to and from UTF-16LE; UTF-8 to and from
// UTF-16LE. Each route runs on two texts of about 6 MB: "ascii", mostly ASCII words with one
// character in twenty from the page's upper range, and "text", mostly the page's own non-ASCII
// characters with spaces and digits between them (for the Unicode routes: Latin, Greek,
// Cyrillic, CJK, Hangul and a few supplementary characters). The characters are drawn at random
// from those that this engine and iconv read and write alike, so both produce the same bytes.
//
// Every iteration runs both converters, in alternating order, and times each; the reported time
// is the engine's, the counter "x_iconv" is iconv's time over the engine's. The run ends with a
// table of the medians over the repetitions (15 unless --benchmark_repetitions says otherwise),
// beside the goal of each route.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using varnock::DataBuffer;
using varnock::EncodingConvert;
using varnock::u32;
using varnock::u8;

constexpr size_t kTextBytes = 6u << 20;
constexpr int kUnicodePage = 0; // the text of the UTF-8 <-> UTF-16LE routes
constexpr int kUtf8 = 65001;
constexpr int kUtf16Le = 1200;

u32 nextRandom(u32& x)
{
    x = x * 1103515245u + 12345u;
    return (x >> 8) & 0xFFFFFF;
}

const char* iconvName(int page)
{
    switch (page) {
    case 1252:
        return "CP1252";
    case 1251:
        return "CP1251";
    case 37:
        return "IBM037";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "CP950";
    case kUtf8:
        return "UTF-8";
    default:
        return "UTF-16LE";
    }
}

std::string engineConvert(int from, int to, const std::string& in, bool* ok = nullptr)
{
    EncodingConvert c;
    DataBuffer out;
    const bool done =
        c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
    if (ok) *ok = done;
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (m_cd != iconv_t(-1)) iconv_close(m_cd);
    }
    bool valid() const { return m_cd != iconv_t(-1); }
    // Converts all of in into out (big enough); returns the bytes written, or -1 on a failure.
    long run(const std::string& in, char* out, size_t room)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out;
        size_t dstLeft = room;
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft) return -1;
        return long(dst - out);
    }
    std::string convert(const std::string& in)
    {
        std::vector<char> out(in.size() * 4 + 16);
        const long n = run(in, out.data(), out.size());
        return n < 0 ? std::string("\x01"
                                   "failed")
                     : std::string(out.data(), size_t(n));
    }

private:
    iconv_t m_cd;
};

std::string utf8Of(u32 cp)
{
    u8 b[4];
    return std::string(reinterpret_cast<char*>(b), size_t(varnock::EncodingUtf8::encode(cp, b)));
}

// A character of a page: its code and its UTF-8 form.
struct Character {
    std::string code;
    std::string utf8;
};

// The page's characters above ASCII that the engine and iconv decode alike and encode back to
// the same code.
std::vector<Character> sharedCharacters(int page)
{
    std::vector<Character> list;
    Iconv decode("UTF-8", iconvName(page)), encode(iconvName(page), "UTF-8");
    auto consider = [&](const std::string& code) {
        bool ok = false;
        const std::string ours = engineConvert(page, kUtf8, code, &ok);
        if (!ok || ours.empty() || u8(ours[0]) < 0x80) return;
        if (decode.convert(code) != ours) return;
        if (engineConvert(kUtf8, page, ours) != code || encode.convert(ours) != code) return;
        list.push_back({code, ours});
    };
    const bool doubleByte = page == 932 || page == 936 || page == 949 || page == 950;
    for (u32 b = 1; b < 256; ++b)
        consider(std::string(1, char(b)));
    for (u32 lead = 0x81; doubleByte && lead < 0xFF; ++lead)
        for (u32 trail = 0x40; trail < 0xFF; ++trail)
            consider(std::string{char(lead), char(trail)});
    return list;
}

// Characters for the Unicode routes: a mix of scripts and a few supplementary characters.
std::vector<Character> unicodeCharacters()
{
    std::vector<Character> list;
    auto range = [&](u32 first, u32 last, u32 step) {
        for (u32 cp = first; cp <= last; cp += step)
            list.push_back({std::string(), utf8Of(cp)});
    };
    range(0xC0, 0xFF, 1);
    range(0x391, 0x3C9, 1);
    range(0x410, 0x44F, 1);
    range(0x4E00, 0x9FA5, 97);
    range(0xAC00, 0xD7A3, 89);
    range(0x1F600, 0x1F64F, 7);
    return list;
}

// Both forms of one random text: in the page's code and in UTF-8.
struct Text {
    std::string code;
    std::string utf8;
    std::string utf16;
};

Text makeText(int page, bool mostlyAscii)
{
    const std::vector<Character> chars =
        page == kUnicodePage ? unicodeCharacters() : sharedCharacters(page);
    Text t;
    u32 x = u32(page * 2 + mostlyAscii);
    auto ascii = [&](char c) {
        t.utf8.push_back(c);
        if (page != kUnicodePage) t.code += c;
    };
    size_t wordLeft = 0;
    while (t.utf8.size() < kTextBytes && t.code.size() < kTextBytes) {
        const u32 r = nextRandom(x) % 100;
        if (mostlyAscii ? r < 5 : r >= 15) {
            const Character& c = chars[nextRandom(x) % chars.size()];
            t.code += c.code;
            t.utf8 += c.utf8;
        } else if (wordLeft == 0) {
            if (nextRandom(x) % 10 == 0) {
                ascii('\r');
                ascii('\n');
            } else {
                ascii(' ');
            }
            wordLeft = 2 + nextRandom(x) % 8;
        } else {
            ascii(mostlyAscii ? char('a' + nextRandom(x) % 26) : char('0' + nextRandom(x) % 10));
            --wordLeft;
        }
    }
    // The page's own code of ASCII characters (EBCDIC) comes from the engine.
    if (page != kUnicodePage) t.code = engineConvert(kUtf8, page, t.utf8);
    t.utf16 = engineConvert(kUtf8, kUtf16Le, t.utf8);
    return t;
}

const Text& textOf(int page, bool mostlyAscii)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<Text>> cache;
    std::unique_ptr<Text>& t = cache[{page, mostlyAscii}];
    if (!t) t = std::make_unique<Text>(makeText(page, mostlyAscii));
    return *t;
}

struct Route {
    int from, to;
    double goalAscii, goalText; // the speed-up over iconv aimed at, per kind of text
};

const Route kRoutes[] = {
    {1252, kUtf8, 4, 1.5},       {kUtf8, 1252, 4, 1.5},       {1251, kUtf8, 4, 1.5},
    {kUtf8, 1251, 4, 1.5},       {37, kUtf8, 4, 1.5},         {kUtf8, 37, 4, 1.5},
    {1252, kUtf16Le, 4, 1.5},    {kUtf16Le, 1252, 4, 1.5},    {1251, kUtf16Le, 4, 1.5},
    {kUtf16Le, 1251, 4, 1.5},    {37, kUtf16Le, 4, 1.5},      {kUtf16Le, 37, 4, 1.5},
    {kUtf8, kUtf16Le, 1.5, 1.5}, {kUtf16Le, kUtf8, 1.5, 1.5}, {932, kUtf8, 1.5, 1.5},
    {kUtf8, 932, 1.5, 1.5},      {936, kUtf8, 1.5, 1.5},      {kUtf8, 936, 1.5, 1.5},
    {949, kUtf8, 1.5, 1.5},      {kUtf8, 949, 1.5, 1.5},      {950, kUtf8, 1.5, 1.5},
    {kUtf8, 950, 1.5, 1.5},
};

int textPage(const Route& r)
{
    if (r.from != kUtf8 && r.from != kUtf16Le) return r.from;
    if (r.to != kUtf8 && r.to != kUtf16Le) return r.to;
    return kUnicodePage;
}

const std::string& sourceOf(const Route& r, bool mostlyAscii)
{
    const Text& t = textOf(textPage(r), mostlyAscii);
    return r.from == kUtf8 ? t.utf8 : r.from == kUtf16Le ? t.utf16 : t.code;
}

std::string routeName(const Route& r)
{
    return std::string(iconvName(r.from)) + "->" + iconvName(r.to);
}

// The x_iconv of every repetition, per benchmark, for the closing table.
std::map<std::string, std::vector<double>>& ratios()
{
    static std::map<std::string, std::vector<double>> m;
    return m;
}

// MB/s of the engine (first) and of iconv (second) per repetition.
std::map<std::string, std::vector<double>>& speeds(bool peer)
{
    static std::map<std::string, std::vector<double>> m[2];
    return m[peer];
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_Convert(benchmark::State& state, const Route& r, bool mostlyAscii, std::string key)
{
    const std::string& in = sourceOf(r, mostlyAscii);
    Iconv peer(iconvName(r.to), iconvName(r.from));
    if (!peer.valid()) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> peerOut(in.size() * 4 + 16);
    DataBuffer out;
    EncodingConvert c;
    // One run of each before the timing, so that neither pays for first touching its output.
    c.convert(r.from, r.to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
    peer.run(in, peerOut.data(), peerOut.size());
    double ours = 0, theirs = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        double a = 0, b = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = clock::now();
            if (oursFirst == (k == 0)) {
                out.clear();
                c.convert(r.from, r.to, reinterpret_cast<const u8*>(in.data()), u32(in.size()),
                          out);
                benchmark::DoNotOptimize(out.getData2());
                a = seconds(clock::now() - t0);
            } else {
                benchmark::DoNotOptimize(peer.run(in, peerOut.data(), peerOut.size()));
                b = seconds(clock::now() - t0);
            }
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["x_iconv"] = ours > 0 ? theirs / ours : 0;
    ratios()[key].push_back(ours > 0 ? theirs / ours : 0);
    const double megabytes = double(in.size()) * double(state.iterations()) / 1e6;
    speeds(false)[key].push_back(ours > 0 ? megabytes / ours : 0);
    speeds(true)[key].push_back(theirs > 0 ? megabytes / theirs : 0);
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Checks once that both converters write the same bytes for the benchmark's texts.
bool outputsAgree()
{
    bool all = true;
    for (const Route& r : kRoutes)
        for (bool ascii : {true, false}) {
            const std::string& in = sourceOf(r, ascii);
            Iconv peer(iconvName(r.to), iconvName(r.from));
            if (engineConvert(r.from, r.to, in) != peer.convert(in)) {
                std::fprintf(stderr, "outputs differ: %s (%s)\n", routeName(r).c_str(),
                             ascii ? "ascii" : "text");
                all = false;
            }
        }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=15";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool repsGiven = false;
    for (int i = 1; i < argc; ++i)
        repsGiven = repsGiven || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!repsGiven) {
        args.push_back(reps);
        args.push_back(aggregates);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (!outputsAgree()) return 1;
    std::vector<std::pair<std::string, double>> goals;
    for (const Route& r : kRoutes)
        for (bool ascii : {true, false}) {
            const std::string key = routeName(r) + (ascii ? "/ascii" : "/text");
            goals.push_back({key, ascii ? r.goalAscii : r.goalText});
            benchmark::RegisterBenchmark(("charset/" + key).c_str(), BM_Convert, r, ascii, key)
                ->UseManualTime()
                ->Iterations(2)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-28s %10s %10s %8s %6s\n", "route/text", "MB/s", "iconv MB/s", "x iconv",
                "goal");
    int missed = 0;
    for (const auto& g : goals) {
        const auto it = ratios().find(g.first);
        if (it == ratios().end()) continue;
        const double x = median(it->second);
        missed += x < g.second;
        std::printf("%-28s %10.0f %10.0f %8.2f %6.1f%s\n", g.first.c_str(),
                    median(speeds(false)[g.first]), median(speeds(true)[g.first]), x, g.second,
                    x < g.second ? "  (below)" : "");
    }
    std::printf("%d of the measured routes below their goal\n", missed);
    return 0;
}
