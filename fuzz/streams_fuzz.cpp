// Streaming stages over arbitrary bytes, with input blocks sized by the first byte: inflating
// through a pipeline must agree with whole-buffer decoding on success and bytes; deflating the
// input through a pipeline must round-trip; the signature scans of a memory source and of
// MemoryData must find the first place a naive scan finds.

#include <varnock/foundation/CrcProcessor.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DataPipeline.h>
#include <varnock/foundation/DataProcessor.h>
#include <varnock/foundation/FileDataSink.h>
#include <varnock/foundation/MemoryData.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/zip/DeflateProcessor.h>
#include <varnock/zip/InflateProcessor.h>
#include <varnock/zip/codecs/InflateState2.h>

#include <cstdlib>
#include <cstring>

using namespace varnock;

namespace {

// Needs four readable bytes at p. Assembling them one at a time works at any alignment and on any
// host byte order: 01 02 03 04 gives 0x04030201.
u32 readLe32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// Wires source, first, second and sink in that order, with the result landing in out. Success
// needs both a completed run and a sink without a failed write. The source and sink are locals, so
// the processors must be wired again before another run.
bool runChain(const u8* data, u32 size, u32 block, DataProcessor& first, DataProcessor& second,
              DataBuffer& out)
{
    MemoryDataSource source;
    source.initSource(data, size);
    OutputDataBuffer output(out);
    FileDataSink sink;
    sink.setOutput(&output);
    first.setSource(&source);
    first.allocInputBuffer(block);
    first.setSink(&second);
    second.setSink(&sink);
    DataPipeline pipeline;
    pipeline.addProcessor(&first);
    pipeline.addProcessor(&second);
    return pipeline.run(nullptr) && !sink.writeFailed();
}

bool same(const DataBuffer& a, const u8* b, u32 n)
{
    return a.getSize() == n && (n == 0 || std::memcmp(a.getData2(), b, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1000000) return 0;
    // The low six bits give blocks from 1 byte to 62812 (1 + 63 * 997), so block edges fall at
    // many places in the input; a value of 1 gives 998.
    const u32 block = 1 + (data[0] & 0x3F) * 997;
    const int level = data[1] % 10;
    const u8* body = data + 2;
    const u32 n = u32(size - 2);

    InflateState2 whole;
    DataBuffer expected;
    const bool wholeOk = whole.inflateMemory(body, n, expected);
    InflateProcessor inflate;
    CrcProcessor afterInflate;
    DataBuffer streamed;
    const bool streamedOk = runChain(body, n, block, inflate, afterInflate, streamed);
    // Both decoders must also agree on rejecting the input. The bytes are compared only on
    // success, since a failed run may leave partial output.
    if (streamedOk != wholeOk) std::abort();
    if (wholeOk && !same(streamed, expected.getData2(), expected.getSize())) std::abort();

    CrcProcessor beforeDeflate;
    DeflateProcessor deflate(level);
    DataBuffer packed;
    if (!runChain(body, n, block, beforeDeflate, deflate, packed)) std::abort();
    DataBuffer unpacked;
    InflateState2 check;
    // Both checksums cover the uncompressed bytes: one is taken ahead of the deflater, the other
    // by the deflater itself.
    if (!check.inflateMemory(packed.getData2(), packed.getSize(), unpacked) ||
        !same(unpacked, body, n) || deflate.getCrc() != beforeDeflate.getCrc())
        std::abort();

    // Flipping the low bit of each byte keeps sig1 from matching at offset 0, though it may match
    // later.
    const u32 sig1 = n >= 4 ? readLe32(body) ^ 0x01010101u : 0x06054b50u;
    // From 8 bytes up, sig2 is the body's last four bytes, so a scan from 0 finds a match at n - 4
    // at the latest.
    const u32 sig2 = n >= 8 ? readLe32(body + n - 4) : 0x04034b50u;
    // The start may equal n, which leaves nothing to scan.
    const u32 from = n > 0 ? data[0] % (n + 1) : 0;
    long naive = -1;
    for (u32 i = from; n >= 4 && i + 4 <= n; ++i) {
        const u32 v = readLe32(body + i);
        if (v == sig1 || v == sig2) {
            naive = long(i);
            break;
        }
    }
    MemoryData md;
    // The body belongs to the fuzzer's caller, so md must not free it.
    md.setOwnsMemory(false);
    md.setMemory(body, n);
    u32 pos = from;
    const u8* found = md.findSignature2(&pos, sig1, sig2);
    // pos goes in as the start and comes back as an offset from the body's beginning, not from the
    // start position.
    if ((found != nullptr) != (naive >= 0) || (found != nullptr && pos != u32(naive))) std::abort();
    MemoryDataSource source;
    source.initSource(body, n);
    u32 skipped = 0;
    const bool skippedOk = source.skipToSignature(sig2, &skipped);
    long naive2 = -1;
    for (u32 i = 0; n >= 4 && i + 4 <= n; ++i) {
        if (readLe32(body + i) == sig2) {
            naive2 = long(i);
            break;
        }
    }
    if (skippedOk != (naive2 >= 0) || (skippedOk && skipped != u32(naive2))) std::abort();
    return 0;
}
