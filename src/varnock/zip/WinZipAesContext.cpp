#include <varnock/zip/WinZipAesContext.h>

#include <varnock/crypto/Pbkdf2.h>

#include <cstring>
#include <string.h>

namespace varnock {

namespace winzipaes {

int strengthForKeyBits(u32 keyBits)
{
    return keyBits == 192 ? 2 : keyBits == 256 ? 3 : 1;
}

u32 saltSize(int strength)
{
    return strength == 2 ? 12 : strength == 3 ? 16 : 8;
}

u32 overhead(int strength)
{
    return saltSize(strength) + kVerifierSize + kMacSize;
}

} // namespace winzipaes

using namespace winzipaes;

namespace {

// Key bytes per strength.
u32 keySize(int strength)
{
    return 8 * u32(strength) + 8;
}

// The counter's first 8 bytes are a little-endian number; bytes 8-15 never change.
inline void incrementCounter(u8 counter[16])
{
    for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
    }
}

void refillKeystream(WinZipAesContext& ctx)
{
    for (u32 b = 0; b < kKeystreamBlocks; ++b) {
        incrementCounter(ctx.counter);
        std::memcpy(ctx.keystream + b * AesEngine::BLOCK, ctx.counter, AesEngine::BLOCK);
    }
    AesEngine::active().encryptEcb(ctx.aes, ctx.keystream, ctx.keystream, kKeystreamBlocks);
    ctx.position = 0;
}

} // namespace

bool aesSetEncryptKey(const u8* key, u32 keyLength, AesSchedule& ks)
{
    if (keyLength == 128 || keyLength == 192 || keyLength == 256) keyLength /= 8;
    return AesEngine::expandEncryptKey(key, keyLength, ks);
}

bool aesEncryptBlock(const u8 in[16], u8 out[16], const AesSchedule& ks)
{
    if (ks.rounds == 0) return false;
    AesEngine::active().encryptEcb(ks, in, out, 1);
    return true;
}

int fileEncInit(int mode, const u8* password, u32 passwordLength, const u8* salt,
                u8 verifier[kVerifierSize], WinZipAesContext& ctx)
{
    if (mode == 128 || mode == 192 || mode == 256) mode = mode / 64 - 1;
    if (mode < 1 || mode > 3) return kBadMode;
    if (passwordLength > kMaxPasswordLength) return kPasswordTooLong;

    const u32 keyBytes = keySize(mode);
    u8 material[2 * 32 + kVerifierSize];
    const u32 materialSize = 2 * keyBytes + kVerifierSize;
    pbkdf2HmacSha1(password, passwordLength, salt, saltSize(mode), kIterations, material,
                   materialSize);

    ctx = WinZipAesContext();
    ctx.strength = mode;
    ctx.passwordLength = passwordLength;
    aesSetEncryptKey(material, keyBytes, ctx.aes);
    hmacSha1Begin(ctx.hmac);
    hmacSha1Key(material + keyBytes, keyBytes, ctx.hmac);
    hmacSha1FinishKey(ctx.hmac);
    std::memcpy(verifier, material + 2 * keyBytes, kVerifierSize);
    ctx.position = kKeystreamSize;
    explicit_bzero(material, sizeof material);
    return kInitOk;
}

void aesCtrCrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    while (length > 0) {
        if (ctx.position == kKeystreamSize) refillKeystream(ctx);
        u32 n = kKeystreamSize - ctx.position;
        if (n > length) n = length;
        const u8* ks = ctx.keystream + ctx.position;
        u32 i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 d, k;
            std::memcpy(&d, data + i, 8);
            std::memcpy(&k, ks + i, 8);
            d ^= k;
            std::memcpy(data + i, &d, 8);
        }
        for (; i < n; ++i)
            data[i] ^= ks[i];
        ctx.position += n;
        data += n;
        length -= n;
    }
}

void fileEncEncrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    aesCtrCrypt(data, length, ctx);
    hmacSha1Data(data, length, ctx.hmac);
}

void fileEncDecrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    hmacSha1Data(data, length, ctx.hmac);
    aesCtrCrypt(data, length, ctx);
}

u32 fileEncEnd(u8 mac[kMacSize], WinZipAesContext& ctx)
{
    hmacSha1End(mac, kMacSize, ctx.hmac);
    explicit_bzero(&ctx, sizeof ctx);
    return kMacSize;
}

} // namespace varnock
