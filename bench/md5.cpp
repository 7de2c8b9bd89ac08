// MD5 and HMAC-MD5 throughput of HmacMD5 beside OpenSSL's EVP digests on the same buffers.

#include <varnock/foundation/HmacMD5.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

namespace {

// Fills n bytes from a linear congruential generator with a fixed start, so each run and both
// libraries hash identical data. Unsigned arithmetic wraps modulo 2^32: the first step turns 987
// into 2542833272, and bits 16 to 23 of that give 144 as the first byte.
std::vector<unsigned char> makeData(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 987;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return v;
}

void BM_Md5(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    unsigned char out[16];
    for (auto _ : state) {
        varnock::HmacMD5::md5(data.data(), data.size(), out);
        // Marks the digest as used, so the optimizer cannot drop the hashing.
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslMd5(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    unsigned char out[16];
    unsigned int len = 0;
    for (auto _ : state) {
        // The one-shot call sets up and frees a digest context each time, a cost that weighs far
        // more at 64 bytes than at 1 MB.
        EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HmacMd5(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    const unsigned char key[] = "benchmark key";
    unsigned char out[16];
    for (auto _ : state) {
        // sizeof counts the literal's terminating zero, so the - 1 leaves the 13 characters of the
        // key, the same key that BM_OpenSslHmacMd5 uses.
        varnock::HmacMD5::computeHmac(data.data(), varnock::u32(data.size()), key,
                                      int(sizeof key - 1), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpenSslHmacMd5(benchmark::State& state)
{
    auto data = makeData(size_t(state.range(0)));
    const unsigned char key[] = "benchmark key";
    unsigned char out[16];
    unsigned int len = 0;
    for (auto _ : state) {
        HMAC(EVP_md5(), key, int(sizeof key - 1), data.data(), data.size(), out, &len);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Md5)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_HmacMd5)->Arg(64)->Arg(4096);
BENCHMARK(BM_OpenSslHmacMd5)->Arg(64)->Arg(4096);

BENCHMARK_MAIN();
