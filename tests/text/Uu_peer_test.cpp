// Uuencoded blocks written by sharutils' uuencode, and variants of them read by its uudecode
// beside ours: the old zero character (a space), CR LF line ends, several blocks in one text.
#include <varnock/text/Uu.h>

#include "support/BufferText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

class UuPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("uuencode"));
        ASSERT_TRUE(requirePeer("uudecode"));
    }

    // uuencode's text for the bytes under the given name.
    std::string peerEncode(const std::string& bytes, const std::string& name)
    {
        writeFileBytes(dir.file("plain"), bytes);
        std::string out;
        EXPECT_EQ(runCommand("uuencode " + dir.file("plain") + " '" + name + "'", &out), 0);
        return out;
    }

    // What uudecode makes of the text (written to a file of our choosing).
    std::string peerDecode(const std::string& text)
    {
        writeFileBytes(dir.file("encoded"), text);
        EXPECT_EQ(runCommand("uudecode -o " + dir.file("decoded") + " " + dir.file("encoded")), 0);
        return readFileBytes(dir.file("decoded"));
    }

    TempDir dir;
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

TEST_F(UuPeer, WeReadWhatUuencodeWrites)
{
    const size_t sizes[] = {0, 1, 2, 3, 44, 45, 46, 1000, 65536 + 5};
    std::string all;
    std::vector<std::string> datas;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        const std::string data = randomText(sizes[i], u32(17 + i));
        const std::string name = "file " + std::to_string(i) + ".bin";
        const std::string text = peerEncode(data, name);
        Uu uu;
        DataBuffer out;
        ASSERT_TRUE(uu.decodeString(StringBuffer(text.data(), unsigned(text.size())), out))
            << sizes[i];
        EXPECT_EQ(bytesOf(out), data) << sizes[i];
        EXPECT_EQ(std::string(uu.getFileName().getString()), name);
        all += "Part " + std::to_string(i) + "\n" + text;
        datas.push_back(data);
    }
    // Every block of one text, in order.
    std::vector<DataBuffer> found;
    std::vector<StringBuffer> names;
    ASSERT_EQ(Uu().decodeWithHeader(StringBuffer(all.data(), unsigned(all.size())), found, names),
              int(datas.size()));
    for (size_t i = 0; i < datas.size(); ++i) {
        EXPECT_EQ(bytesOf(found[i]), datas[i]) << i;
        EXPECT_EQ(std::string(names[i].getString()), "file " + std::to_string(i) + ".bin");
    }
}

TEST_F(UuPeer, VariantsReadLikeUudecode)
{
    const std::string data = randomText(300, 5) + std::string(90, '\0');
    const std::string text = peerEncode(data, "v.bin");
    const std::string variants[] = {
        text,
        // Old encoders wrote a space for zero.
        replaceAll(text, "`", " "),
        // Mail in transit: CR LF line ends.
        replaceAll(text, "\n", "\r\n"),
    };
    for (const std::string& v : variants) {
        const std::string peer = peerDecode(v);
        EXPECT_EQ(peer, data);
        DataBuffer out;
        ASSERT_TRUE(Uu().decodeString(StringBuffer(v.data(), unsigned(v.size())), out));
        EXPECT_EQ(bytesOf(out), peer);
    }
}

TEST_F(UuPeer, CutOffBlocksFailLikeUudecode)
{
    const std::string text = peerEncode(randomText(500, 9), "c.bin");
    const size_t lastData = text.rfind("\n`\n");
    ASSERT_NE(lastData, std::string::npos);
    const std::string cut = text.substr(0, lastData + 1);
    const std::string variants[] = {cut, cut + "-- \nThanks, J. Smith\n",
                                    cut.substr(0, cut.size() / 2) + "\n"};
    for (const std::string& v : variants) {
        writeFileBytes(dir.file("encoded"), v);
        EXPECT_NE(runCommand("uudecode -o " + dir.file("decoded") + " " + dir.file("encoded") +
                             " 2>/dev/null"),
                  0);
        DataBuffer out;
        EXPECT_FALSE(Uu().decodeString(StringBuffer(v.data(), unsigned(v.size())), out));
        EXPECT_EQ(out.getSize(), 0u);
        std::vector<DataBuffer> found;
        std::vector<StringBuffer> names;
        EXPECT_EQ(Uu().decodeWithHeader(StringBuffer(v.data(), unsigned(v.size())), found, names),
                  0);
    }
}
