#include <varnock/foundation/LittleEndian.h>
#include <varnock/net/NtlmChallenge.h>
#include <varnock/net/NtlmWire.h>

#include "support/HexText.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::hexDigits;
using varnock_test::RecordingLog;

namespace {

// MS-NLMP section 4.2.4, the CHALLENGE of the NTLMv2 example (target name "Server" at 56, target
// information at 68: MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL).
const std::string kSpecChallenge =
    bytesFromHex("4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef"
                 "00000000000000002400240044000000060070170000000f5300650072007600"
                 "6500720002000c0044006f006d00610069006e0001000c005300650072007600"
                 "6500720000000000");

bool parse(NtlmChallenge& c, const std::string& m, RecordingLog* log = nullptr)
{
    return c.parse(reinterpret_cast<const u8*>(m.data()), u32(m.size()), log);
}

// A challenge whose target information is the given bytes, placed at 56.
std::string withTargetInfo(const std::string& info)
{
    std::string m = kSpecChallenge.substr(0, 56);
    u8* p = reinterpret_cast<u8*>(&m[0]);
    ntlm::writeFieldDescriptor(p, NtlmChallenge::TARGET_NAME_POS, 0, 56);
    ntlm::writeFieldDescriptor(p, NtlmChallenge::TARGET_INFO_POS, u16(info.size()), 56);
    return m + info;
}

std::string avPair(u16 id, const std::string& value)
{
    u8 h[4];
    writeLe16(h, id);
    writeLe16(h + 2, u16(value.size()));
    return std::string(reinterpret_cast<char*>(h), 4) + value;
}

const std::string kEol = avPair(ntlm::AV_EOL, "");

std::string withDescriptor(u32 pos, u16 length, u32 offset)
{
    std::string m = kSpecChallenge;
    ntlm::writeFieldDescriptor(reinterpret_cast<u8*>(&m[0]), pos, length, offset);
    return m;
}

} // namespace

TEST(NtlmChallenge, ReadsTheProtocolExample)
{
    NtlmChallenge c;
    ASSERT_TRUE(parse(c, kSpecChallenge));
    EXPECT_EQ(c.flags(), 0xe28a8233u);
    EXPECT_EQ(hexDigits(c.serverChallenge(), 8), "0123456789abcdef");
    EXPECT_EQ(hexDigits(c.targetName().getData2(), c.targetName().getSize()),
              "530065007200760065007200");
    const auto& pairs = c.targetInfo().pairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].id, ntlm::AV_NB_DOMAIN_NAME);
    EXPECT_EQ(pairs[1].id, ntlm::AV_NB_COMPUTER_NAME);
    EXPECT_EQ(pairs[1].length, 12);
    u64 t = 0;
    EXPECT_FALSE(c.targetInfo().timestamp(t));
}

TEST(NtlmChallenge, OldServersMessageWithoutTargetInformationIsRead)
{
    NtlmChallenge c;
    std::string m = kSpecChallenge.substr(0, 32);
    ntlm::writeFieldDescriptor(reinterpret_cast<u8*>(&m[0]), NtlmChallenge::TARGET_NAME_POS, 0, 32);
    ASSERT_TRUE(parse(c, m));
    EXPECT_TRUE(c.targetInfo().pairs().empty());
}

TEST(NtlmChallenge, ReadsTheTimestamp)
{
    NtlmChallenge c;
    ASSERT_TRUE(parse(
        c, withTargetInfo(avPair(ntlm::AV_TIMESTAMP, bytesFromHex("0102030405060708")) + kEol)));
    u64 t = 0;
    ASSERT_TRUE(c.targetInfo().timestamp(t));
    EXPECT_EQ(t, 0x0807060504030201ull);
}

TEST(NtlmChallenge, MalformedMessagesAreRefusedWithTheirReason)
{
    std::string manyPairs;
    for (int i = 0; i < 65; ++i)
        manyPairs += avPair(ntlm::AV_DNS_TREE_NAME, "x");
    std::string notChallenge = kSpecChallenge;
    notChallenge[8] = 3;
    std::string badSignature = kSpecChallenge;
    badSignature[0] = 'M';
    struct Case {
        const char* name;
        std::string message;
        const char* error;
    } cases[] = {
        {"empty", "", "E:NTLM challenge is too short"},
        {"31 bytes", kSpecChallenge.substr(0, 31), "E:NTLM challenge is too short"},
        {"signature", badSignature, "E:NTLM challenge does not start with the NTLMSSP signature"},
        {"type", notChallenge, "E:NTLM message is not a CHALLENGE"},
        {"target name past the end", withDescriptor(NtlmChallenge::TARGET_NAME_POS, 12, 93),
         "E:NTLM challenge's TargetName runs past its end"},
        {"target name offset near 4 GiB",
         withDescriptor(NtlmChallenge::TARGET_NAME_POS, 12, 0xFFFFFFF8),
         "E:NTLM challenge's TargetName runs past its end"},
        {"target info past the end", withDescriptor(NtlmChallenge::TARGET_INFO_POS, 37, 68),
         "E:NTLM challenge's TargetInfo runs past its end"},
        {"target info offset wraps", withDescriptor(NtlmChallenge::TARGET_INFO_POS, 36, 0xFFFFFFF0),
         "E:NTLM challenge's TargetInfo runs past its end"},
        {"pair header cut", withTargetInfo(avPair(ntlm::AV_NB_DOMAIN_NAME, "ab") + "\x01\x00"),
         "E:NTLM target information ends inside an AV pair header"},
        {"pair value past the end", withTargetInfo(std::string("\x02\x00\x10\x00", 4) + "abcd"),
         "E:NTLM AV pair runs past the target information"},
        {"no EOL", withTargetInfo(avPair(ntlm::AV_NB_DOMAIN_NAME, "abcd")),
         "E:NTLM target information has no MsvAvEOL"},
        {"EOL with a value", withTargetInfo(avPair(ntlm::AV_EOL, "ab")),
         "E:NTLM MsvAvEOL carries a value"},
        {"65 pairs", withTargetInfo(manyPairs + kEol),
         "E:NTLM target information holds more than 64 AV pairs"},
        {"short timestamp", withTargetInfo(avPair(ntlm::AV_TIMESTAMP, "1234567") + kEol),
         "E:NTLM AV pair has the wrong size for its kind"},
        {"long flags", withTargetInfo(avPair(ntlm::AV_FLAGS, "12345") + kEol),
         "E:NTLM AV pair has the wrong size for its kind"},
        {"over 8192 bytes",
         withTargetInfo(avPair(ntlm::AV_DNS_TREE_NAME, std::string(8190, 'x')) + kEol),
         "E:NTLM target information is longer than 8192 bytes"},
    };
    for (const Case& c : cases) {
        NtlmChallenge challenge;
        RecordingLog log;
        EXPECT_FALSE(parse(challenge, c.message, &log)) << c.name;
        EXPECT_TRUE(log.has(c.error)) << c.name << "\n" << log.all();
        EXPECT_TRUE(challenge.targetInfo().pairs().empty()) << c.name;
        EXPECT_EQ(challenge.flags(), 0u) << c.name;
    }
}

TEST(NtlmChallenge, AFailedParseForgetsTheEarlierMessage)
{
    NtlmChallenge c;
    ASSERT_TRUE(parse(c, kSpecChallenge));
    EXPECT_FALSE(parse(c, kSpecChallenge.substr(0, 20)));
    EXPECT_EQ(c.targetName().getSize(), 0u);
    EXPECT_EQ(hexDigits(c.serverChallenge(), 8), "0000000000000000");
}
