// Raw-deflate decoding against Python's zlib module: streams it compresses at every level and
// strategy decode to the original bytes, large streams decode identically whole and streamed,
// and damaged streams never decode to anything zlib would not also accept.

#include "InflateHarness.h"
#include "support/TestEnv.h"
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace varnock;
using namespace varnock_test;

namespace {

// Writes <name>.raw (original) and <name>.z (raw deflate) for each data set and setting, listed
// one name a line in manifest.txt; damaged_<n>.z are byte-flipped copies of one stream, with
// damaged_<n>.out holding zlib's output when zlib decodes them to their end.
const char* kGenerator = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rnd = random.Random(20261226)
words = [b'mail', b'archive', b'header', b'the', b'of', b'and', b'deflate', b'window', b'buffer',
         b'message', b'entry', b'table', b'code', b'length', b'distance', b'block', b'\n']
def text(n):
    parts, size = [], 0
    while size < n:
        w = rnd.choice(words) + b' '
        parts.append(w); size += len(w)
    return b''.join(parts)[:n]
def runs(n):
    parts, size = [], 0
    while size < n:
        r = bytes([rnd.randrange(256)]) * rnd.randrange(1, 3000)
        parts.append(r); size += len(r)
    return b''.join(parts)[:n]
sets = {
    'empty': b'', 'one': b'Z', 'text': text(300000), 'random': rnd.randbytes(70000),
    'runs': runs(200000), 'mixed': text(50000) + rnd.randbytes(20000) + runs(50000) + text(50000),
}
strategies = {'default': zlib.Z_DEFAULT_STRATEGY, 'filtered': zlib.Z_FILTERED,
              'huffman': zlib.Z_HUFFMAN_ONLY, 'rle': zlib.Z_RLE, 'fixed': zlib.Z_FIXED}
names = []
def emit(name, raw, comp):
    open(os.path.join(out, name + '.raw'), 'wb').write(raw)
    open(os.path.join(out, name + '.z'), 'wb').write(comp)
    names.append(name)
for sname, raw in sets.items():
    for level in (0, 1, 6, 9):
        for stname, st in strategies.items():
            for wbits in (-15, -9):
                c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, st)
                emit('%s_%d_%s_%d' % (sname, level, stname, -wbits), raw, c.compress(raw) + c.flush())
# Flushes inside the stream make empty stored blocks and byte alignment in the middle.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
parts = [c.compress(sets['mixed'][i:i + 7000]) + c.flush(zlib.Z_SYNC_FLUSH)
         for i in range(0, len(sets['mixed']), 7000)]
emit('sync_flushed', sets['mixed'], b''.join(parts) + c.flush())
big = rnd.randbytes(4200000) + text(1000000)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
emit('big', big, c.compress(big) + c.flush())
open(os.path.join(out, 'manifest.txt'), 'w').write('\n'.join(names) + '\n')
c = zlib.compressobj(6, zlib.DEFLATED, -15)
base = c.compress(sets['mixed']) + c.flush()
open(os.path.join(out, 'damaged_base.z'), 'wb').write(base)
for n in range(300):
    s = bytearray(base)
    pos = rnd.randrange(len(s)) if n % 3 else rnd.randrange(min(len(s), 200))
    s[pos] ^= 1 << rnd.randrange(8)
    open(os.path.join(out, 'damaged_%d.z' % n), 'wb').write(bytes(s))
    d = zlib.decompressobj(-15)
    try:
        res = d.decompress(bytes(s))
        if d.eof:
            open(os.path.join(out, 'damaged_%d.out' % n), 'wb').write(res)
    except zlib.error:
        pass
)PY";

// The generator runs once for the whole suite and the tests only read its files, so a test that
// changed one would disturb the others.
class InflatePeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        writeFileBytes(s_dir->file("gen.py"), kGenerator);
        // The script path is followed by the output directory, which the script reads as argv[1].
        // A failure is only recorded here; SetUp turns it into a failure of each test, so none
        // goes on to read missing files.
        s_generated = runCommand("python3 " + s_dir->file("gen.py") + " " + s_dir->path()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // Asked before s_generated, because without python3 the generator fails as well and its
        // message would point at the wrong cause.
        ASSERT_TRUE(requirePeer("python3"));
        ASSERT_TRUE(s_generated) << "the python generator failed";
    }
    static std::string file(const std::string& name) { return readFileBytes(s_dir->file(name)); }

    // These are static because the suite set-up is static and googletest builds a new fixture
    // object for each test.
    static TempDir* s_dir;
    static bool s_generated;
};

TempDir* InflatePeer::s_dir = nullptr;
bool InflatePeer::s_generated = false;

TEST_F(InflatePeer, EveryLevelStrategyAndWindowDecodesToTheOriginal)
{
    std::istringstream manifest(file("manifest.txt"));
    std::string name;
    int count = 0;
    while (std::getline(manifest, name)) {
        // The 5.2 MB set has its own test below.
        if (name == "big") continue;
        SCOPED_TRACE(name);
        const InflateResult r = inflateWhole(file(name + ".z"));
        EXPECT_EQ(r.status, DecodeStatus::Ok) << decodeStatusText(r.status);
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
        // binary data.
        EXPECT_TRUE(r.bytes == file(name + ".raw"));
        ++count;
    }
    // Six data sets, four levels, five strategies and two window sizes make 240 streams, plus
    // sync_flushed. The bound keeps an empty or shortened manifest from passing with little or
    // nothing compared.
    EXPECT_GT(count, 200);
}

TEST_F(InflatePeer, LargeStreamDecodesIdenticallyWholeAndThroughOneByteOutputWindows)
{
    const std::string stream = file("big.z");
    // The 4200000 random bytes do not compress, so the stream stays above four million bytes. That
    // confirms the input is large before the comparisons below rely on it.
    ASSERT_GT(stream.size(), 4000000u);
    const InflateResult whole = inflateWhole(stream);
    // Input comes in pieces of up to 1 MiB, but the receiver accepts one byte per call. The
    // decoder has to keep what was not taken and offer it again, some 5.2 million times.
    const InflateResult streamed = inflateTrickle(stream, 1u << 20, 1);
    EXPECT_EQ(whole.status, DecodeStatus::Ok);
    EXPECT_EQ(streamed.status, DecodeStatus::Ok);
    EXPECT_TRUE(whole.bytes == file("big.raw"));
    EXPECT_TRUE(streamed.bytes == whole.bytes);

    // The same through the streaming framework: a memory source and a file sink into a buffer.
    MemoryDataSource source;
    source.initSource(reinterpret_cast<const u8*>(stream.data()), u32(stream.size()));
    DataBuffer buffer;
    OutputDataBuffer output(buffer);
    FileDataSink sink;
    sink.setOutput(&output);
    InflateState2 decoder;
    decoder.setSink(&sink);
    EXPECT_TRUE(decoder.inflateSource(&source));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buffer.getData2()), buffer.getSize()) ==
                whole.bytes);
}

TEST_F(InflatePeer, OneByteInputPiecesDecodeLikeTheWholeBuffer)
{
    // Names are set, level, strategy and window bits. These four cover ordinary compressed blocks,
    // empty stored blocks in the middle of a stream, long distance-1 matches, and level 0, which
    // only stores.
    for (const char* name :
         {"mixed_6_default_15", "sync_flushed", "runs_9_rle_15", "text_0_default_15"}) {
        SCOPED_TRACE(name);
        const std::string stream = file(std::string(name) + ".z");
        // One byte per read splits block headers, stored lengths, Huffman codes and extra bits
        // between reads, so the decoder must resume at any of these points.
        const InflateResult trickled = inflateTrickle(stream, 1, 4096);
        EXPECT_EQ(trickled.status, DecodeStatus::Ok);
        EXPECT_TRUE(trickled.bytes == file(std::string(name) + ".raw"));
    }
}

TEST_F(InflatePeer, TruncatedStreamsEndEarlyWithAPrefixOfTheOriginal)
{
    const std::string stream = file("mixed_6_default_15.z");
    const std::string original = file("mixed_6_default_15.raw");
    // The lengths range from a cut at the very start of the stream to the loss of just its last
    // byte, which holds the end of the final block.
    for (size_t keep : {size_t(1), size_t(2), size_t(100), stream.size() / 3, stream.size() / 2,
                        stream.size() - 1}) {
        SCOPED_TRACE(keep);
        const InflateResult whole = inflateWhole(stream.substr(0, keep));
        EXPECT_EQ(whole.status, DecodeStatus::InputEnded);
        EXPECT_LE(whole.bytes.size(), original.size());
        // Bytes decoded before the cut must still be delivered and be right, although the status
        // is not Ok.
        EXPECT_TRUE(original.compare(0, whole.bytes.size(), whole.bytes) == 0);
        // Equal bytes also means equal length: how the input is divided must not change how far
        // decoding gets before it runs out.
        const InflateResult trickled = inflateTrickle(stream.substr(0, keep), 7, 3);
        EXPECT_EQ(trickled.status, whole.status);
        EXPECT_TRUE(trickled.bytes == whole.bytes);
    }
}

TEST_F(InflatePeer, DamagedStreamsStopCleanlyAndAgreeWithZlibWhereItSucceeds)
{
    int faults = 0;
    int peerFaults = 0;
    // In every third copy, starting with 0, the flipped bit lies in the first 200 bytes, where it
    // can hit the first block header; in the others it can lie anywhere.
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        const std::string stream = file("damaged_" + std::to_string(n) + ".z");
        const InflateResult whole = inflateWhole(stream);
        // The whole input is given and the buffer grows, so a status that waits for more of either
        // cannot be the final outcome.
        EXPECT_NE(whole.status, DecodeStatus::NeedInput);
        EXPECT_NE(whole.status, DecodeStatus::NeedOutput);
        const std::ifstream peerOutput(s_dir->file("damaged_" + std::to_string(n) + ".out"));
        // The .out file exists only when zlib reached the end of the stream. Its absence covers
        // both a zlib error and a stream that merely ran out, and both count as peer faults.
        if (peerOutput.good()) {
            EXPECT_EQ(whole.status, DecodeStatus::Ok);
            // Raw deflate carries no checksum, so a flipped bit can give a valid stream with other
            // content. The comparison is therefore with zlib's output and not with the undamaged
            // data.
            EXPECT_TRUE(whole.bytes == file("damaged_" + std::to_string(n) + ".out"));
        } else {
            ++peerFaults;
        }
        if (whole.status != DecodeStatus::Ok) ++faults;
        const InflateResult trickled = inflateTrickle(stream, 5, 11);
        // Faults must also be found at the same output byte when the data arrives in pieces of 5
        // and leaves in pieces of 11.
        EXPECT_EQ(trickled.status, whole.status);
        EXPECT_TRUE(trickled.bytes == whole.bytes);
    }
    // The decoder accepts a little more than zlib (incomplete distance codes), never less.
    EXPECT_GT(peerFaults, 30);
    // Where zlib succeeds the loop already demands Ok, so this bounds the other side: at most
    // about a tenth of zlib's faults may be accepted. For 100 peer faults at least 90 are needed.
    EXPECT_GE(faults, peerFaults * 9 / 10);
}

} // namespace
