#include "support/BufferText.h"
#include "support/LogText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace varnock;
using varnock_test::textLogOf;
using varnock_test::xstr;
namespace fs = std::filesystem;
using varnock_test::readFileBytes;
using varnock_test::writeFileBytes;

namespace {

// Beside the byte-buffer form of the test support.
using varnock_test::bytesOf;
std::string bytesOf(const StringBuffer& s)
{
    return std::string(s.getString(), s.getSize());
}

// Bytes of every value, zeros included, in a pattern that does not repeat within 64 KB.
std::string binary(size_t n)
{
    std::string s(n, '\0');
    u32 v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s[i] = char(v >> 23);
    }
    return s;
}

class BufferFilesTest : public ::testing::Test {
protected:
    void SetUp() override { m_cwd = fs::current_path(); }
    void TearDown() override { EXPECT_EQ(fs::current_path(), m_cwd) << "current directory moved"; }
    std::string file(const std::string& name) const { return m_tmp.file(name); }

    varnock_test::TempDir m_tmp;
    fs::path m_cwd;
};

TEST_F(BufferFilesTest, BinaryRoundTripsThroughEveryLoadAndSave)
{
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4096), size_t(65536), size_t(65537),
                     size_t(300001)}) {
        std::string data = binary(n);
        DataBuffer source;
        source.append(data.data(), u32(n));
        std::string a = file("a.bin");
        std::string b = file("b.bin");
        Logger log;
        ASSERT_TRUE(source.saveToFile(a.c_str(), &log)) << textLogOf(log);
        ASSERT_TRUE(source.saveToFileUtf8(b.c_str(), &log)) << textLogOf(log);
        EXPECT_EQ(readFileBytes(a), data);
        EXPECT_EQ(readFileBytes(b), data);

        DataBuffer viaAnsi, viaUtf8, viaWide;
        XString wide = xstr(a);
        ASSERT_TRUE(viaAnsi.loadFile(a.c_str(), &log)) << textLogOf(log);
        ASSERT_TRUE(viaUtf8.loadFileUtf8(b.c_str(), &log)) << textLogOf(log);
        ASSERT_TRUE(viaWide.loadFileW(wide.getUnicode(), &log)) << textLogOf(log);
        EXPECT_EQ(bytesOf(viaAnsi), data) << n;
        EXPECT_EQ(bytesOf(viaUtf8), data) << n;
        EXPECT_EQ(bytesOf(viaWide), data) << n;
        if (n != 0) {
            // Loaded data is followed by zero bytes, so a text file reads as a C string.
            ASSERT_GE(viaAnsi.getCapacity(), u32(n + 4));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(viaAnsi.getData2()) + n, 4),
                      std::string(4, '\0'));
        }
    }
}

TEST_F(BufferFilesTest, NameOutsideTheAnsiPageLoadsAndSaves)
{
    std::string name = file("\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xE6\x96\x87.bin");
    DataBuffer out;
    out.append("xyz", 3);
    Logger log;
    ASSERT_TRUE(out.saveToFileUtf8(name.c_str(), &log)) << textLogOf(log);
    DataBuffer in;
    ASSERT_TRUE(in.loadFileUtf8(name.c_str(), &log)) << textLogOf(log);
    EXPECT_EQ(bytesOf(in), "xyz");

    // An ANSI path is read in the ANSI code page: E9 is the e with acute accent of "café".
    ASSERT_TRUE(out.saveToFileUtf8(file("caf\xC3\xA9.bin").c_str(), &log)) << textLogOf(log);
    DataBuffer ansi;
    ASSERT_TRUE(ansi.loadFile(file("caf\xE9.bin").c_str(), &log)) << textLogOf(log);
    EXPECT_EQ(bytesOf(ansi), "xyz");
}

// Files whose size the system cannot tell beforehand (a pipe, a kernel text file) are read to
// their end; the loads neither stop at the reported size 0 nor report such a file as empty.
TEST_F(BufferFilesTest, FilesWithoutAKnownSizeAreReadToTheirEnd)
{
    const std::string data = binary(40000);
    struct Case {
        const char* what;
        std::function<bool(const std::string&, std::string&)> load;
    } cases[] = {
        {"loadFile",
         [](const std::string& p, std::string& out) {
             DataBuffer b;
             bool ok = b.loadFile(p.c_str(), nullptr);
             out = bytesOf(b);
             return ok;
         }},
        {"loadFileUtf8",
         [](const std::string& p, std::string& out) {
             DataBuffer b;
             bool ok = b.loadFileUtf8(p.c_str(), nullptr);
             out = bytesOf(b);
             return ok;
         }},
        {"loadFileW",
         [](const std::string& p, std::string& out) {
             DataBuffer b;
             bool ok = b.loadFileW(xstr(p).getUnicode(), nullptr);
             out = bytesOf(b);
             return ok;
         }},
        {"loadFromFile",
         [](const std::string& p, std::string& out) {
             StringBuffer sb;
             bool ok = sb.loadFromFile(xstr(p), nullptr);
             out = bytesOf(sb);
             return ok;
         }},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], data.data(), data.size()), ssize_t(data.size()));
        ::close(fds[1]);
        std::string got;
        EXPECT_TRUE(c.load("/dev/fd/" + std::to_string(fds[0]), got)) << c.what;
        ::close(fds[0]);
        EXPECT_EQ(got, data) << c.what;

        ASSERT_TRUE(c.load("/proc/self/status", got)) << c.what;
        EXPECT_NE(got.find("Name:"), std::string::npos) << c.what;
    }
}

TEST_F(BufferFilesTest, FailedLoadsReturnFalseWithAReason)
{
    std::string missing = file("missing.bin");
    struct Case {
        const char* what;
        std::function<bool(DataBuffer&, LogBase*)> load;
        const char* expectedText;
    } cases[] = {
        {"loadFile", [&](DataBuffer& b, LogBase* l) { return b.loadFile(missing.c_str(), l); },
         "Failed to open file"},
        {"loadFileUtf8",
         [&](DataBuffer& b, LogBase* l) { return b.loadFileUtf8(missing.c_str(), l); },
         "Failed to open file"},
        {"loadFile empty", [](DataBuffer& b, LogBase* l) { return b.loadFile("", l); },
         "Cannot open file, filename is empty."},
        {"loadFile directory",
         [&](DataBuffer& b, LogBase* l) { return b.loadFile(m_tmp.path().c_str(), l); },
         "Failed to open file"},
        {"loadFileHeader",
         [&](DataBuffer& b, LogBase* l) { return b.loadFileHeader(missing.c_str(), 4, l); },
         "Failed to open file"},
        {"loadFileWithHeader",
         [&](DataBuffer& b, LogBase* l) {
             DataBuffer h;
             return b.loadFileWithHeader(missing.c_str(), h, 100, l);
         },
         "Failed to open file"},
    };
    for (const Case& c : cases) {
        Logger log;
        DataBuffer b;
        b.append("old", 3);
        EXPECT_FALSE(c.load(b, &log)) << c.what;
        EXPECT_EQ(b.getSize(), 0u) << c.what;
        EXPECT_NE(textLogOf(log).find(c.expectedText), std::string::npos)
            << c.what << ": " << textLogOf(log);
        DataBuffer quiet;
        EXPECT_FALSE(c.load(quiet, nullptr)) << c.what;
    }
    EXPECT_FALSE(DataBuffer().saveToFile(file("no/such/dir/x").c_str(), nullptr));
}

TEST_F(BufferFilesTest, FileHead)
{
    std::string path = file("ten.bin");
    writeFileBytes(path, "0123456789");
    struct Case {
        int numBytes;
        bool ok;
        const char* bytes;
        const char* logText;
    } cases[] = {
        {4, true, "0123", nullptr},
        {10, true, "0123456789", nullptr},
        {11, false, nullptr, "Failed to read the entire header"},
        {0, false, nullptr, "Cannot load file header, numBytes is <= 0"},
        {-3, false, nullptr, "Cannot load file header, numBytes is <= 0"},
    };
    for (const Case& c : cases) {
        Logger log;
        DataBuffer b;
        EXPECT_EQ(b.loadFileHeader(path.c_str(), c.numBytes, &log), c.ok) << c.numBytes;
        if (c.ok) {
            EXPECT_EQ(bytesOf(b), c.bytes);
        } else {
            EXPECT_NE(textLogOf(log).find(c.logText), std::string::npos) << textLogOf(log);
        }
    }
}

std::string lengthPrefixed(u32 length, const std::string& rest)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((length >> (8 * i)) & 0xFF);
    return s + rest;
}

TEST_F(BufferFilesTest, LengthPrefixedFiles)
{
    struct Case {
        const char* what;
        std::string content;
        int maxHeader;
        bool ok;
        std::string header;
        std::string data;
        const char* logText;
    } cases[] = {
        {"header and data", lengthPrefixed(8, "HHHHdddddd"), 100, true, "HHHH", "dddddd", nullptr},
        {"no data", lengthPrefixed(6, "hh"), 6, true, "hh", "", nullptr},
        {"header above limit", lengthPrefixed(8, "HHHHdddddd"), 7, false, "", "",
         "Invalid header size"},
        {"header below 5", lengthPrefixed(4, "dddd"), 100, false, "", "", "Invalid header size"},
        {"three bytes", "abc", 100, false, "", "", "File is empty or too small"},
        {"empty", "", 100, false, "", "", "File is empty or too small"},
        {"header longer than file", lengthPrefixed(1000, "HH"), 100000, false, "", "",
         "Failed to read the entire header"},
        {"huge length field", lengthPrefixed(0xFFFFFFF0u, "HH"), 0x7FFFFFFF, false, "", "",
         "Invalid header size"},
    };
    std::string path = file("prefixed.bin");
    for (const Case& c : cases) {
        writeFileBytes(path, c.content);
        Logger log;
        DataBuffer header, data, only;
        header.append("stale", 5);
        EXPECT_EQ(data.loadFileWithHeader(path.c_str(), header, c.maxHeader, &log), c.ok) << c.what;
        EXPECT_EQ(only.loadFileHeaderOnly(path.c_str(), c.maxHeader, nullptr), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(bytesOf(header), c.header) << c.what;
            EXPECT_EQ(bytesOf(data), c.data) << c.what;
            EXPECT_EQ(bytesOf(only), c.header) << c.what;
        } else {
            EXPECT_NE(textLogOf(log).find(c.logText), std::string::npos)
                << c.what << ": " << textLogOf(log);
        }
    }
}

TEST_F(BufferFilesTest, TextLoadsHandleByteOrderMarks)
{
    struct Case {
        std::string content;
        std::string before;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "A",
         "", "A"},
        {"\xEF\xBB\xBF", "", "\xEF\xBB\xBF"},
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         "", "A"},
        {std::string("\xFE\xFF\0\xE9", 4), "", "\xC3\xA9"},
        {"plain\ntext", "", "plain\ntext"},
        {std::string("in\0ner", 6), "", std::string("in\0ner", 6)},
        // Text already in the buffer stays as it is; only the file's own start is examined.
        {"\xEF\xBB\xBF"
         "B",
         "\xFF\xFE",
         "\xFF\xFE"
         "B"},
        {"", "kept", "kept"},
    };
    std::string path = file("text.txt");
    for (const Case& c : cases) {
        writeFileBytes(path, c.content);
        StringBuffer sb(c.before.c_str());
        Logger log;
        EXPECT_TRUE(sb.loadFromFile(xstr(path), &log)) << textLogOf(log);
        EXPECT_EQ(bytesOf(sb), c.expected);
    }
}

TEST_F(BufferFilesTest, TextLoadOfMissingFileKeepsTheText)
{
    StringBuffer sb("before");
    Logger log;
    EXPECT_FALSE(sb.loadFromFile(xstr(file("none.txt")), &log));
    EXPECT_STREQ(sb.getString(), "before");
    EXPECT_NE(textLogOf(log).find("Failed to open file"), std::string::npos) << textLogOf(log);
    EXPECT_FALSE(sb.loadFromFile(xstr(file("none.txt")), nullptr));
}

TEST(PathFromFileUrl, OnlyFileUrlsAreRewritten)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"FILE:///c|/temp/x.txt", "c:/temp/x.txt"},
        {"file:///C:/dir/a.txt", "C:/dir/a.txt"},
        {"file:///tmp/a|b.txt", "/tmp/a|b.txt"},
        {"File:///home/u/x", "/home/u/x"},
        {"/tmp/pipe|name", "/tmp/pipe|name"},
        {"c|/temp/x.txt", "c|/temp/x.txt"},
        {"relative/file:///x", "relative/file:///x"},
        // Only a URL with an empty host names a local path; a host or a relative rest does not.
        {"file://server/share/x.txt", "file://server/share/x.txt"},
        {"file://x.txt", "file://x.txt"},
        {"file:/", "file:/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        StringBuffer out("stale");
        StringBuffer::pathFromFileUrl(c.in, out);
        EXPECT_STREQ(out.getString(), c.out) << c.in;
    }
}

TEST_F(BufferFilesTest, CreateFromFile)
{
    std::string path = file("gr\xC3\xBC\xC3\x9F|e.txt");
    writeFileBytes(path, "\xEF\xBB\xBFhello");
    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {path, true},
        {"file://" + path, true},
        {"FILE://" + path, true},
        {file("missing.txt"), false},
        {"file://" + file("missing.txt"), false},
    };
    for (const Case& c : cases) {
        Logger log;
        std::unique_ptr<StringBuffer> sb(StringBuffer::createFromFileX(xstr(c.name), &log));
        ASSERT_EQ(sb != nullptr, c.found) << c.name << ": " << textLogOf(log);
        if (sb) {
            EXPECT_STREQ(sb->getString(), "hello");
            EXPECT_GE(sb->getCapacity(), 208);
        }
        // The form with the log by reference.
        Logger byRef;
        std::unique_ptr<StringBuffer> again(StringBuffer::createFromFileX(xstr(c.name), byRef));
        EXPECT_EQ(again != nullptr, c.found) << c.name;
        if (!c.found) {
            EXPECT_NE(textLogOf(byRef).find("Failed to open file"), std::string::npos);
        }
    }
    // Names far longer than any fixed working copy are taken whole.
    std::string longName = m_tmp.path();
    for (int i = 0; i < 5; ++i) {
        longName += "/" + std::string(200, char('a' + i));
        fs::create_directory(longName);
    }
    longName += "/long.txt";
    ASSERT_GT(longName.size(), 1000u);
    writeFileBytes(longName, "deep");
    std::unique_ptr<StringBuffer> deep(StringBuffer::createFromFileX(xstr(longName), nullptr));
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(deep->getString(), "deep");
    std::unique_ptr<StringBuffer> plain(StringBuffer::createFromFile(path.c_str(), nullptr));
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->getString(), "hello");
}

TEST_F(BufferFilesTest, ParseEngineOverAFile)
{
    std::string path = file("parse.txt");
    writeFileBytes(path, "key=value");
    Logger log;
    bool ok = false;
    ParseEngine pe(path.c_str(), &ok, log);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(pe.current(), "key=value");
    EXPECT_EQ(pe.getPosition(), 0);

    ParseEngine missing(file("none").c_str(), &ok, log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(missing.atEnd());
}

TEST_F(BufferFilesTest, XStringFilesInACharset)
{
    struct Case {
        const char* charset;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"utf-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"windows-1252",
         "\xE2\x82\xAC"
         "5",
         "\x80"
         "5"},
        {"ansi", "caf\xC3\xA9", "caf\xE9"},
        {"no-such-charset", "caf\xC3\xA9", "caf\xE9"},
        {"utf-16le", "Ab", std::string("A\0b\0", 4)},
        {"utf-16be", "Ab", std::string("\0A\0b", 4)},
    };
    std::string path = file("x.txt");
    for (const Case& c : cases) {
        XString text = xstr(c.text);
        XString charset = xstr(c.charset);
        ASSERT_TRUE(text.writeToFile(xstr(path), charset)) << c.charset;
        EXPECT_EQ(readFileBytes(path), c.bytes) << c.charset;
        XString back = xstr("stale");
        ASSERT_TRUE(back.readFile(xstr(path), charset)) << c.charset;
        EXPECT_EQ(std::string(back.getUtf8()), c.text) << c.charset;
    }
    XString gone = xstr("stale");
    EXPECT_FALSE(gone.readFile(xstr(file("missing")), xstr("utf-8")));
    EXPECT_TRUE(gone.isEmpty());
    // The text ends at the first NUL of the file's contents.
    writeFileBytes(path, std::string("ab\0cd", 5));
    ASSERT_TRUE(gone.readFile(xstr(path), xstr("utf-8")));
    EXPECT_STREQ(gone.getUtf8(), "ab");
}

} // namespace
