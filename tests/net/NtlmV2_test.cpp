// The NTLMv2 computations against the example of MS-NLMP section 4.2.4 (common values of 4.2.1:
// user "User", domain "Domain", password "Password", server challenge 0123456789abcdef, client
// challenge aaaaaaaaaaaaaaaa, time 0, target information MsvAvNbDomainName "Domain",
// MsvAvNbComputerName "Server", MsvAvEOL).

#include <varnock/foundation/DataBuffer.h>
#include <varnock/net/NtlmV2.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::hexDigits;

namespace {

std::string utf16(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

const u8* bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

std::string responseKeyHex(const std::u16string& user, const std::u16string& domain,
                           const std::u16string& password)
{
    const std::string u = utf16(user), d = utf16(domain), p = utf16(password);
    u8 key[16];
    NtlmV2::responseKeyNT(bytes(p), p.size(), bytes(u), u.size(), bytes(d), d.size(), key);
    return hexDigits(key, 16);
}

DataBuffer bufferOf(const std::string& s)
{
    DataBuffer b;
    b.append(s.data(), u32(s.size()));
    return b;
}

const char kTargetInfo[] = "02000c0044006f006d00610069006e0001000c00530065007200760065007200"
                           "00000000";
const std::string kServerChallenge = bytesFromHex("0123456789abcdef");
const std::string kClientChallenge = bytesFromHex("aaaaaaaaaaaaaaaa");

} // namespace

// 4.2.4, NTOWFv2.
TEST(NtlmV2, ResponseKeyOfTheExample)
{
    EXPECT_EQ(responseKeyHex(u"User", u"Domain", u"Password"), "0c868a403bfd7a93a3001ef22ef02e3f");
}

TEST(NtlmV2, UserCaseDoesNotMatterDomainCaseDoes)
{
    const std::string key = responseKeyHex(u"User", u"Domain", u"Password");
    EXPECT_EQ(responseKeyHex(u"uSeR", u"Domain", u"Password"), key);
    EXPECT_NE(responseKeyHex(u"User", u"DOMAIN", u"Password"), key);
    EXPECT_NE(responseKeyHex(u"User", u"Domain", u"password"), key);
}

// The temp blob, NTProofStr, session base key and LMv2 response of the section.
TEST(NtlmV2, ResponsesOfTheExample)
{
    u8 key[16];
    const std::string user = utf16(u"User"), domain = utf16(u"Domain"), pw = utf16(u"Password");
    NtlmV2::responseKeyNT(bytes(pw), pw.size(), bytes(user), user.size(), bytes(domain),
                          domain.size(), key);
    ASSERT_EQ(hexDigits(key, 16), "0c868a403bfd7a93a3001ef22ef02e3f");

    DataBuffer blob;
    ASSERT_TRUE(
        NtlmV2::clientBlob(0, bytes(kClientChallenge), bufferOf(bytesFromHex(kTargetInfo)), blob));
    EXPECT_EQ(hexDigits(blob.getData2(), blob.getSize()),
              std::string("0101000000000000") + "0000000000000000" + "aaaaaaaaaaaaaaaa" +
                  "00000000" + kTargetInfo + "00000000");

    DataBuffer nt;
    u8 sessionBaseKey[16];
    ASSERT_TRUE(NtlmV2::ntResponse(key, bytes(kServerChallenge), blob, nt, sessionBaseKey));
    ASSERT_EQ(nt.getSize(), 16 + blob.getSize());
    EXPECT_EQ(hexDigits(nt.getData2(), 16), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(hexDigits(sessionBaseKey, 16), "8de40ccadbc14a82f15cb0ad0de95ca3");

    u8 lm[24];
    NtlmV2::lmResponse(key, bytes(kServerChallenge), bytes(kClientChallenge), lm);
    EXPECT_EQ(hexDigits(lm, 24), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
}

TEST(NtlmV2, UpperCasingFollowsTheSimpleUnicodeMapping)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"abz ABZ 09_@", u"ABZ ABZ 09_@"},
        {u"\u00e0\u00e9\u00fe\u00f7\u00ff\u00df\u00b5",
         u"\u00c0\u00c9\u00de\u00f7\u0178\u00df\u00b5"},
        {u"\u0101\u0142\u017e\u0131\u0149\u017f", u"\u0100\u0141\u017d\u0131\u0149\u017f"},
        {u"\u03b1\u03c2\u03c9\u0436\u044f\u0451", u"\u0391\u03a3\u03a9\u0416\u042f\u0401"},
        {u"\u4e2d\u00c9", u"\u4e2d\u00c9"},
    };
    for (const Case& c : cases) {
        std::string text = utf16(c.in);
        NtlmV2::upperCaseUtf16(reinterpret_cast<u8*>(&text[0]), text.size());
        EXPECT_EQ(hexDigits(text), hexDigits(utf16(c.out)));
    }
}
