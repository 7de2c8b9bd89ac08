// Raw deflate streams of ZeeStream inflated by an independent decoder (python3's zlib, raw mode)
// at every level, on inputs that exercise stored, fixed and dynamic blocks.

#include <varnock/zip/codecs/ZeeStream.h>

#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string deflateAll(const std::string& in, int level)
{
    DataBuffer src, out;
    src.append(in.data(), u32(in.size()));
    EXPECT_TRUE(ZeeStream::compressMemory(src, out, level));
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// Advances the caller's state and drops the low eight bits, which repeat after short periods in a
// generator of this kind.
u32 next(u32& x)
{
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

std::string text(size_t n)
{
    static const char* words[] = {"the ",    "quick ", "brown ",  "fox ",   "jumps ", "over ",
                                  "lazy ",   "dog ",   "window ", "match ", "code ",  "tree ",
                                  "block\n", "bits ",  "length ", "hash "};
    std::string s;
    u32 x = 11;
    while (s.size() < n)
        s += words[next(x) & 15];
    s.resize(n);
    return s;
}

// The seed is taken by value, so equal seeds give equal noise and the caller's variable is not
// advanced.
std::string noise(size_t n, u32 seed)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = char(next(seed));
    return s;
}

// Short copies from all over the last 32 KiB between noise: every distance code and many length
// codes in each block, the densest symbols a block can hold.
std::string farCopies(size_t n)
{
    // The noise at the start is longer than the largest distance of 32000, so the copy below never
    // reaches before the beginning of the string.
    std::string s = noise(40000, 5);
    u32 x = 99;
    while (s.size() < n) {
        // Lengths run from 3, the shortest match deflate can code, to 8.
        const u32 len = 3 + next(x) % 6;
        const u32 dist = 1 + next(x) % 32000;
        // Copying byte by byte lets a copy overlap itself, as deflate allows: distance 1 and
        // length 5 repeat the last byte five times.
        for (u32 i = 0; i < len; ++i)
            s += s[s.size() - dist];
        s += char(next(x));
    }
    s.resize(n);
    return s;
}

// Runs of 1 to 3000 equal bytes. Many exceed 258, the longest match deflate can code, and so need
// several matches in a row.
std::string runs(size_t n)
{
    std::string s;
    u32 x = 3;
    while (s.size() < n)
        s.append(1 + next(x) % 3000, char(next(x)));
    s.resize(n);
    return s;
}

// Inflates every file named on the command line (raw deflate) and writes it beside with ".out";
// prints one line per file.
const char* kInflateScript = R"(import sys, zlib
for name in sys.argv[1:]:
    o = zlib.decompressobj(-15)
    data = o.decompress(open(name, 'rb').read())
    if not o.eof or o.unused_data:
        print('INCOMPLETE', name)
        continue
    open(name + '.out', 'wb').write(data)
    print('OK', name)
)";

} // namespace

TEST(ZeeStreamPeer, EveryLevelInflatesToTheInputWithPythonZlib)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::string script = dir.file("inflate.py");
    writeFileBytes(script, kInflateScript);
    const struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"text", text(300000)},
        {"noise", noise(200000, 1)},
        {"runs", runs(1000000)},
        {"far copies", farCopies(400000)},
        {"text and noise", text(70000) + noise(70000, 2) + text(70000)},
    };
    // Each case writes ten files, one per level, and has a single Python process inflate them all.
    // The next case overwrites the same names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args;
        for (int level = 0; level <= 9; ++level) {
            const std::string f = dir.file("l" + std::to_string(level) + ".deflate");
            writeFileBytes(f, deflateAll(c.data, level));
            args += " '" + f + "'";
        }
        std::string report;
        ASSERT_EQ(runCommand("python3 '" + script + "'" + args, &report), 0);
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(level);
            const std::string f = dir.file("l" + std::to_string(level) + ".deflate");
            // The script also exits with 0 after printing INCOMPLETE, so the exit code is not
            // enough. OK means that the final block was reached and no bytes followed it.
            EXPECT_NE(report.find("OK " + f), std::string::npos) << report;
            EXPECT_TRUE(readFileBytes(f + ".out") == c.data);
        }
    }
}

// With room for one byte per call, the compressor has to stop and resume at every point of its
// output without losing or repeating anything.
TEST(ZeeStreamPeer, TinyOutputSpaceStillGivesAValidStream)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::string script = dir.file("inflate.py");
    writeFileBytes(script, kInflateScript);
    const std::string data = farCopies(120000);
    for (int level : {0, 3, 9}) {
        SCOPED_TRACE(level);
        ZeeStream z(level);
        // The input is set once, before the loop; only the output space is renewed, so the stream
        // must keep its own place in the input between calls.
        z.nextIn = reinterpret_cast<const u8*>(data.data());
        z.availIn = u32(data.size());
        std::string out;
        bool finished = false;
        while (!finished) {
            u8 byte = 0;
            z.nextOut = &byte;
            z.availOut = 1;
            ASSERT_TRUE(z.deflate(true, finished));
            // A call may leave the byte unused: 1 - availOut is then 0 and nothing is appended.
            out.append(reinterpret_cast<const char*>(&byte), 1 - z.availOut);
        }
        // The stream's own total must count across all the calls, not just the last one.
        EXPECT_EQ(z.totalOut, out.size());
        const std::string f = dir.file("tiny.deflate");
        writeFileBytes(f, out);
        std::string report;
        ASSERT_EQ(runCommand("python3 '" + script + "' '" + f + "'", &report), 0);
        EXPECT_NE(report.find("OK "), std::string::npos) << report;
        EXPECT_TRUE(readFileBytes(f + ".out") == data);
    }
}
