// charset_digest: a fingerprint of what the conversion engine writes, for checking that a change
// to its loops leaves every output byte as it was.
//
// For every supported page and a fixed list of routes to and from it (UTF-8, UTF-16LE, UTF-16BE,
// UTF-32LE, another table page), under every error action, it converts many pseudo-random texts:
// random bytes, text made of the page's own codes (mostly ASCII and mostly not), malformed UTF-8
// and UTF-16 sprinkled into good text, lengths from 0 to past the engine's block sizes, into
// output buffers that already hold bytes and have room for a random amount more. It also runs
// the workers that take a map (utf16ToTable, multiByteToUtf16, singleByteToUtf16, codecToUtf16).
// Each line printed is one page and route with a 64-bit hash of every result flag, failure text
// and output byte; the last line is the hash of all of them. Run it before and after a change
// and compare the two outputs (diff); the inputs depend only on the seed, never on the engine.
//
// Build (from the repository, after the library is built in build/gcc):
//   g++ -O2 -std=c++17 -Isrc tools/charset-digest/charset_digest.cpp build/gcc/libvarnock.a \
//       -lbz2 -lssl -lcrypto -lpthread -o build/charset_digest
//   build/charset_digest [cases-per-route] > digest.txt

#include <varnock/foundation/DataBuffer.h>
#include <varnock/text/CodePageTables.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/text/EncodingUtf8.h>
#include <varnock/text/HashConvert.h>
#include <varnock/text/UnicodeLookup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace varnock;

namespace {

struct Hash {
    u64 h = 1469598103934665603ull;
    void bytes(const void* p, size_t n)
    {
        const u8* b = static_cast<const u8*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void value(u64 v) { bytes(&v, sizeof v); }
};

// The codes a page defines, as byte strings, found through the stored maps (not the engine).
std::vector<std::string> pageCodes(int cp)
{
    std::vector<std::string> codes;
    if (!CodePageTables::isDoubleByte(cp)) {
        const UnicodeLookup* l = CodePageTables::loadToUnicodeLookup(cp);
        for (u32 b = 1; l && b < 256; ++b)
            if (l->toUnicode[b]) codes.push_back(std::string(1, char(b)));
        return codes;
    }
    const HashConvert* map = CodePageTables::loadToUnicodeMap(cp);
    for (u32 b = 1; map && b < 256; ++b) {
        const u8 key = u8(b);
        u32 len = 0;
        if ((map->getPassAscii() && b < 0x80) || map->find(&key, 1, &len))
            codes.push_back(std::string(1, char(b)));
    }
    for (u32 c = 0x100; map && c < 0x10000; ++c) {
        const u8 key[2] = {u8(c >> 8), u8(c)};
        u32 len = 0;
        if (map->find(key, 2, &len))
            codes.push_back(std::string(reinterpret_cast<const char*>(key), 2));
    }
    return codes;
}

std::string utf8Of(u32 cp)
{
    u8 b[4];
    int n = EncodingUtf8::encode(cp, b);
    return std::string(reinterpret_cast<char*>(b), size_t(n));
}

u32 randomCodePoint(std::mt19937& rng)
{
    switch (rng() % 6) {
    case 0:
        return 0x20 + rng() % 0x5F;
    case 1:
        return 0x80 + rng() % 0x780;
    case 2:
        return 0x400 + rng() % 0x100;
    case 3:
        return 0x3000 + rng() % 0x6000;
    case 4:
        return 0x10000 + rng() % 0x100000;
    default: {
        u32 v = rng() % 0xFFFE + 1;
        return (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v;
    }
    }
}

size_t randomLength(std::mt19937& rng)
{
    static const size_t kEdges[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65};
    switch (rng() % 5) {
    case 0:
        return kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
    case 1:
        return rng() % 300;
    case 2:
        return rng() % 3000;
    case 3:
        return 8190 + rng() % 40;
    default:
        return 16000 + rng() % 30000;
    }
}

// One text for a conversion from page cp. kind: 0 random bytes, 1 mostly-ASCII page text, 2
// page text with little ASCII, 3 page text with random bytes sprinkled in.
std::string sourceText(int cp, const std::vector<std::string>& codes, int kind, std::mt19937& rng)
{
    const size_t n = randomLength(rng);
    std::string s;
    if (kind == 0 || codes.empty()) {
        for (size_t i = 0; i < n; ++i)
            s.push_back(char(rng()));
        return s;
    }
    const bool unicode = cp == 65001;
    while (s.size() < n) {
        const u32 r = rng() % 100;
        const bool ascii = kind == 1 ? r < 85 : r < 10;
        if (kind == 3 && r % 23 == 0) {
            s.push_back(char(rng()));
        } else if (unicode) {
            s += ascii ? utf8Of(0x20 + rng() % 0x5F) : utf8Of(randomCodePoint(rng));
        } else if (ascii) {
            s.push_back(char(0x20 + rng() % 0x5F));
        } else {
            s += codes[rng() % codes.size()];
        }
    }
    return s;
}

// UTF-16 text (little- or big-endian) with lone surrogates and odd lengths now and then.
std::string utf16Text(bool bigEndian, int kind, std::mt19937& rng)
{
    const size_t n = randomLength(rng) / 2;
    std::string s;
    auto unit = [&](u32 u) {
        char lo = char(u), hi = char(u >> 8);
        s.push_back(bigEndian ? hi : lo);
        s.push_back(bigEndian ? lo : hi);
    };
    while (s.size() < 2 * n) {
        const u32 r = rng() % 100;
        u32 cp = (kind == 1 ? r < 85 : r < 10) ? 0x20 + rng() % 0x5F : randomCodePoint(rng);
        if (kind == 3 && r % 19 == 0) cp = 0xD800 + rng() % 0x800;
        if (kind == 0) cp = rng() & 0xFFFF;
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    if (rng() % 11 == 0) s.push_back(char(rng()));
    return s;
}

struct Run {
    Hash hash;
    u64 cases = 0;
};

void record(Run& run, bool ok, EncodingConvert& c, const DataBuffer& out)
{
    run.hash.value(ok);
    run.hash.bytes(c.lastFailureText(), std::strlen(c.lastFailureText()));
    run.hash.value(out.getSize());
    if (out.getSize()) run.hash.bytes(out.getData2(), out.getSize());
    ++run.cases;
}

// An output buffer that already holds a few bytes, with room for a random amount more.
void prepareOutput(DataBuffer& out, std::mt19937& rng)
{
    const u32 held = rng() % 4 == 0 ? rng() % 40 : 0;
    const u32 room = rng() % 3 == 0 ? rng() % 20000 : 0;
    if (held + room) out.ensureCapacity(held + room);
    for (u32 i = 0; i < held; ++i)
        out.appendChar(char('A' + i % 26));
}

const int kActions[] = {0, 1, 2, 6, 7};

void settle(EncodingConvert& c, std::mt19937& rng, int alt)
{
    c.setErrorAction(kActions[rng() % 5]);
    c.setAltCodePage(rng() % 3 == 0 ? 0 : alt);
    static const u8 kDefault[] = {'?', 0xE2, 0x80, 0xA2, '#'};
    c.setDefaultBytes(kDefault, int(rng() % 6));
}

std::string textFor(int from, const std::vector<std::string>& codes, std::mt19937& rng)
{
    const int kind = int(rng() % 4);
    if (from == 1200 || from == 1201) return utf16Text(from == 1201, kind, rng);
    if (from == 65005) {
        std::string u = utf16Text(false, kind, rng), s;
        for (size_t i = 0; i + 1 < u.size(); i += 2) {
            s.push_back(u[i]);
            s.push_back(u[i + 1]);
            s.push_back(char(kind == 0 ? rng() % 3 : 0));
            s.push_back(0);
        }
        return s;
    }
    return sourceText(from, codes, kind, rng);
}

void printRun(const char* name, int page, const Run& run, Hash& total)
{
    std::printf("%-18s %6d %8llu %016llx\n", name, page, (unsigned long long)run.cases,
                (unsigned long long)run.hash.h);
    total.value(run.hash.h);
}

} // namespace

int main(int argc, char** argv)
{
    const int casesPerRoute = argc > 1 ? std::atoi(argv[1]) : 40;
    size_t count = 0;
    const int* tablePages = CodePageTables::tableDrivenPages(&count);
    std::vector<int> pages(tablePages, tablePages + count);
    for (int cp : {1200, 1201, 65000, 65001, 65005, 65006, 50220, 50221, 50222, 50225})
        pages.push_back(cp);
    const std::vector<std::string> utf8Codes = {"a"};
    Hash total;
    for (size_t pi = 0; pi < pages.size(); ++pi) {
        const int cp = pages[pi];
        const bool table = CodePageTables::isTableDriven(cp);
        const std::vector<std::string> codes = table ? pageCodes(cp) : utf8Codes;
        const int other = tablePages[(pi * 37 + 11) % count];
        const struct {
            const char* name;
            int from, to;
        } routes[] = {
            {"page->utf8", cp, 65001},    {"utf8->page", 65001, cp},   {"page->utf16le", cp, 1200},
            {"utf16le->page", 1200, cp},  {"page->utf16be", cp, 1201}, {"utf16be->page", 1201, cp},
            {"page->utf32le", cp, 65005}, {"page->other", cp, other},  {"other->page", other, cp},
        };
        for (const auto& r : routes) {
            std::mt19937 rng(u32(cp * 131 + (&r - routes)));
            const std::vector<std::string> otherCodes = pageCodes(other);
            Run run;
            for (int k = 0; k < casesPerRoute; ++k) {
                EncodingConvert c;
                settle(c, rng, tablePages[rng() % count]);
                const std::vector<std::string>& srcCodes =
                    r.from == cp ? codes : (r.from == other ? otherCodes : utf8Codes);
                const std::string in = textFor(r.from, srcCodes, rng);
                DataBuffer out;
                prepareOutput(out, rng);
                const bool ok = c.convert(r.from, r.to, reinterpret_cast<const u8*>(in.data()),
                                          u32(in.size()), out);
                record(run, ok, c, out);
            }
            printRun(r.name, cp, run, total);
        }
        if (!table) continue;
        // The workers that are handed a map.
        std::mt19937 rng(u32(cp * 7 + 3));
        Run run;
        for (int k = 0; k < casesPerRoute; ++k) {
            EncodingConvert c;
            settle(c, rng, tablePages[rng() % count]);
            const std::string units = utf16Text(false, int(rng() % 4), rng);
            const std::string bytes = sourceText(cp, codes, int(rng() % 4), rng);
            DataBuffer a, b;
            prepareOutput(a, rng);
            bool ok =
                c.utf16ToTable(CodePageTables::loadFromUnicodeMap(cp),
                               reinterpret_cast<const u8*>(units.data()), u32(units.size()), a);
            record(run, ok, c, a);
            if (CodePageTables::isDoubleByte(cp))
                ok = c.multiByteToUtf16(CodePageTables::loadToUnicodeMap(cp),
                                        reinterpret_cast<const u8*>(bytes.data()),
                                        u32(bytes.size()), b);
            else
                ok = c.singleByteToUtf16(CodePageTables::loadToUnicodeLookup(cp),
                                         reinterpret_cast<const u8*>(bytes.data()),
                                         u32(bytes.size()), b);
            record(run, ok, c, b);
            DataBuffer d;
            const std::string utf8 = sourceText(65001, utf8Codes, int(rng() % 4), rng);
            ok = c.codecToUtf16(&utf8Codec(), reinterpret_cast<const u8*>(utf8.data()),
                                u32(utf8.size()), d);
            record(run, ok, c, d);
        }
        printRun("map-workers", cp, run, total);
    }
    std::printf("total %016llx\n", (unsigned long long)total.h);
    return 0;
}
