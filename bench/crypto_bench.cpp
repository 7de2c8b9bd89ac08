// Throughput of the ciphers and digests on 64 MB beside the libraries a user would pick instead:
// OpenSSL's EVP for AES, SHA-1, SHA-512 and Blowfish (legacy provider), nettle for Twofish and
// Blowfish. Ours runs on the implementation the processor selects (AES-NI, SHA instructions,
// AVX2 where present); the "Portable" rows force the portable code for comparison.

#include <varnock/crypto/AesEngine.h>
#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/Sha1.h>
#include <varnock/crypto/Sha2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/OpenSslLibrary.h>

#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>

#include <vector>

using namespace varnock;

namespace {

// Times whole passes over one shared 64 MiB pseudo-random input and turns the iteration count into
// bytes per second. The input is built once, on first use; some rows read it as a DataBuffer,
// others as raw bytes. The AES rows are thin wrappers that pass two flags to one of three drivers,
// while the digest, Twofish and Blowfish rows hold their own loops. Output buffers live across
// iterations, but state that a pass changes, such as a chaining block or a hash state, is set anew
// inside the loop.
constexpr size_t kSize = 64u << 20;

const std::vector<u8>& data()
{
    // Built on the first call and then shared unchanged, so ours and the peers process the same
    // bytes.
    static const std::vector<u8> bytes = [] {
        std::vector<u8> v(kSize);
        u32 x = 987;
        for (u8& b : v) {
            // The u32 arithmetic wraps modulo 2^32, which the generator relies on. The byte comes
            // from bits 16 to 23 because the low bits of such a generator repeat quickly: the
            // lowest one merely alternates.
            x = x * 1103515245u + 12345u;
            b = u8(x >> 16);
        }
        return v;
    }();
    return bytes;
}

DataBuffer& dataBuffer()
{
    static DataBuffer buffer = [] {
        DataBuffer b;
        // The cast to u32 loses nothing: 64 MiB is 67,108,864 bytes.
        b.append(data().data(), u32(kSize));
        return b;
    }();
    return buffer;
}

// The AES and Twofish rows use all 32 bytes, the Blowfish rows the first 16.
const u8 kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const u8 kIv[16] = {};

void setBytes(benchmark::State& state)
{
    // The product is taken in 64 bits because 32 iterations of 2^26 bytes already reach 2^31, too
    // much for a 32-bit int.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// ---- AES

void oursAes(benchmark::State& state, bool cbc, bool decrypt)
{
    Rijndael2 aes;
    DataBuffer key;
    key.append(kKey, 32);
    aes.setKey(key);
    // CBC is the mode the object has when nothing is set, so only ECB needs a call.
    if (!cbc) aes.setModeEcb();
    DataBuffer& in = dataBuffer();
    DataBuffer cipherText, out;
    // Made before the timed loop, so that the decrypting rows have valid input; the encrypting
    // rows do not read it.
    aes.encryptAll(in, cipherText);
    // The buffers are reused so that every iteration measures the cipher, not the page faults of
    // fresh memory.
    for (auto _ : state) {
        if (decrypt)
            aes.decryptAll(cipherText, out);
        else
            aes.encryptAll(in, out);
        benchmark::DoNotOptimize(out.getData2());
    }
    setBytes(state);
}

void openSslAes(benchmark::State& state, bool cbc, bool decrypt)
{
    ensureOpenSsl();
    const EVP_CIPHER* cipher = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    // The input is a whole number of blocks, so PKCS#7 adds a full block of 16 and the ciphertext
    // has 67,108,880 bytes. EVP_DecryptUpdate may need room for its input plus one more block,
    // which gives kSize + 32.
    std::vector<u8> out(kSize + 32), cipherText(kSize + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    EVP_EncryptInit_ex2(ctx, cipher, kKey, cbc ? kIv : nullptr, nullptr);
    EVP_EncryptUpdate(ctx, cipherText.data(), &n, data().data(), int(kSize));
    EVP_EncryptFinal_ex(ctx, cipherText.data() + n, &tail);
    // Update reports the bytes it wrote in n and Final those of the padding block in tail;
    // decryption must be given their sum, or the padding would be cut off.
    const int cipherLength = n + tail;
    for (auto _ : state) {
        if (decrypt) {
            // Final ends the operation, so each pass initialises the context again, which also
            // restarts the CBC chain from the IV. The key setup is therefore inside the measured
            // time.
            EVP_DecryptInit_ex2(ctx, cipher, kKey, cbc ? kIv : nullptr, nullptr);
            EVP_DecryptUpdate(ctx, out.data(), &n, cipherText.data(), cipherLength);
            EVP_DecryptFinal_ex(ctx, out.data() + n, &tail);
        } else {
            EVP_EncryptInit_ex2(ctx, cipher, kKey, cbc ? kIv : nullptr, nullptr);
            EVP_EncryptUpdate(ctx, out.data(), &n, data().data(), int(kSize));
            EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    setBytes(state);
}

void portableAes(benchmark::State& state, bool cbc, bool decrypt)
{
    // The key is expanded once, before the loop, so these rows time the block processing alone.
    AesSchedule ks;
    AesEngine::expandEncryptKey(kKey, 32, ks);
    if (decrypt) AesEngine::toDecryptSchedule(ks);
    const AesEngine::Impl& aes = AesEngine::portable();
    std::vector<u8> out(kSize);
    for (auto _ : state) {
        // A new chaining block for each pass, so that every pass starts from the same state.
        u8 chain[16] = {};
        // The engine functions count in blocks, not bytes: kSize / 16 is 4,194,304. Nothing is
        // padded here, so the output is exactly as long as the input.
        if (cbc)
            (decrypt ? aes.decryptCbc : aes.encryptCbc)(ks, chain, data().data(), out.data(),
                                                        kSize / 16);
        else
            (decrypt ? aes.decryptEcb : aes.encryptEcb)(ks, data().data(), out.data(), kSize / 16);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

// In the wrappers the first flag selects CBC over ECB and the second decryption over encryption.
void BM_Aes256CbcEncrypt(benchmark::State& s)
{
    oursAes(s, true, false);
}
void BM_OpenSslAes256CbcEncrypt(benchmark::State& s)
{
    openSslAes(s, true, false);
}
void BM_Aes256CbcDecrypt(benchmark::State& s)
{
    oursAes(s, true, true);
}
void BM_OpenSslAes256CbcDecrypt(benchmark::State& s)
{
    openSslAes(s, true, true);
}
void BM_Aes256EcbEncrypt(benchmark::State& s)
{
    oursAes(s, false, false);
}
void BM_OpenSslAes256EcbEncrypt(benchmark::State& s)
{
    openSslAes(s, false, false);
}
void BM_Aes256EcbDecrypt(benchmark::State& s)
{
    oursAes(s, false, true);
}
void BM_OpenSslAes256EcbDecrypt(benchmark::State& s)
{
    openSslAes(s, false, true);
}
void BM_PortableAes256CbcEncrypt(benchmark::State& s)
{
    portableAes(s, true, false);
}
void BM_PortableAes256EcbEncrypt(benchmark::State& s)
{
    portableAes(s, false, false);
}

// ---- Digests

void BM_Sha1(benchmark::State& state)
{
    u8 out[20];
    for (auto _ : state) {
        sha1Digest(data().data(), kSize, out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void BM_PortableSha1(benchmark::State& state)
{
    for (auto _ : state) {
        // The standard SHA-1 starting state, reset for each pass because compress updates it in
        // place. The 1,048,576 blocks of 64 bytes are compressed without the final padding block,
        // so h is not the finished digest; the one block left out does not matter for the timing.
        u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        sha1Portable().compress(h, data().data(), kSize / 64);
        benchmark::DoNotOptimize(h);
    }
    setBytes(state);
}

void BM_OpenSslSha1(benchmark::State& state)
{
    u8 out[20];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(data().data(), kSize, out, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void BM_Sha512(benchmark::State& state)
{
    u8 out[64];
    for (auto _ : state) {
        // A new object for each pass, since finalize ends the hash; its setup is tiny beside 64
        // MiB.
        Sha2 sha(Sha2::SHA512);
        sha.update(data().data(), u32(kSize));
        sha.finalize(out);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

void BM_PortableSha512(benchmark::State& state)
{
    for (auto _ : state) {
        // Arbitrary starting values, so the result is no SHA-512 digest. The rounds do the same
        // work whatever the state holds, so the speed is still representative. kSize / 128 gives
        // 524,288 blocks.
        u64 h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        sha512Portable().compress(h, data().data(), kSize / 128);
        benchmark::DoNotOptimize(h);
    }
    setBytes(state);
}

void BM_OpenSslSha512(benchmark::State& state)
{
    u8 out[64];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(data().data(), kSize, out, &n, EVP_sha512(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    setBytes(state);
}

// ---- Twofish and Blowfish

void BM_Twofish256CbcEncrypt(benchmark::State& state)
{
    TwoFish tf;
    DataBuffer key, out;
    key.append(kKey, 32);
    // No mode is set, so the row runs in the one the object starts with.
    tf.setKey(key);
    for (auto _ : state) {
        tf.encryptAll(dataBuffer(), out);
        benchmark::DoNotOptimize(out.getData2());
    }
    setBytes(state);
}

void BM_NettleTwofish256CbcEncrypt(benchmark::State& state)
{
    twofish_ctx ctx;
    twofish_set_key(&ctx, 32, kKey);
    std::vector<u8> out(kSize);
    for (auto _ : state) {
        // cbc_encrypt overwrites iv with the last ciphertext block, so it must be set again for
        // each pass.
        u8 iv[16] = {};
        // The cast is needed because cbc_encrypt expects a cipher function with an untyped context
        // pointer. The length must be a multiple of the 16-byte block.
        cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv, kSize,
                    out.data(), data().data());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

void BM_Blowfish128EcbEncrypt(benchmark::State& state)
{
    BlowFish bf;
    DataBuffer key, out;
    key.append(kKey, 16);
    bf.setKey(key);
    for (auto _ : state) {
        bf.encryptAll(dataBuffer(), out);
        benchmark::DoNotOptimize(out.getData2());
    }
    setBytes(state);
}

void BM_NettleBlowfish128EcbEncrypt(benchmark::State& state)
{
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, 16, kKey);
    std::vector<u8> out(kSize);
    for (auto _ : state) {
        // Called on a long input, this encrypts each 8-byte block on its own, which is ECB; the
        // length must be a multiple of 8.
        blowfish_encrypt(&ctx, kSize, out.data(), data().data());
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

void BM_OpenSslBlowfish128EcbEncrypt(benchmark::State& state)
{
    ensureOpenSsl();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    // Blowfish lives in the legacy provider, so the fetch gives null where that is not available.
    // The row is then skipped before a context exists, and nothing has to be freed.
    if (!cipher) {
        state.SkipWithError("OpenSSL's legacy provider is missing");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<u8> out(kSize + 16);
    int n = 0, tail = 0;
    for (auto _ : state) {
        // The cipher's default key length is 16 bytes, so only the first half of kKey is read, as
        // in the other Blowfish rows.
        EVP_EncryptInit_ex2(ctx, cipher, kKey, nullptr, nullptr);
        EVP_EncryptUpdate(ctx, out.data(), &n, data().data(), int(kSize));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    // A fetched cipher is owned by the caller, unlike the one EVP_aes_256_cbc() returns, and has
    // to be freed.
    EVP_CIPHER_free(cipher);
    setBytes(state);
}

} // namespace

// One pass over 64 MiB takes long enough for milliseconds to be the readable unit. Rows run in the
// order of registration, so each of ours stands next to its peer.
BENCHMARK(BM_Aes256CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAes256CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes256CbcDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAes256CbcDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes256EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAes256EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aes256EcbDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslAes256EcbDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAes256CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableAes256EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortableSha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twofish256CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NettleTwofish256CbcEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blowfish128EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NettleBlowfish128EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslBlowfish128EcbEncrypt)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
