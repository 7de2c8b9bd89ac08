#include "zip/ClsZ.h"

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

DataBuffer bufferOf(const std::string& bytes)
{
    DataBuffer b;
    b.append(bytes.data(), u32(bytes.size()));
    return b;
}

std::string bytesOf(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

std::string logOf(ClsZ& z)
{
    StringBuffer sb;
    z.getTextLog(sb);
    return sb.getString();
}

} // namespace

TEST(ClsZ, MemoryRoundTripAndKnownStream)
{
    ClsZ z;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i % 97) + " of some text\n";
    DataBuffer in = bufferOf(text), packed, back;
    ASSERT_TRUE(z.CompressMemory(in, packed));
    EXPECT_LT(packed.getSize(), in.getSize() / 3);
    ASSERT_TRUE(z.UncompressMemory(packed, back));
    EXPECT_TRUE(bytesOf(back) == text);

    DataBuffer one = bufferOf("A"), small;
    ASSERT_TRUE(z.CompressMemory(one, small));
    EXPECT_EQ(bytesOf(small), std::string("\x1F\x9D\x90\x41\x00", 5));
}

TEST(ClsZ, CorruptDataFailsWithAReason)
{
    const struct Case {
        const char* name;
        std::string data;
        const char* reason;
    } cases[] = {
        {"not compress data", "PK\x03\x04 something", "bad signature"},
        {"too wide", std::string("\x1F\x9D\x91\x41\x00", 5), "more than 16 bits"},
        {"empty", "", "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsZ z;
        DataBuffer in = bufferOf(c.data), out;
        EXPECT_FALSE(z.UncompressMemory(in, out));
        const std::string log = logOf(z);
        EXPECT_NE(log.find("UncompressMemory"), std::string::npos) << log;
        EXPECT_NE(log.find("Invalid compressed data"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}
