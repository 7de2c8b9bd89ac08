#include <varnock/net/NtlmTargetInfo.h>
#include <varnock/net/NtlmWire.h>

#include "support/HexText.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::bytesFromHex;
using varnock_test::hexDigits;

namespace {

std::string clientList(const std::string& serverHex, bool withMic)
{
    const std::string server = bytesFromHex(serverHex);
    NtlmTargetInfo info;
    EXPECT_TRUE(
        info.parse(reinterpret_cast<const u8*>(server.data()), u32(server.size()), nullptr));
    DataBuffer out;
    EXPECT_TRUE(info.buildClientList(withMic, out));
    return hexDigits(out.getData2(), out.getSize());
}

} // namespace

TEST(NtlmTargetInfo, ClientListKeepsTheServerPairsAndAddsTheMicFlag)
{
    struct Case {
        const char* name;
        const char* server;
        bool withMic;
        const char* client;
    } cases[] = {
        {"copied unchanged", "01000200410007000800010203040506070800000000", false,
         "010002004100070008000102030405060708"
         "00000000"},
        {"flags added before EOL", "01000200410000000000", true,
         "0100020041000600040002000000"
         "00000000"},
        {"server flags kept, MIC bit or'ed in", "060004000100000000000000", true,
         "0600040003000000"
         "00000000"},
        {"empty list gains only what the client adds", "", true,
         "0600040002000000"
         "00000000"},
        {"empty list without MIC is just EOL", "", false, "00000000"},
        // Bytes after MsvAvEOL are not part of the list.
        {"trailing bytes dropped", "010002004100000000001122", false,
         "0100020041000000"
         "0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clientList(c.server, c.withMic), c.client) << c.name;
}
