// The Crypt object as a user calls it, beside OpenSSL's EVP on the same data: AES-256-CBC
// encryption and decryption (CryptAlgorithm "aes", CipherMode "cbc", KeyLength 256, a 32-byte key,
// an IV, PaddingScheme 0) and HashBytes with "sha256", at 1 KB, 16 KB, 1 MB and 64 MB. Every call
// of either side writes into a buffer made for that call (a fresh DataBuffer; for EVP a freshly
// allocated block), so both pay the same page faults a user's fresh output costs. The EVP side
// keeps one cipher context and initialises it with the key and IV on every call, PKCS#7 padding,
// which is what the Crypt object's scheme 0 writes. The rows run interleaved and repeated; the
// program ends with the ratios of the medians (> 1: ours faster) and whether the bytes agree.

#include "support/MedianRatios.h"

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr size_t kSizes[] = {1u << 10, 16u << 10, 1u << 20, 64u << 20};
constexpr const char* kSizeNames[] = {"1 KB", "16 KB", "1 MB", "64 MB"};

const u8 kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const u8 kIv[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Pseudo-random plaintext of the largest size; the smaller sizes are its prefixes.
const std::vector<u8>& plain()
{
    static const std::vector<u8> bytes = [] {
        std::vector<u8> v(kSizes[3]);
        u32 x = 4711;
        for (u8& b : v) {
            x = x * 1103515245u + 12345u;
            b = u8(x >> 16);
        }
        return v;
    }();
    return bytes;
}

DataBuffer plainBuffer(size_t n)
{
    DataBuffer b;
    b.append(plain().data(), u32(n));
    return b;
}

void configure(ClsCrypt& crypt)
{
    XString aes, cbc, sha256;
    aes.setFromUtf8("aes");
    cbc.setFromUtf8("cbc");
    sha256.setFromUtf8("sha256");
    crypt.put_CryptAlgorithmX(aes);
    crypt.put_CipherModeX(cbc);
    crypt.put_HashAlgorithmX(sha256);
    crypt.put_KeyLength(256);
    crypt.put_PaddingScheme(0);
    DataBuffer key, iv;
    key.append(kKey, sizeof kKey);
    iv.append(kIv, sizeof kIv);
    crypt.put_SecretKey(key);
    crypt.put_IV(iv);
}

// EVP AES-256-CBC with PKCS#7 padding of n bytes into a fresh block; returns its length, or -1.
struct EvpOutput {
    u8* data = nullptr;
    int length = -1;
    ~EvpOutput() { std::free(data); }
};

void evpCipher(EVP_CIPHER_CTX* ctx, bool decrypt, const u8* in, size_t n, EvpOutput& out)
{
    out.data = static_cast<u8*>(std::malloc(n + 16));
    int a = 0, b = 0;
    const bool ok = decrypt
                        ? EVP_DecryptInit_ex2(ctx, EVP_aes_256_cbc(), kKey, kIv, nullptr) == 1 &&
                              EVP_DecryptUpdate(ctx, out.data, &a, in, int(n)) == 1 &&
                              EVP_DecryptFinal_ex(ctx, out.data + a, &b) == 1
                        : EVP_EncryptInit_ex2(ctx, EVP_aes_256_cbc(), kKey, kIv, nullptr) == 1 &&
                              EVP_EncryptUpdate(ctx, out.data, &a, in, int(n)) == 1 &&
                              EVP_EncryptFinal_ex(ctx, out.data + a, &b) == 1;
    out.length = ok ? a + b : -1;
}

const DataBuffer& cipherText(int sizeIndex)
{
    static std::vector<DataBuffer> texts = [] {
        std::vector<DataBuffer> v(4);
        ClsCrypt crypt;
        configure(crypt);
        for (int i = 0; i < 4; ++i) {
            DataBuffer in = plainBuffer(kSizes[i]);
            crypt.Encrypt(in, v[size_t(i)]);
        }
        return v;
    }();
    return texts[size_t(sizeIndex)];
}

void finish(benchmark::State& state, size_t n)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_Encrypt_Ours(benchmark::State& state)
{
    const size_t n = kSizes[state.range(0)];
    ClsCrypt crypt;
    configure(crypt);
    const DataBuffer in = plainBuffer(n);
    for (auto _ : state) {
        DataBuffer out;
        if (!crypt.Encrypt(in, out)) state.SkipWithError("Encrypt failed");
        benchmark::DoNotOptimize(out.getData2());
    }
    finish(state, n);
}

void BM_Encrypt_Evp(benchmark::State& state)
{
    ensureOpenSsl();
    const size_t n = kSizes[state.range(0)];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EvpOutput out;
        evpCipher(ctx, false, plain().data(), n, out);
        if (out.length < 0) state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data);
    }
    EVP_CIPHER_CTX_free(ctx);
    finish(state, n);
}

void BM_Decrypt_Ours(benchmark::State& state)
{
    const size_t n = kSizes[state.range(0)];
    ClsCrypt crypt;
    configure(crypt);
    const DataBuffer& in = cipherText(int(state.range(0)));
    for (auto _ : state) {
        DataBuffer out;
        if (!crypt.Decrypt(in, out)) state.SkipWithError("Decrypt failed");
        benchmark::DoNotOptimize(out.getData2());
    }
    finish(state, n);
}

void BM_Decrypt_Evp(benchmark::State& state)
{
    ensureOpenSsl();
    const size_t n = kSizes[state.range(0)];
    const DataBuffer& in = cipherText(int(state.range(0)));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EvpOutput out;
        evpCipher(ctx, true, in.getData2(), in.getSize(), out);
        if (out.length < 0) state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data);
    }
    EVP_CIPHER_CTX_free(ctx);
    finish(state, n);
}

void BM_Sha256_Ours(benchmark::State& state)
{
    const size_t n = kSizes[state.range(0)];
    ClsCrypt crypt;
    configure(crypt);
    const DataBuffer in = plainBuffer(n);
    for (auto _ : state) {
        DataBuffer out;
        if (!crypt.HashBytes(in, out)) state.SkipWithError("HashBytes failed");
        benchmark::DoNotOptimize(out.getData2());
    }
    finish(state, n);
}

void BM_Sha256_Evp(benchmark::State& state)
{
    ensureOpenSsl();
    const size_t n = kSizes[state.range(0)];
    for (auto _ : state) {
        u8 digest[32];
        unsigned int length = 0;
        if (EVP_Digest(plain().data(), n, digest, &length, EVP_sha256(), nullptr) != 1)
            state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(digest);
    }
    finish(state, n);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("size");
    for (int i = 0; i < 4; ++i)
        b->Arg(i);
    b->Unit(benchmark::kMicrosecond);
}

// Whether ours and EVP give the same bytes at size index i: ciphertext, plaintext back, digest.
std::string agreement(int i)
{
    const size_t n = kSizes[i];
    ClsCrypt crypt;
    configure(crypt);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const DataBuffer& ours = cipherText(i);
    EvpOutput evp;
    evpCipher(ctx, false, plain().data(), n, evp);
    const bool enc = evp.length == int(ours.getSize()) &&
                     std::memcmp(evp.data, ours.getData2(), ours.getSize()) == 0;
    DataBuffer back;
    const bool dec = crypt.Decrypt(ours, back) && back.getSize() == n &&
                     std::memcmp(back.getData2(), plain().data(), n) == 0;
    EVP_CIPHER_CTX_free(ctx);
    DataBuffer in = plainBuffer(n), digest;
    u8 expected[32];
    unsigned int length = 0;
    EVP_Digest(plain().data(), n, expected, &length, EVP_sha256(), nullptr);
    const bool sha = crypt.HashBytes(in, digest) && digest.getSize() == 32 &&
                     std::memcmp(digest.getData2(), expected, 32) == 0;
    return enc && dec && sha ? "yes" : "NO";
}

void summary(const varnock_bench::Medians& m)
{
    std::printf("\nCrypt object beside OpenSSL EVP, medians of the interleaved runs; ratio = EVP "
                "time / ours (> 1: ours faster)\n");
    std::printf("%-6s %12s %12s %12s %12s %12s %12s %6s\n", "size", "enc MB/s", "enc ratio",
                "dec MB/s", "dec ratio", "sha MB/s", "sha ratio", "same");
    for (int i = 0; i < 4; ++i) {
        const std::string arg = "/size:" + std::to_string(i);
        const double mb = double(kSizes[i]) / 1e6;
        const double enc = m.seconds("BM_Encrypt_Ours" + arg);
        const double dec = m.seconds("BM_Decrypt_Ours" + arg);
        const double sha = m.seconds("BM_Sha256_Ours" + arg);
        std::printf("%-6s %12.1f %12s %12.1f %12s %12.1f %12s %6s\n", kSizeNames[i],
                    enc > 0 ? mb / enc : 0.0,
                    varnock_bench::ratioText(m.seconds("BM_Encrypt_Evp" + arg), enc).c_str(),
                    dec > 0 ? mb / dec : 0.0,
                    varnock_bench::ratioText(m.seconds("BM_Decrypt_Evp" + arg), dec).c_str(),
                    sha > 0 ? mb / sha : 0.0,
                    varnock_bench::ratioText(m.seconds("BM_Sha256_Evp" + arg), sha).c_str(),
                    agreement(i).c_str());
    }
}

} // namespace

BENCHMARK(BM_Encrypt_Ours)->Apply(sizes);
BENCHMARK(BM_Encrypt_Evp)->Apply(sizes);
BENCHMARK(BM_Decrypt_Ours)->Apply(sizes);
BENCHMARK(BM_Decrypt_Evp)->Apply(sizes);
BENCHMARK(BM_Sha256_Ours)->Apply(sizes);
BENCHMARK(BM_Sha256_Evp)->Apply(sizes);

int main(int argc, char** argv)
{
    return varnock_bench::runWithSummary(argc, argv, summary);
}
