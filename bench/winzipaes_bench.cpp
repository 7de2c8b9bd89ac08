// WinZip AES-256 entry encryption and decryption (key derivation, counter mode, HMAC-SHA1
// authentication) of 64 MiB beside OpenSSL's AES-256-CTR plus HMAC-SHA1 over the same bytes,
// same run. Throughput is in bytes of plaintext per second.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/zip/WinZipAes.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <random>
#include <string>
#include <vector>

using namespace varnock;

namespace {

constexpr size_t kSize = 64u << 20;
constexpr size_t kChunk = 64 * 1024;

const std::vector<u8>& plain()
{
    static const std::vector<u8> data = [] {
        std::vector<u8> d(kSize);
        std::mt19937 gen(1);
        for (auto& b : d)
            b = u8(gen());
        return d;
    }();
    return data;
}

// Takes every byte and keeps none, as a file that is written would.
class CountingOutput : public Output {
public:
    u32 write(const void*, u32 itemSize, u32 count) override
    {
        bytes += u64(itemSize) * count;
        return itemSize * count;
    }
    u64 bytes = 0;
};

StringBuffer password()
{
    StringBuffer pw;
    pw.append("benchmark password");
    return pw;
}

void BM_WinZipAes256Encrypt_Varnock(benchmark::State& state)
{
    const std::vector<u8>& d = plain();
    for (auto _ : state) {
        CountingOutput out;
        if (!WinZipAes::encryptMemory(d.data(), u32(d.size()), password(), 3, &out, nullptr))
            state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_WinZipAes256Decrypt_Varnock(benchmark::State& state)
{
    const std::vector<u8>& d = plain();
    DataBuffer entry;
    OutputDataBuffer o(entry);
    WinZipAes::encryptMemory(d.data(), u32(d.size()), password(), 3, &o, nullptr);
    DataBuffer out;
    for (auto _ : state) {
        if (!WinZipAes::decryptBuffer(entry, password(), 3, out, nullptr, nullptr, nullptr))
            state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(out.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// The streaming form, through the decrypting stage (the entry read in blocks, as from a file).
void BM_WinZipAes256DecryptStream_Varnock(benchmark::State& state)
{
    const std::vector<u8>& d = plain();
    DataBuffer entry;
    OutputDataBuffer o(entry);
    WinZipAes::encryptMemory(d.data(), u32(d.size()), password(), 3, &o, nullptr);
    for (auto _ : state) {
        MemoryDataSource src;
        src.initSource(entry.getData2(), entry.getSize());
        CountingOutput out;
        if (!WinZipAes::decryptSource(&src, password(), 3, &out, nullptr, nullptr, nullptr))
            state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(out.bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// AES-256-CTR and HMAC-SHA1 through OpenSSL's EVP interfaces, chunk by chunk, as our entry
// operations use them: encrypting into a work buffer that is handed on (to a file, say),
// decrypting into one output block that holds the whole plaintext (as decryptMemory does).
void openSslPass(bool decrypting, std::vector<u8>& whole)
{
    static const u8 key[32] = {1, 2, 3};
    static const u8 macKey[32] = {4, 5, 6};
    static const u8 iv[16] = {1};
    const std::vector<u8>& d = plain();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* mctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>("SHA1"), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(mctx, macKey, sizeof macKey, params);
    std::vector<u8> work(kChunk);
    for (size_t at = 0; at < d.size(); at += kChunk) {
        int n = 0;
        if (decrypting) {
            EVP_MAC_update(mctx, d.data() + at, kChunk);
            EVP_EncryptUpdate(ctx, whole.data() + at, &n, d.data() + at, int(kChunk));
        } else {
            EVP_EncryptUpdate(ctx, work.data(), &n, d.data() + at, int(kChunk));
            EVP_MAC_update(mctx, work.data(), size_t(n));
        }
        benchmark::DoNotOptimize(work.data());
    }
    u8 out[20];
    size_t outLen = 0;
    EVP_MAC_final(mctx, out, &outLen, sizeof out);
    benchmark::DoNotOptimize(out);
    EVP_MAC_CTX_free(mctx);
    EVP_MAC_free(mac);
    EVP_CIPHER_CTX_free(ctx);
}

void BM_Aes256CtrHmacSha1Encrypt_OpenSsl(benchmark::State& state)
{
    plain();
    std::vector<u8> unused;
    for (auto _ : state)
        openSslPass(false, unused);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Aes256CtrHmacSha1Decrypt_OpenSsl(benchmark::State& state)
{
    plain();
    std::vector<u8> whole(kSize);
    for (auto _ : state)
        openSslPass(true, whole);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(BM_WinZipAes256Encrypt_Varnock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Aes256CtrHmacSha1Encrypt_OpenSsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WinZipAes256Decrypt_Varnock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Aes256CtrHmacSha1Decrypt_OpenSsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WinZipAes256DecryptStream_Varnock)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
