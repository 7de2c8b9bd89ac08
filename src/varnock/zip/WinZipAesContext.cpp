/*
 * Derives the keys of a WinZip AES entry and runs its counter-mode encryption together with an
 * HMAC-SHA1 over the encrypted bytes. One context serves one entry in one direction:
 * fileEncInit(), then the data in order and in pieces of any length, then fileEncEnd(). The
 * context carries the counter, the unused key stream and the running HMAC between calls.
 */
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
    // Gives 16, 24 or 32 for strengths 1 to 3; callers must have checked the range.
    return 8 * u32(strength) + 8;
}

} // namespace

bool aesSetEncryptKey(const u8* key, u32 keyLength, AesSchedule& ks)
{
    // The length may be given in bits or bytes: 256 becomes 32, while 32 passes unchanged.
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
    // Key bits are accepted too: 128, 192 and 256 become 1, 2 and 3.
    if (mode == 128 || mode == 192 || mode == 256) mode = mode / 64 - 1;
    if (mode < 1 || mode > 3) return kBadMode;
    if (passwordLength > kMaxPasswordLength) return kPasswordTooLong;

    const u32 keyBytes = keySize(mode);
    // Sized for strength 3. The derived bytes are the AES key, the HMAC key and the verifier, in
    // that order; at strength 1 they take bytes 0 to 15, 16 to 31, and 32 and 33.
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
    // Marks the key stream as used up, so the first data byte starts a new block instead of
    // reading an empty buffer.
    ctx.position = kKeystreamSize;
    explicit_bzero(material, sizeof material);
    return kInitOk;
}

void aesCtrCryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx)
{
    // The rest of a block begun by an earlier call.
    for (; length > 0 && ctx.position < kKeystreamSize; --length)
        *out++ = *in++ ^ ctx.keystream[ctx.position++];
    const AesEngine::Impl& aes = AesEngine::active();
    const u32 blocks = length / AesEngine::BLOCK;
    if (blocks > 0) {
        // Reached only when no key stream is left over, since otherwise the loop above has used up
        // length.
        aes.ctrLe64(ctx.aes, ctx.counter, in, out, blocks);
        in += blocks * AesEngine::BLOCK;
        out += blocks * AesEngine::BLOCK;
        length -= blocks * AesEngine::BLOCK;
    }
    if (length > 0) {
        // A block begun here: its keystream is kept for the next call.
        static const u8 zeros[AesEngine::BLOCK] = {};
        // Encrypting zeros yields the bare key stream. A first call of 20 bytes uses one whole
        // block and 4 bytes of this one; the next call starts with the remaining 12.
        aes.ctrLe64(ctx.aes, ctx.counter, zeros, ctx.keystream, 1);
        for (ctx.position = 0; ctx.position < length; ++ctx.position)
            out[ctx.position] = in[ctx.position] ^ ctx.keystream[ctx.position];
    }
}

void aesCtrCrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    aesCtrCryptTo(data, data, length, ctx);
}

void fileEncEncrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    fileEncEncryptTo(data, data, length, ctx);
}

void fileEncDecrypt(u8* data, u32 length, WinZipAesContext& ctx)
{
    fileEncDecryptTo(data, data, length, ctx);
}

void fileEncEncryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx)
{
    aesCtrCryptTo(in, out, length, ctx);
    // The HMAC covers the encrypted bytes, so it can run only after they exist.
    hmacSha1Data(out, length, ctx.hmac);
}

void fileEncDecryptTo(const u8* in, u8* out, u32 length, WinZipAesContext& ctx)
{
    // Must come before decrypting: when in and out are the same block, the encrypted bytes are
    // overwritten.
    hmacSha1Data(in, length, ctx.hmac);
    aesCtrCryptTo(in, out, length, ctx);
}

u32 fileEncEnd(u8 mac[kMacSize], WinZipAesContext& ctx)
{
    // Keeps 10 of the 20 bytes of the HMAC-SHA1. The context is then zeroed and needs
    // fileEncInit() before another entry.
    hmacSha1End(mac, kMacSize, ctx.hmac);
    explicit_bzero(&ctx, sizeof ctx);
    return kMacSize;
}

} // namespace varnock
