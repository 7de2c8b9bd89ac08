// Uuencoded blocks: finding them, their names, where their data ends, and blocks that were cut
// off, which never turn into bytes.
#include <varnock/text/Uu.h>

#include "support/BufferText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using varnock_test::bytesOf;

namespace {

// "hello world\n" as uuencode writes it, without its begin line.
const std::string kHelloData = ",:&5L;&\\@=V]R;&0*\n`\nend\n";
const std::string kHello = "hello world\n";

struct Decoded {
    int count;
    std::vector<std::string> bytes;
    std::vector<std::string> names;
};

Decoded withHeader(const std::string& text)
{
    std::vector<DataBuffer> datas;
    std::vector<StringBuffer> names;
    Decoded d;
    d.count = Uu().decodeWithHeader(StringBuffer(text.data(), unsigned(text.size())), datas, names);
    for (const DataBuffer& b : datas)
        d.bytes.push_back(bytesOf(b));
    for (const StringBuffer& n : names)
        d.names.emplace_back(n.getString(), n.getSize());
    return d;
}

} // namespace

TEST(Uu, BlocksAndTheirNames)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> bytes;
    } cases[] = {
        {"one block", "begin 644 report.txt\n" + kHelloData, {"report.txt"}, {kHello}},
        {"blanks in the name", "begin 644 my file.txt\n" + kHelloData, {"my file.txt"}, {kHello}},
        {"tabs around the mode",
         "begin \t0644\t\tx\r\n,:&5L;&\\@=V]R;&0*\r\n`\r\nend\r\n",
         {"x"},
         {kHello}},
        {"inside a line", "see below: begin 644 a.bin\n" + kHelloData, {"a.bin"}, {kHello}},
        // Blocks do not overlap: a later "begin " in a begin line is part of the file name.
        {"a begin inside the name",
         "begin 644 a begin 644 b\n" + kHelloData,
         {"a begin 644 b"},
         {kHello}},
        {"two blocks in order",
         "begin 600 a\n" + kHelloData + "text\nbegin 644 b\n!80``\n`\nend\n",
         {"a", "b"},
         {kHello, "a"}},
        {"straight to end", "begin 644 x\n,:&5L;&\\@=V]R;&0*\nend\n", {"x"}, {kHello}},
        {"no data", "begin 644 empty\n`\nend\n", {"empty"}, {""}},
        {"the space as zero", "begin 644 z\n#    \n \nend\n", {"z"}, {std::string(3, '\0')}},
        {"a stripped zero line", "begin 644 s\n!80``\n\nend\n", {"s"}, {"a"}},
        {"characters after the groups", "begin 644 t\n!80``M\n`\n", {"t"}, {"a"}},
        {"no octal mode", "begin abc x\n" + kHelloData, {}, {}},
        {"no name", "begin 644\n" + kHelloData, {}, {}},
        {"upper case is not searched", "BEGIN 644 x\n" + kHelloData, {}, {}},
        // Blocks that were cut off yield nothing, whatever follows them.
        {"cut off at the end", "begin 644 x\n,:&5L;&\\@=V]R;&0*\n", {}, {}},
        {"followed by a signature", "begin 644 x\n,:&5L;&\\@=V]R;&0*\n-- \nThanks, John\n", {}, {}},
        {"a short data line", "begin 644 x\nM86)C\n`\nend\n", {}, {}},
        {"cut off, then a whole block",
         "begin 644 a\n,:&5L\nbegin 644 b\n" + kHelloData,
         {"b"},
         {kHello}},
    };
    for (const Case& c : cases) {
        const Decoded d = withHeader(c.text);
        EXPECT_EQ(d.count, int(c.names.size())) << c.what;
        EXPECT_EQ(d.names, c.names) << c.what;
        EXPECT_EQ(d.bytes, c.bytes) << c.what;
    }
}

TEST(Uu, ALineOfManyBeginsIsReadOnce)
{
    // Every "begin " of the line would start a block with the same data lines: a megabyte of them
    // must neither yield a block per occurrence nor read the data again for each.
    std::string line;
    while (line.size() < 1000000)
        line += "begin 6 a ";
    std::string data;
    for (int i = 0; i < 2000; ++i)
        data += ",:&5L;&\\@=V]R;&0*\n";
    const Decoded cut = withHeader(line + "\n" + data);
    EXPECT_EQ(cut.count, 0);
    const Decoded closed = withHeader(line + "\n" + data + "`\nend\n");
    ASSERT_EQ(closed.count, 1);
    EXPECT_EQ(closed.names[0], line.substr(8));
    EXPECT_EQ(closed.bytes[0].size(), 2000 * kHello.size());
}

TEST(Uu, DecodeStringTakesTheFirstWholeBlock)
{
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::string name, bytes;
    } cases[] = {
        {"one block", "begin 644 report.txt\n" + kHelloData, true, "report.txt", kHello},
        {"any letter case", "Text first\nBEGIN 644 x\n" + kHelloData, true, "x", kHello},
        // Decoding stops at "end": the line is no data.
        {"straight to end", "begin 644 x\n!80``\nend\n!80``\n", true, "x", "a"},
        {"no begin line", "begin abc x\n" + kHelloData, false, "", ""},
        {"begin inside a line is not a begin line", "see: begin 644 a\n" + kHelloData, false, "",
         ""},
        {"cut off", "begin 644 x\n,:&5L;&\\@=V]R;&0*\nsignature\n", false, "", ""},
        {"cut off, then a whole block", "begin 644 a\n!80``\nbegin 644 b\n" + kHelloData, true, "b",
         kHello},
    };
    for (const Case& c : cases) {
        Uu uu;
        DataBuffer out;
        out.append("<", 1);
        const bool ok = uu.decodeString(StringBuffer(c.text.data(), unsigned(c.text.size())), out);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(bytesOf(out), "<" + c.bytes) << c.what;
        EXPECT_EQ(std::string(uu.getFileName().getString()), c.name) << c.what;
    }
}
