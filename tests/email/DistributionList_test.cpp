// DistributionList: reading list files (line ends, blanks, free text, duplicates, missing files)
// and adding, finding and reading addresses.
#include <varnock/email/DistributionList.h>
#include <varnock/foundation/Logger.h>

#include "support/LogText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using varnock_test::TempDir;
using varnock_test::textLogOf;
using varnock_test::writeFileBytes;

namespace {

std::vector<std::string> addressesOf(const DistributionList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.push_back(list.getAddress(i));
    return out;
}

} // namespace

TEST(DistributionList, FileLinesAreTrimmedAndFiltered)
{
    using List = std::vector<std::string>;
    const struct {
        const char* name;
        std::string content;
        List expected;
    } cases[] = {
        {"lf", "a@example.com\nb@example.com\n\nplease do not reply\nc@example.com\n",
         List{"a@example.com", "b@example.com", "c@example.com"}},
        {"crlf", "a@example.com\r\nb@example.com\r\n\r\nplease do not reply\r\nc@example.com\r\n",
         List{"a@example.com", "b@example.com", "c@example.com"}},
        {"blanks", "  a@example.com \t\n\t b@example.com\n \n\n\n   \nc@example.com  ",
         List{"a@example.com", "b@example.com", "c@example.com"}},
        {"duplicates", "Same@Example.com\nsame@example.com\nSame@Example.com\n",
         List{"Same@Example.com", "same@example.com", "Same@Example.com"}},
        {"free text with at", "Bob Example <bob@example.com>\nnobody\n",
         List{"Bob Example <bob@example.com>"}},
        {"empty", "", List{}},
        {"no final line end", "only@example.com", List{"only@example.com"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".txt");
        writeFileBytes(path, c.content);
        DistributionList list;
        Logger log;
        EXPECT_EQ(list.loadFromFile(path.c_str(), &log), static_cast<int>(c.expected.size()))
            << c.name << "\n"
            << textLogOf(log);
        EXPECT_EQ(addressesOf(list), c.expected) << c.name;
        EXPECT_EQ(std::string(list.getPath()), path) << c.name;
    }
}

TEST(DistributionList, LoadReplacesTheListAndAddAddressSkipsDuplicates)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFileBytes(path, "x@example.com\nx@example.com\ny@example.com\n");
    DistributionList list;
    ASSERT_TRUE(list.addAddress("before@example.com"));
    EXPECT_EQ(list.loadFromFile(path.c_str(), nullptr), 3);
    EXPECT_FALSE(list.contains("before@example.com"));
    EXPECT_TRUE(list.contains("X@EXAMPLE.COM"));

    EXPECT_TRUE(list.addAddress("  X@Example.Com "));
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_TRUE(list.addAddress(" z@example.com\t"));
    EXPECT_EQ(addressesOf(list), (std::vector<std::string>{"x@example.com", "x@example.com",
                                                           "y@example.com", "z@example.com"}));
    EXPECT_TRUE(list.contains("Z@example.com"));
    // contains takes the text as given.
    EXPECT_FALSE(list.contains(" z@example.com"));
    EXPECT_FALSE(list.contains(nullptr));
}

TEST(DistributionList, RefusedAddressesAndIndexBounds)
{
    DistributionList list;
    EXPECT_FALSE(list.addAddress("no at sign"));
    EXPECT_FALSE(list.addAddress("   "));
    EXPECT_FALSE(list.addAddress(nullptr));
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_TRUE(list.addAddress("a@b"));
    EXPECT_EQ(list.getAddress(-1), nullptr);
    EXPECT_EQ(list.getAddress(list.getCount()), nullptr);
    EXPECT_STREQ(list.getAddress(0), "a@b");
}

TEST(DistributionList, UnreadableFilesAndNullPath)
{
    TempDir dir;
    const std::string good = dir.file("good.txt");
    writeFileBytes(good, "a@example.com\n");
    DistributionList list;
    ASSERT_EQ(list.loadFromFile(good.c_str(), nullptr), 1);

    Logger log;
    EXPECT_EQ(list.loadFromFile(nullptr, &log), -1);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(std::string(list.getPath()), good);
    EXPECT_NE(textLogOf(log).find("No distribution list file was named"), std::string::npos)
        << textLogOf(log);

    for (const std::string& bad : {dir.file("missing.txt"), dir.path()}) {
        ASSERT_TRUE(list.addAddress("kept@example.com"));
        Logger missing;
        EXPECT_EQ(list.loadFromFile(bad.c_str(), &missing), -1) << bad;
        EXPECT_EQ(list.getCount(), 0) << bad;
        EXPECT_FALSE(list.contains("kept@example.com"));
        EXPECT_EQ(std::string(list.getPath()), bad);
        EXPECT_NE(textLogOf(missing).find("Failed to read the distribution list file"),
                  std::string::npos)
            << textLogOf(missing);
    }
}

TEST(DistributionList, ClearKeepsThePath)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    writeFileBytes(path, "a@example.com\nb@example.com\n");
    DistributionList list;
    ASSERT_EQ(list.loadFromFile(path.c_str(), nullptr), 2);
    list.clear();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_FALSE(list.contains("a@example.com"));
    EXPECT_EQ(std::string(list.getPath()), path);
    EXPECT_TRUE(list.addAddress("a@example.com"));
    EXPECT_EQ(list.getCount(), 1);
}
