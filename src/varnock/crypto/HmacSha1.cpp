#include <varnock/crypto/HmacSha1.h>

#include <cstring>
#include <string.h>

namespace varnock {

namespace {

constexpr u8 kInnerPad = 0x36;
constexpr u8 kOuterPad = 0x5C;

} // namespace

void hmacSha1Begin(HmacSha1Context& ctx)
{
    std::memset(&ctx, 0, sizeof ctx);
}

void hmacSha1Key(const u8* key, u32 length, HmacSha1Context& ctx)
{
    if (ctx.keyed || key == nullptr || length == 0) return;
    if (!ctx.keyHashed && length <= SHA1_BLOCK_SIZE - ctx.keyLength) {
        std::memcpy(ctx.key + ctx.keyLength, key, length);
        ctx.keyLength += length;
        return;
    }
    // The key no longer fits a block: from here on it is only hashed.
    if (!ctx.keyHashed) {
        sha1Begin(ctx.keyHash);
        sha1Hash(ctx.key, ctx.keyLength, ctx.keyHash);
        ctx.keyHashed = true;
    }
    sha1Hash(key, length, ctx.keyHash);
}

void hmacSha1FinishKey(HmacSha1Context& ctx)
{
    if (ctx.keyed) return;
    u8 block[SHA1_BLOCK_SIZE] = {};
    if (ctx.keyHashed) {
        sha1End(block, ctx.keyHash);
    } else {
        std::memcpy(block, ctx.key, ctx.keyLength);
    }
    for (u8& b : block)
        b ^= kInnerPad;
    sha1Begin(ctx.inner);
    sha1Hash(block, SHA1_BLOCK_SIZE, ctx.inner);
    for (u8& b : block)
        b ^= kInnerPad ^ kOuterPad;
    sha1Begin(ctx.outer);
    sha1Hash(block, SHA1_BLOCK_SIZE, ctx.outer);
    explicit_bzero(block, sizeof block);
    explicit_bzero(ctx.key, sizeof ctx.key);
    explicit_bzero(&ctx.keyHash, sizeof ctx.keyHash);
    ctx.keyed = true;
}

void hmacSha1Data(const u8* data, u32 length, HmacSha1Context& ctx)
{
    hmacSha1FinishKey(ctx);
    if (length > 0) sha1Hash(data, length, ctx.inner);
}

void hmacSha1End(u8* mac, u32 macLength, HmacSha1Context& ctx)
{
    hmacSha1FinishKey(ctx);
    u8 digest[SHA1_DIGEST_SIZE];
    sha1End(digest, ctx.inner);
    sha1Hash(digest, SHA1_DIGEST_SIZE, ctx.outer);
    sha1End(digest, ctx.outer);
    if (mac != nullptr)
        std::memcpy(mac, digest, macLength < SHA1_DIGEST_SIZE ? macLength : SHA1_DIGEST_SIZE);
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(&ctx, sizeof ctx);
}

void hmacSha1(const u8* key, u32 keyLength, const u8* data, u32 length, u8 out[HMAC_SHA1_SIZE])
{
    HmacSha1Context ctx;
    hmacSha1Begin(ctx);
    hmacSha1Key(key, keyLength, ctx);
    hmacSha1Data(data, length, ctx);
    hmacSha1End(out, HMAC_SHA1_SIZE, ctx);
}

} // namespace varnock
