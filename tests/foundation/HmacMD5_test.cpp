/*
 * Checks MD5 and HMAC-MD5 against published vectors, then probes edges such as split input and key
 * length. The two helpers wrap the one-shot calls and return the 16 result bytes as hex text, so
 * results compare as strings. The piecewise test takes a context through md5Init, md5Update and
 * md5Final, in that order, and requires the same digest as the one-shot call.
 */
#include <varnock/foundation/HmacMD5.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using varnock_test::hexDigits;

namespace {

std::string md5Hex(const std::string& s)
{
    u8 out[16];
    HmacMD5::md5(reinterpret_cast<const u8*>(s.data()), s.size(), out);
    return hexDigits(out, 16);
}

// Takes the key first, while computeHmac takes the data first; the lengths are narrowed to u32 and
// int.
std::string hmacHex(const std::string& key, const std::string& data)
{
    u8 out[16];
    HmacMD5::computeHmac(reinterpret_cast<const u8*>(data.data()), u32(data.size()),
                         reinterpret_cast<const u8*>(key.data()), int(key.size()), out);
    return hexDigits(out, 16);
}

} // namespace

TEST(HmacMD5, Rfc1321TestSuite)
{
    // The 62-character input cannot fit its padding byte and 8-byte length into one 64-byte block,
    // so a second block is hashed; the 80-digit input fills one block and leaves 16 bytes.
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(HmacMD5, PiecewiseUpdatesMatchOneShotAcrossBlockBoundaries)
{
    std::string data(1000, '\0');
    // Bytes 64 apart differ (byte 0 is 3, byte 64 is 451 modulo 256, or 195), so swapping
    // neighbouring blocks would show in the digest.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + 3);
    const std::string whole = md5Hex(data);
    // A split of 63 leaves the buffered block one byte short, 64 completes it, and 65 carries one
    // byte over.
    for (size_t split : {1, 55, 56, 63, 64, 65, 127, 128, 999}) {
        Md5Context ctx;
        HmacMD5::md5Init(&ctx);
        const u8* p = reinterpret_cast<const u8*>(data.data());
        HmacMD5::md5Update(&ctx, p, u32(split));
        // A null input is skipped despite its length of 5; counting it would change the length
        // hashed at the end.
        HmacMD5::md5Update(&ctx, nullptr, 5);
        HmacMD5::md5Update(&ctx, p + split, u32(data.size() - split));
        u8 out[16];
        HmacMD5::md5Final(out, &ctx);
        EXPECT_EQ(hexDigits(out, 16), whole) << "split at " << split;
        // md5Final clears the whole context, so it needs md5Init before another use.
        Md5Context zero;
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(0, std::memcmp(&ctx, &zero, sizeof ctx)) << "context not wiped";
    }
    HmacMD5::md5Init(nullptr); // must not crash
}

TEST(HmacMD5, Rfc2202TestCases)
{
    // The 4-, 16- and 25-byte keys are used directly, while the 80-byte ones exceed the block and
    // are hashed first.
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
         "\x17\x18\x19",
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hmacHex(c.key, c.data), c.mac) << c.data;
}

TEST(HmacMD5, KeyOfExactlyOneBlockIsUsedAsIsLongerKeyIsHashed)
{
    const std::string data = "payload";
    std::string key64(64, 'k');
    std::string key65(65, 'k');
    u8 hashed[16];
    HmacMD5::md5(reinterpret_cast<const u8*>(key65.data()), key65.size(), hashed);
    // A 65-byte key behaves exactly as its 16-byte digest would.
    EXPECT_EQ(hmacHex(key65, data),
              hmacHex(std::string(reinterpret_cast<char*>(hashed), 16), data));
    // A 64-byte key is not hashed: it differs from the MAC under its digest.
    u8 hashed64[16];
    HmacMD5::md5(reinterpret_cast<const u8*>(key64.data()), key64.size(), hashed64);
    EXPECT_NE(hmacHex(key64, data),
              hmacHex(std::string(reinterpret_cast<char*>(hashed64), 16), data));
    // Empty and negative-length keys are the same empty key.
    u8 a[16], b[16];
    HmacMD5::computeHmac(reinterpret_cast<const u8*>(data.data()), u32(data.size()), nullptr, 0, a);
    HmacMD5::computeHmac(reinterpret_cast<const u8*>(data.data()), u32(data.size()),
                         reinterpret_cast<const u8*>("x"), -1, b);
    EXPECT_EQ(hexDigits(a, 16), hexDigits(b, 16));
    // The fixed value catches both calls being wrong in the same way.
    EXPECT_EQ(hexDigits(a, 16), "52892720d12c41e0cbe102f40e1dd0a2");
}
