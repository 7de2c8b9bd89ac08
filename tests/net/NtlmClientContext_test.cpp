#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/net/NtlmChallenge.h>
#include <varnock/net/NtlmClientContext.h>
#include <varnock/net/NtlmCredentials.h>
#include <varnock/net/NtlmPackage.h>
#include <varnock/net/NtlmWire.h>

#include "support/HexText.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock::secstatus;
using varnock_test::bytesFromHex;
using varnock_test::RecordingLog;

namespace {

// The CHALLENGE of the NTLMv2 example of MS-NLMP section 4.2.4.
const std::string kSpecChallenge =
    bytesFromHex("4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
                 "00000000000000002400240044000000060070170000000f5300650072007600"
                 "6500720002000c0044006f006d00610069006e0001000c005300650072007600"
                 "6500720000000000");

void makeCredentials(NtlmCredentials& c)
{
    DataBuffer user, domain, password;
    user.append("U\0s\0e\0r\0", 8);
    domain.append("D\0o\0m\0a\0i\0n\0", 12);
    password.append("P\0a\0s\0s\0w\0o\0r\0d\0", 16);
    EXPECT_TRUE(c.setFromUtf16(user, domain, password, nullptr));
}

DataBuffer bufferOf(const std::string& s)
{
    DataBuffer b;
    b.append(s.data(), u32(s.size()));
    return b;
}

} // namespace

TEST(NtlmClientContext, TokensComeInTheirOrderAndOnlyOnce)
{
    NtlmCredentials credentials;
    makeCredentials(credentials);
    const DataBuffer challenge = bufferOf(kSpecChallenge);
    std::string noUnicode = kSpecChallenge;
    writeLe32(reinterpret_cast<u8*>(&noUnicode[NtlmChallenge::FLAGS_POS]),
              0xe28a8233u & ~ntlm::NEGOTIATE_UNICODE);
    const DataBuffer oemOnly = bufferOf(noUnicode);
    const DataBuffer empty;
    struct Case {
        const char* name;
        const DataBuffer* first;  // input of the first call
        const DataBuffer* second; // input of the second call
        u32 maxToken;
        SecStatus firstStatus, secondStatus;
        const char* logged;
    } cases[] = {
        {"server speaks first", &challenge, nullptr, NtlmPackage::MAX_TOKEN, SEC_E_INVALID_TOKEN,
         SEC_I_CONTINUE_NEEDED, "E:NTLM: a server token arrived before the NEGOTIATE was sent"},
        {"no challenge", nullptr, nullptr, NtlmPackage::MAX_TOKEN, SEC_I_CONTINUE_NEEDED,
         SEC_E_INVALID_TOKEN, "E:NTLM: the server sent no CHALLENGE"},
        {"empty challenge", nullptr, &empty, NtlmPackage::MAX_TOKEN, SEC_I_CONTINUE_NEEDED,
         SEC_E_INVALID_TOKEN, "E:NTLM: the server sent no CHALLENGE"},
        {"no Unicode", nullptr, &oemOnly, NtlmPackage::MAX_TOKEN, SEC_I_CONTINUE_NEEDED,
         SEC_E_INVALID_TOKEN, "E:NTLM challenge does not offer Unicode"},
        {"token too small", nullptr, &challenge, 100, SEC_I_CONTINUE_NEEDED, SEC_E_BUFFER_TOO_SMALL,
         "E:NTLM AUTHENTICATE is larger than the package's maximum token"},
        {"whole login", nullptr, &challenge, NtlmPackage::MAX_TOKEN, SEC_I_CONTINUE_NEEDED,
         SEC_E_OK, nullptr},
    };
    for (const Case& c : cases) {
        NtlmClientContext context(credentials);
        RecordingLog log;
        DataBuffer out;
        u32 attributes = 99;
        EXPECT_EQ(context.initialize(c.first, 4, c.maxToken, out, attributes, &log), c.firstStatus)
            << c.name;
        EXPECT_EQ(attributes, 0u) << c.name;
        if (c.firstStatus == SEC_I_CONTINUE_NEEDED) {
            EXPECT_EQ(out.getSize(), 32u) << c.name;
            EXPECT_EQ(context.initialize(c.second, 0, c.maxToken, out, attributes, &log),
                      c.secondStatus)
                << c.name;
            // Whatever the second call gave, the login is over: a third call is out of sequence.
            EXPECT_EQ(context.initialize(&challenge, 0, c.maxToken, out, attributes, &log),
                      SEC_E_OUT_OF_SEQUENCE)
                << c.name;
            EXPECT_TRUE(log.has("E:NTLM: the login is already complete")) << c.name;
        }
        if (c.logged) {
            EXPECT_TRUE(log.has(c.logged)) << c.name << "\n" << log.all();
        }
    }
}

// The MS-NLMP 4.2.4 challenge has no timestamp: the LM field is LMv2 and there is no MIC field.
TEST(NtlmClientContext, AnswerToAChallengeWithoutTimestampHasNoMic)
{
    NtlmCredentials credentials;
    makeCredentials(credentials);
    NtlmClientContext context(credentials);
    DataBuffer out;
    u32 attributes = 0;
    ASSERT_EQ(context.initialize(nullptr, 0, NtlmPackage::MAX_TOKEN, out, attributes, nullptr),
              SEC_I_CONTINUE_NEEDED);
    const DataBuffer challenge = bufferOf(kSpecChallenge);
    ASSERT_EQ(context.initialize(&challenge, 0, NtlmPackage::MAX_TOKEN, out, attributes, nullptr),
              SEC_E_OK);
    const u8* m = out.getData2();
    // The domain, the first payload field, follows the 72-byte header directly.
    EXPECT_EQ(readLe32(m + 28 + 4), 72u);
    EXPECT_EQ(readLe16(m + 12), 24); // LMv2
    // The flags are those both sides offer: the server's key exchange, signing and sealing are
    // not taken up.
    const u32 flags = readLe32(m + 60);
    EXPECT_EQ(flags & (ntlm::NEGOTIATE_KEY_EXCH | ntlm::NEGOTIATE_SIGN | ntlm::NEGOTIATE_SEAL), 0u);
    EXPECT_NE(flags & ntlm::NEGOTIATE_UNICODE, 0u);
}
