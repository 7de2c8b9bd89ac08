#include <varnock/net/NtlmAuthenticate.h>
#include <varnock/net/NtlmNegotiate.h>
#include <varnock/net/NtlmV2.h>
#include <varnock/net/NtlmWire.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::hexDigits;

namespace {

void setHex(DataBuffer& b, const char* hex)
{
    const std::string bytes = bytesFromHex(hex);
    b.setData(bytes.data(), u32(bytes.size()));
}

std::string hexOf(const DataBuffer& b)
{
    return hexDigits(b.getData2(), b.getSize());
}

} // namespace

// MS-NLMP section 4.2.4, the AUTHENTICATE of the NTLMv2 example, built from its fields. Its
// EncryptedRandomSessionKey (as the section prints it) comes from a key exchange our client does
// not negotiate, so the field is given as the document prints it.
TEST(NtlmAuthenticate, BuildsTheProtocolExample)
{
    NtlmAuthenticate a;
    a.flags = 0xe2888235;
    std::memcpy(a.version, bytesFromHex("0501280a0000000f").data(), 8);
    setHex(a.domain, "44006f006d00610069006e00");
    setHex(a.user, "5500730065007200");
    setHex(a.workstation, "43004f004d0050005500540045005200");
    setHex(a.lmResponse, "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    // NTProofStr, then temp, as the section gives them.
    setHex(a.ntResponse, "68cd0ab851e51c96aabc927bebef6a1c"
                         "0101000000000000"
                         "0000000000000000"
                         "aaaaaaaaaaaaaaaa"
                         "00000000"
                         "02000c0044006f006d00610069006e0001000c00530065007200760065007200"
                         "00000000"
                         "00000000");
    setHex(a.encryptedRandomSessionKey, "c5dad2544fc9799094ce1ce90bc9d03e");
    DataBuffer out;
    ASSERT_TRUE(a.build(out));
    EXPECT_EQ(hexOf(out), "4e544c4d5353500003000000180018006c00000054005400840000000c000c00"
                          "480000000800080054000000100010005c00000010001000d8000000358288e2"
                          "0501280a0000000f44006f006d00610069006e00550073006500720043004f00"
                          "4d005000550054004500520086c35097ac9cec102554764a57cccc19aaaaaaaa"
                          "aaaaaaaa68cd0ab851e51c96aabc927bebef6a1c010100000000000000000000"
                          "00000000aaaaaaaaaaaaaaaa0000000002000c0044006f006d00610069006e00"
                          "01000c005300650072007600650072000000000000000000c5dad2544fc97990"
                          "94ce1ce90bc9d03e");
}

TEST(NtlmAuthenticate, MicFieldSitsBeforeThePayload)
{
    NtlmAuthenticate a;
    a.withMic = true;
    setHex(a.user, "5500");
    DataBuffer out;
    ASSERT_TRUE(a.build(out));
    ASSERT_EQ(out.getSize(), NtlmAuthenticate::HEADER_WITH_MIC_SIZE + 2);
    // The user field points past the 16 MIC bytes.
    EXPECT_EQ(readLe32(out.getData2() + NtlmAuthenticate::USER_POS + 4), 88u);
    u8 mic[16];
    std::memset(mic, 0x5A, sizeof mic);
    NtlmAuthenticate::setMic(out, mic);
    EXPECT_EQ(hexDigits(out.getData2() + NtlmAuthenticate::MIC_POS, 16),
              "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    EXPECT_EQ(hexDigits(out.getData2() + 88, 2), "5500");
}

TEST(NtlmAuthenticate, FieldLongerThan65535BytesIsRefused)
{
    NtlmAuthenticate a;
    const std::string big(65536, 'x');
    a.ntResponse.setData(big.data(), u32(big.size()));
    DataBuffer out;
    EXPECT_FALSE(a.build(out));
}

TEST(NtlmNegotiate, CarriesTheFlagsAndEmptyNames)
{
    DataBuffer out;
    ASSERT_TRUE(NtlmNegotiate::build(ntlm::CLIENT_FLAGS, out));
    ASSERT_EQ(out.getSize(), 32u);
    EXPECT_EQ(hexDigits(out.getData2(), 12), "4e544c4d5353500001000000");
    EXPECT_EQ(readLe32(out.getData2() + NtlmNegotiate::FLAGS_POS), ntlm::CLIENT_FLAGS);
    // Neither LM keys, signing, sealing nor a key exchange is asked for.
    EXPECT_EQ(ntlm::CLIENT_FLAGS & (ntlm::NEGOTIATE_LM_KEY | ntlm::NEGOTIATE_SIGN |
                                    ntlm::NEGOTIATE_SEAL | ntlm::NEGOTIATE_KEY_EXCH),
              0u);
}
