// The alternative call forms some subsystems use for foundation operations: each must behave
// exactly as the form it stands for.
#include "support/AbortAtPercent.h"
#include "support/HexText.h"
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/ProgressMonitor.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::AbortAtPercent;
using varnock_test::hexDigits;

namespace {

std::vector<std::string> piecesOf(const OwnedPtrArray<StringBuffer>& pieces)
{
    std::vector<std::string> out;
    for (int i = 0; i < pieces.getSize(); ++i) {
        const StringBuffer* sb = pieces.elementAt(i);
        out.emplace_back(sb->getString(), sb->getSize());
    }
    return out;
}

} // namespace

TEST(Services, SplitWithDelimiterFirstGivesTheSamePieces)
{
    struct Case {
        const char* text;
        char delimiter;
        bool quotes, escapes;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", ',', true, true, {}},
        {"a,,b,", ',', false, false, {"a", "", "b", ""}},
        {"x,\"y,z\",w", ',', true, false, {"x", "\"y,z\"", "w"}},
        {"x,\"y,z\",w", ',', false, false, {"x", "\"y", "z\"", "w"}},
        {"a\\,b,c", ',', false, true, {"a\\,b", "c"}},
        {"\"Doe, J\" <j@x>, b@y", ',', true, true, {"\"Doe, J\" <j@x>", " b@y"}},
        {"a\xA0"
         "b",
         '\xA0',
         false,
         false,
         {"a\xA0"
          "b"}},
    };
    for (const Case& c : cases) {
        const StringBuffer text(c.text);
        OwnedPtrArray<StringBuffer> first, usual;
        // Pieces are appended after what the array already holds.
        first.append(std::make_unique<StringBuffer>("kept"));
        text.split(c.delimiter, first.fillTarget(), c.quotes, c.escapes);
        text.split(usual.fillTarget(), c.delimiter, c.quotes, c.escapes);
        std::vector<std::string> got = piecesOf(first);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), "kept");
        got.erase(got.begin());
        EXPECT_EQ(got, c.pieces) << c.text;
        EXPECT_EQ(piecesOf(usual), c.pieces) << c.text;
    }
}

TEST(Services, ConsumeProgressByReferenceReportsAbort)
{
    AbortAtPercent event(50);
    ProgressMonitor pm(&event, 100);
    bool abort = true;
    pm.consumeProgress(10, abort);
    EXPECT_FALSE(abort);
    EXPECT_FALSE(pm.isAborted());
    pm.consumeProgress(40, abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(pm.isAborted());
    EXPECT_EQ(pm.getAmountConsumed(), 50u);
    // Capped at the total.
    pm.reset(100);
    pm.consumeProgress(500, abort);
    EXPECT_EQ(pm.getAmountConsumed(), 100u);
}

TEST(Services, HmacOverTextMatchesPublishedVectors)
{
    const std::string bigKey(80, '\xAA');
    const std::string keyOf16(16, '\x0B');
    struct Case {
        std::string key, data;
        const char* mac;
    };
    const Case cases[] = {
        // RFC 2195, the CRAM-MD5 worked example.
        {"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
         "b913a602c7eda7a495b4e6e7334d3890"},
        // RFC 2104 / RFC 2202.
        {keyOf16, "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const Case& c : cases) {
        u8 text[16], bytes[16];
        HmacMD5::computeHmac(c.data.c_str(), u32(c.data.size()), c.key.c_str(), int(c.key.size()),
                             text);
        HmacMD5::computeHmac(reinterpret_cast<const u8*>(c.data.data()), u32(c.data.size()),
                             reinterpret_cast<const u8*>(c.key.data()), int(c.key.size()), bytes);
        EXPECT_EQ(hexDigits(text, 16), c.mac) << c.data;
        EXPECT_EQ(0, std::memcmp(text, bytes, 16)) << c.data;
    }
}
