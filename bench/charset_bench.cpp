// Charset conversion throughput of EncodingConvert beside glibc iconv(3) on the same texts:
// windows-1252, Shift_JIS and UTF-8, a few MB each, generated at start.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/EncodingConvert.h>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

using varnock::DataBuffer;
using varnock::EncodingConvert;
using varnock::u32;
using varnock::u8;

constexpr size_t kTextBytes = 4u << 20;

u32 nextRandom(u32& x)
{
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
}

// Western text: words of ASCII letters with an accented letter or a typographic sign in about one
// word of eight, lines ended by CR LF.
std::string makeWestern()
{
    static const char* accents[] = {"\xC3\xA9",     "\xC3\xBC",     "\xC3\xA7",
                                    "\xE2\x82\xAC", "\xE2\x80\x94", "\xC3\x9F"};
    std::string s;
    u32 x = 1;
    while (s.size() < kTextBytes) {
        int len = 2 + int(nextRandom(x) % 8);
        for (int i = 0; i < len; ++i)
            s.push_back(char('a' + nextRandom(x) % 26));
        if (nextRandom(x) % 8 == 0) s += accents[nextRandom(x) % 6];
        s += (nextRandom(x) % 12 == 0) ? "\r\n" : " ";
    }
    return s;
}

// Japanese text: runs of kanji, hiragana and katakana with ASCII digits and punctuation.
std::string makeJapanese()
{
    std::string s;
    u32 x = 2;
    auto put = [&s](u32 cp) {
        s.push_back(char(0xE0 | (cp >> 12)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    };
    static const u32 kanji[] = {0x65E5, 0x672C, 0x8A9E, 0x6587, 0x7AE0, 0x4E2D, 0x56FD, 0x5B66,
                                0x751F, 0x6642, 0x9593, 0x4EBA, 0x5927, 0x5C0F, 0x5C71, 0x5DDD};
    while (s.size() < kTextBytes) {
        switch (nextRandom(x) % 4) {
        case 0:
            put(kanji[nextRandom(x) % 16]);
            break;
        case 1:
            put(0x3042 + nextRandom(x) % 80);
            break;
        case 2:
            put(0x30A2 + nextRandom(x) % 80);
            break;
        default:
            s.push_back(char('0' + nextRandom(x) % 10));
            if (nextRandom(x) % 10 == 0) put(0x3002);
            break;
        }
    }
    return s;
}

// Mixed UTF-8: mostly ASCII with Latin, Cyrillic, CJK and supplementary characters.
std::string makeMixedUtf8()
{
    std::string s = makeWestern();
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    u32 x = 3;
    for (char c : s) {
        out.push_back(c);
        if (c == ' ' && nextRandom(x) % 16 == 0)
            out += (nextRandom(x) % 2) ? "\xD0\x96\xE4\xB8\xAD" : "\xF0\x9F\x98\x80";
    }
    return out;
}

std::string convertOnce(int from, int to, const std::string& in)
{
    EncodingConvert c;
    DataBuffer out;
    c.convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

struct Texts {
    std::string utf8Western = makeWestern();
    std::string cp1252 = convertOnce(65001, 1252, utf8Western);
    std::string utf8Japanese = makeJapanese();
    std::string shiftJis = convertOnce(65001, 932, utf8Japanese);
    std::string utf8Mixed = makeMixedUtf8();
    std::string utf16Mixed = convertOnce(65001, 1200, utf8Mixed);
};

const Texts& texts()
{
    static const Texts t;
    return t;
}

const std::string& input(int which)
{
    const Texts& t = texts();
    switch (which) {
    case 0:
        return t.cp1252;
    case 1:
        return t.utf8Western;
    case 2:
        return t.shiftJis;
    case 3:
        return t.utf8Japanese;
    case 4:
        return t.utf8Mixed;
    default:
        return t.utf16Mixed;
    }
}

struct Route {
    int from, to;
    const char* iconvFrom;
    const char* iconvTo;
    int text;
};

const Route kRoutes[] = {
    {1252, 65001, "CP1252", "UTF-8", 0},   {65001, 1252, "UTF-8", "CP1252", 1},
    {932, 65001, "CP932", "UTF-8", 2},     {65001, 932, "UTF-8", "CP932", 3},
    {65001, 1200, "UTF-8", "UTF-16LE", 4}, {1200, 65001, "UTF-16LE", "UTF-8", 5},
};

void BM_Engine(benchmark::State& state)
{
    const Route& r = kRoutes[state.range(0)];
    const std::string& in = input(r.text);
    DataBuffer out;
    EncodingConvert c;
    for (auto _ : state) {
        out.clear();
        c.convert(r.from, r.to, reinterpret_cast<const u8*>(in.data()), u32(in.size()), out);
        benchmark::DoNotOptimize(out.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(r.iconvFrom) + " -> " + r.iconvTo);
}

void BM_Iconv(benchmark::State& state)
{
    const Route& r = kRoutes[state.range(0)];
    const std::string& in = input(r.text);
    iconv_t cd = iconv_open(r.iconvTo, r.iconvFrom);
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(in.size() * 4 + 16);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.SetLabel(std::string(r.iconvFrom) + " -> " + r.iconvTo);
}

} // namespace

BENCHMARK(BM_Engine)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
