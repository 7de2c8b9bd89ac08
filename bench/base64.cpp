// Base64 throughput of ContentCoding beside OpenSSL's EVP block coder on the same buffers:
// one-line and 72-column encoding, checked and lenient decoding.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/text/ContentCoding.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

namespace {

// Times Base64 encoding and decoding on buffers of 1 KB and 1 MB. Each benchmark prepares its
// input before the timed loop, so the loop holds just the conversion and the handling of its
// output. The decoders start from text encoded during that setup: one unbroken line from oneLine,
// or broken lines from encodeBase64. Rates count raw bytes, not Base64 characters, so encoding and
// decoding figures compare directly.
std::vector<unsigned char> makeData(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 4242;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of this generator repeat in short cycles; the
        // lowest one merely alternates.
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

std::vector<char> oneLine(const std::vector<unsigned char>& data)
{
    // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a NUL: 1024
    // bytes need 342 * 4 + 1 = 1369.
    std::vector<char> text((data.size() + 2) / 3 * 4 + 1);
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                    static_cast<int>(data.size()));
    // Drops that NUL, which the decoders would otherwise receive as a 1369th character.
    text.pop_back();
    return text;
}

void BM_EncodeOneLine(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    varnock::ContentCoding cc;
    for (auto _ : state) {
        // Built inside the loop so that every round starts from an empty result.
        varnock::StringBuffer out;
        cc.encodeBase64NoCrLf(data.data(), static_cast<varnock::u32>(data.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EncodeLines72(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    varnock::ContentCoding cc;
    for (auto _ : state) {
        varnock::StringBuffer out;
        cc.encodeBase64(data.data(), static_cast<varnock::u32>(data.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslEncodeBlock(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    for (auto _ : state) {
        // Allocated per round, as the other encoders get a new StringBuffer; the vector's
        // zero-filling counts in this time too.
        std::vector<unsigned char> out((data.size() + 2) / 3 * 4 + 1);
        EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecodeChecked(benchmark::State& state)
{
    auto text = oneLine(makeData(size_t(state.range(0))));
    for (auto _ : state) {
        varnock::u32 length = 0;
        bool ok = false;
        varnock::u8* block = varnock::ContentCoding::decodeBase64Checked(
            text.data(), static_cast<varnock::u32>(text.size()), &length, &ok);
        benchmark::DoNotOptimize(block);
        // The block belongs to the caller; without this free every round would leave one behind.
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_DecodeLenientLines(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    varnock::ContentCoding cc;
    varnock::StringBuffer lined;
    // Encoded once, outside the timing, with the line breaks the decoder then has to pass over.
    cc.encodeBase64(data.data(), static_cast<varnock::u32>(data.size()), lined);
    for (auto _ : state) {
        varnock::u32 length = 0;
        varnock::u8* block =
            varnock::ContentCoding::decodeBase64(lined.getString(), lined.getSize(), &length);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslDecodeBlock(benchmark::State& state)
{
    auto text = oneLine(makeData(size_t(state.range(0))));
    for (auto _ : state) {
        // EVP_DecodeBlock writes 3 bytes for each 4 characters, padding included: 1368 characters
        // yield 1026 bytes for 1024 of data, and this buffer holds 1029.
        std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_EncodeOneLine)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_EncodeLines72)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_OpenSslEncodeBlock)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecodeChecked)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_DecodeLenientLines)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_OpenSslDecodeBlock)->Arg(1 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
