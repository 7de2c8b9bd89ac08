// HMAC-SHA1 against the RFC 2202 vectors (with the key and the data fed in every split), and
// PBKDF2-HMAC-SHA1 against the RFC 6070 vectors.

#include <varnock/crypto/HmacSha1.h>
#include <varnock/crypto/Pbkdf2.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

// The pointer is valid only while the string lives. A literal passed here becomes a temporary that
// lasts until the end of the full call expression, which is long enough for the calls below. A
// literal with an embedded NUL would be cut there.
const u8* bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

struct HmacCase {
    std::string key;
    std::string data;
    const char* mac;
};

std::string repeated(char c, size_t n)
{
    return std::string(n, c);
}

// Both ends are included: `counting(1, 25)` gives the 25 bytes 0x01 to 0x19, and a `from` above
// `to` gives an empty string.
std::string counting(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s.push_back(char(i));
    return s;
}

// The 80-byte keys exceed SHA-1's 64-byte block, so HMAC replaces them by their hash, while the
// shorter keys are padded with zeros. The table thus covers both ways of preparing a key.
const HmacCase kRfc2202[] = {
    {repeated('\x0b', 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {repeated('\xaa', 20), repeated('\xdd', 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {counting(1, 25), repeated('\xcd', 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {repeated('\x0c', 20), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    {repeated('\xaa', 80), "Test Using Larger Than Block-Size Key - Hash Key First",
     "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {repeated('\xaa', 80),
     "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
};

TEST(HmacSha1, Rfc2202VectorsInOneCallAndInEveryKeyAndDataSplit)
{
    for (const HmacCase& c : kRfc2202) {
        SCOPED_TRACE(c.data);
        u8 mac[HMAC_SHA1_SIZE];
        hmacSha1(bytes(c.key), u32(c.key.size()), bytes(c.data), u32(c.data.size()), mac);
        EXPECT_EQ(hexDigits(mac, sizeof mac), c.mac);

        // Both loops start at 0, so empty pieces are covered too. Key splits take every position,
        // and data splits go in steps of 7: the 8-byte text is cut at 0 and 7, the 28-byte one at
        // 0, 7, 14, 21 and 28.
        for (size_t k = 0; k <= c.key.size(); ++k) {
            for (size_t d = 0; d <= c.data.size(); d += 7) {
                HmacSha1Context ctx;
                hmacSha1Begin(ctx);
                hmacSha1Key(bytes(c.key), u32(k), ctx);
                // The whole key goes in before any data. With an 80-byte key the first piece may
                // be shorter than a block, so the context cannot decide between padding and
                // hashing until the key is complete.
                hmacSha1Key(bytes(c.key) + k, u32(c.key.size() - k), ctx);
                hmacSha1Data(bytes(c.data), u32(d), ctx);
                hmacSha1Data(bytes(c.data) + d, u32(c.data.size() - d), ctx);
                u8 split[HMAC_SHA1_SIZE];
                hmacSha1End(split, sizeof split, ctx);
                ASSERT_EQ(hexDigits(split, sizeof split), c.mac) << "key split " << k;
            }
        }
    }
}

TEST(HmacSha1, TruncatedMacIsThePrefixAndEndWithoutDataMacsTheEmptyMessage)
{
    HmacSha1Context ctx;
    hmacSha1Begin(ctx);
    hmacSha1Key(bytes("\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c\x0c"
                      "\x0c\x0c"),
                20, ctx);
    hmacSha1Data(bytes("Test With Truncation"), 20, ctx);
    // Twelve bytes are requested from a 20-byte MAC, so the 24 hex digits expected are the start
    // of the fifth vector in the table above.
    u8 mac[12];
    hmacSha1End(mac, sizeof mac, ctx);
    EXPECT_EQ(hexDigits(mac, sizeof mac), "4c1a03424b55e07fe7f27be1");

    // HMAC-SHA1 with an empty key of the empty message (the value every implementation gives).
    hmacSha1Begin(ctx);
    // The context was used up by the previous MAC and is started again with `hmacSha1Begin`.
    // Neither key nor data is fed, so `hmacSha1End` has to complete both stages by itself.
    u8 empty[HMAC_SHA1_SIZE];
    hmacSha1End(empty, sizeof empty, ctx);
    EXPECT_EQ(hexDigits(empty, sizeof empty), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

struct PbkdfCase {
    std::string password;
    std::string salt;
    u32 iterations;
    const char* derived;
};

// Output lengths of 20, 25 and 16 bytes cover a full SHA-1 block, one block plus 5 bytes, and a
// cut block. The last row gives explicit lengths because "pass\0word" built from a plain C string
// would end after 4 characters.
const PbkdfCase kRfc6070[] = {
    {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
    {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
    {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
     "56fa6aa75548099dcc37d7f03425e0c3"},
};

TEST(Pbkdf2HmacSha1, Rfc6070Vectors)
{
    for (const PbkdfCase& c : kRfc6070) {
        SCOPED_TRACE(c.password + " / " + std::to_string(c.iterations));
        const std::string expected = c.derived;
        // Two hex digits stand for one byte, so the expected text sets the length to derive: 50
        // digits ask for 25 bytes.
        std::string out(expected.size() / 2, '\0');
        pbkdf2HmacSha1(bytes(c.password), u32(c.password.size()), bytes(c.salt), u32(c.salt.size()),
                       c.iterations, reinterpret_cast<u8*>(&out[0]), u32(out.size()));
        EXPECT_EQ(hexDigits(out), expected);
    }
}

TEST(Pbkdf2HmacSha1, ShorterOutputIsAPrefixOfLongerOutput)
{
    // PBKDF2 fills its output in 20-byte blocks here. The 66 bytes take three blocks and 6 bytes,
    // the 34 take one and 14, so the shorter output ends inside a block.
    u8 longer[66];
    u8 shorter[34];
    pbkdf2HmacSha1(bytes("pw"), 2, bytes("saltsalt"), 8, 1000, longer, sizeof longer);
    pbkdf2HmacSha1(bytes("pw"), 2, bytes("saltsalt"), 8, 1000, shorter, sizeof shorter);
    EXPECT_EQ(hexDigits(longer, sizeof shorter), hexDigits(shorter, sizeof shorter));
}

} // namespace
