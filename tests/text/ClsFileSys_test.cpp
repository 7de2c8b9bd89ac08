#include <varnock/text/ClsFileSys.h>
#include <varnock/foundation/XString.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;
using varnock_test::xstr;

namespace {

std::string lastError(ClsFileSys& fs)
{
    XString out;
    fs.get_LastError(out);
    return out.getUtf8();
}

TEST(ClsFileSysTest, ReadsTextInTheNamedCharset)
{
    struct Case {
        std::string bytes;
        const char* charset;
        std::string expected; // UTF-8
    };
    const Case cases[] = {
        {"caf\xe9", "iso-8859-1", "caf\xc3\xa9"},
        {"caf\xe9", "", "caf\xc3\xa9"},            // the ANSI code page, 1252 in the tests
        {"caf\xe9", "no-such-set", "caf\xc3\xa9"}, // unknown: the ANSI code page too
        {"\x80", " Windows_1252 ", "\xe2\x82\xac"},
        {"\xe2\x82\xac x", "utf-8", "\xe2\x82\xac x"},
        {std::string("h\0i\0\xac\x20", 6), "utf-16", "hi\xe2\x82\xac"},
        {std::string("\0h\0i", 4), "utf-16be", "hi"},
        {std::string("\xff\xfeh\0i\0", 6), "utf-16", "hi"},
        {"\xef\xbb\xbfhi", "utf-8", "hi"},
        {"\x82\xa0", "shift_jis", "\xe3\x81\x82"},
        {"", "utf-8", ""},
        {"line1\r\nline2\n", "us-ascii", "line1\r\nline2\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.file("in.txt");
        writeFileBytes(path, c.bytes);
        ClsFileSys fs;
        XString name = xstr(path), charset = xstr(c.charset), out;
        EXPECT_TRUE(fs.ReadTextFile(name, charset, out)) << c.charset << lastError(fs);
        EXPECT_EQ(std::string(out.getUtf8()), c.expected) << c.charset;
    }
}

TEST(ClsFileSysTest, Utf16FileReadsAsItsUtf8Copy)
{
    TempDir dir;
    const std::string utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 z";
    const std::string utf16("A\0\xe9\0\xac\x20\x3d\xd8\x00\xde \0z\0", 14);
    writeFileBytes(dir.file("u8.txt"), utf8);
    writeFileBytes(dir.file("u16.txt"), utf16);
    ClsFileSys fs;
    XString a, b, n8 = xstr(dir.file("u8.txt")), n16 = xstr(dir.file("u16.txt")),
                  c8 = xstr("utf-8"), c16 = xstr("unicode");
    ASSERT_TRUE(fs.ReadTextFile(n8, c8, a));
    ASSERT_TRUE(fs.ReadTextFile(n16, c16, b));
    EXPECT_EQ(std::string(a.getUtf8()), utf8);
    EXPECT_EQ(std::string(b.getUtf8()), utf8);
}

TEST(ClsFileSysTest, ReadFailuresAreLogged)
{
    TempDir dir;
    ClsFileSys fs;
    XString missing = xstr(dir.file("missing.txt")), charset = xstr("utf-8"), out = xstr("stale");
    EXPECT_FALSE(fs.ReadTextFile(missing, charset, out));
    EXPECT_TRUE(out.isEmpty());
    std::string log = lastError(fs);
    EXPECT_NE(log.find("<ReadTextFile>"), std::string::npos) << log;
    EXPECT_NE(log.find("missing.txt"), std::string::npos) << log;

    // Malformed input decodes as far as it can; the log says why it was not complete.
    writeFileBytes(dir.file("bad.txt"), "ab\xff");
    XString bad = xstr(dir.file("bad.txt"));
    EXPECT_TRUE(fs.ReadTextFile(bad, charset, out));
    EXPECT_EQ(std::string(out.getUtf8()).substr(0, 2), "ab");
    EXPECT_NE(lastError(fs).find("<error>"), std::string::npos) << lastError(fs);
}

TEST(ClsFileSysTest, WritesTextInTheNamedCharsetAndReadsItBack)
{
    struct Case {
        std::string text; // UTF-8
        const char* charset;
        std::string bytes;
    };
    const Case cases[] = {
        {"caf\xc3\xa9", "iso-8859-1", "caf\xe9"},
        {"\xe2\x82\xac", "windows-1252", "\x80"},
        {"\xe2\x82\xac", "", "\x80"},
        {"hi\xe2\x82\xac", "utf-16le", std::string("h\0i\0\xac\x20", 6)},
        {"\xe3\x81\x82", "shift_jis", "\x82\xa0"},
        {"\xf0\x9f\x98\x80", "utf-8", "\xf0\x9f\x98\x80"},
        {"", "utf-8", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ClsFileSys fs;
        std::string path = dir.file("out.txt");
        XString name = xstr(path), text = xstr(c.text), charset = xstr(c.charset), back;
        ASSERT_TRUE(fs.WriteTextFile(name, text, charset)) << c.charset << lastError(fs);
        EXPECT_EQ(readFileBytes(path), c.bytes) << c.charset;
        ASSERT_TRUE(fs.ReadTextFile(name, charset, back));
        EXPECT_EQ(std::string(back.getUtf8()), c.text) << c.charset;
    }
}

TEST(ClsFileSysTest, WriteRefusesWhatItCannotWriteFaithfully)
{
    TempDir dir;
    struct Case {
        std::string name;
        const char* text;
        const char* charset;
    };
    const Case cases[] = {
        {dir.file("euro.txt"), "price \xe2\x82\xac", "iso-8859-1"},
        {dir.file("kana.txt"), "\xe3\x81\x82", "us-ascii"},
        {"", "text", "utf-8"},
        {dir.file("no/such/dir.txt"), "text", "utf-8"},
    };
    for (const Case& c : cases) {
        ClsFileSys fs;
        XString name = xstr(c.name), text = xstr(c.text), charset = xstr(c.charset);
        EXPECT_FALSE(fs.WriteTextFile(name, text, charset)) << c.name;
        EXPECT_NE(lastError(fs).find("<WriteTextFile>"), std::string::npos);
        if (!c.name.empty()) {
            EXPECT_EQ(readFileBytes(c.name), "") << c.name;
        }
    }
}

TEST(ClsFileSysTest, SaveLastErrorWritesTheXmlLog)
{
    TempDir dir;
    ClsFileSys fs;
    XString missing = xstr(dir.file("missing.txt")), charset = xstr("utf-8"), out;
    fs.ReadTextFile(missing, charset, out);
    XString saved = xstr(" " + dir.file("log.xml") + " ");
    ASSERT_TRUE(fs.SaveLastError(saved));
    std::string file = readFileBytes(dir.file("log.xml"));
    EXPECT_NE(file.find("<ReadTextFile>"), std::string::npos);
    XString blank = xstr("  ");
    EXPECT_FALSE(fs.SaveLastError(blank));
}

} // namespace
