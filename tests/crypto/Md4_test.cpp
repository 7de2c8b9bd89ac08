/*
 * Checks MD4 against published digests, then against itself when a message arrives in pieces. The
 * known answers go through a one-shot helper that returns hex, and the piecewise test uses that
 * helper's result as its reference, so it relies on the published vectors holding.
 */
#include <varnock/crypto/Md4.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::hexDigits;

namespace {

std::string md4Hex(const std::string& s)
{
    u8 out[Md4::DIGEST_SIZE];
    Md4::digest(s.data(), s.size(), out);
    return hexDigits(out, sizeof out);
}

} // namespace

// RFC 1320, appendix A.5.
TEST(Md4, Rfc1320TestSuite)
{
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(md4Hex(c.input), c.digest) << '"' << c.input << '"';
}

// MS-NLMP section 4.2.2, NTOWFv1: NTOWFv1("Password"), the MD4 of the UTF-16LE password.
TEST(Md4, NtPasswordHashOfTheProtocolExample)
{
    // The explicit length is needed because every second byte is NUL; a plain C string would end
    // after "P". Eight characters make 16 bytes.
    const std::string password("P\0a\0s\0s\0w\0o\0r\0d\0", 16);
    EXPECT_EQ(md4Hex(password), "a46ecfd7d3e5be03630ec990b6f5164d");
}

TEST(Md4, PiecewiseUpdatesMatchOneShotAcrossBlockBoundaries)
{
    std::string data(1000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 13 + 5);
    // MD4 padding takes at least 9 bytes, so 55 bytes still fit one 64-byte block and 56 spill
    // into a second. The pair 119 and 120 does the same one block later.
    for (size_t length : {55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
        const std::string part = data.substr(0, length);
        const std::string whole = md4Hex(part);
        for (size_t split : {size_t(1), size_t(55), size_t(64), length - 1}) {
            // A split of 64 does not fit messages of 55, 56 or 63 bytes. A split equal to the
            // length stays, and makes the second update empty.
            if (split > length) continue;
            Md4 md4;
            md4.update(part.data(), split);
            md4.update(part.data() + split, length - split);
            u8 out[Md4::DIGEST_SIZE];
            md4.finish(out);
            EXPECT_EQ(hexDigits(out, sizeof out), whole) << length << " split at " << split;
            // finish resets: the object hashes the next message from scratch.
            md4.update(part.data(), part.size());
            md4.finish(out);
            EXPECT_EQ(hexDigits(out, sizeof out), whole) << length << " reused";
        }
    }
}
