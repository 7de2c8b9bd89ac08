// The Charset object: its settings, conversions that keep their output when characters were
// substituted, file conversion whole and in pieces (the same bytes either way, write failures
// reported), checking data against a charset, names, and the views of the last input and output.
#include <varnock/text/ClsCharset.h>

#include "support/BufferText.h"
#include "support/FileSizeLimit.h"
#include "support/LogText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/XString.h>
#include <varnock/text/EncodingConvert.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string lastError(ClsCharset& cs)
{
    return textLogOf(*cs.getLog());
}

std::string convertData(ClsCharset& cs, const std::string& in, bool* ok = nullptr)
{
    DataBuffer out;
    const bool result = cs.ConvertData(bufferOf(in), out);
    if (ok) *ok = result;
    return bytesOf(out);
}

std::string get(void (ClsCharset::*getter)(XString&), ClsCharset& cs)
{
    XString out;
    (cs.*getter)(out);
    return out.getUtf8();
}

std::string engineConvert(int from, int to, const std::string& in)
{
    DataBuffer out;
    EncodingConvert().convert(from, to, reinterpret_cast<const u8*>(in.data()), u32(in.size()),
                              out);
    return bytesOf(out);
}

} // namespace

TEST(ClsCharset, SettingsAndNames)
{
    ClsCharset cs;
    EXPECT_EQ(convertData(cs, "abc"), "abc");
    EXPECT_EQ(get(&ClsCharset::get_FromCharsetX, cs), "utf-8");
    XString latin1 = xstr("Latin1"), nonsense = xstr("nonsense");
    EXPECT_TRUE(cs.put_ToCharsetX(latin1));
    EXPECT_FALSE(cs.put_ToCharsetX(nonsense));
    EXPECT_EQ(get(&ClsCharset::get_ToCharsetX, cs), "Latin1");
    EXPECT_EQ(convertData(cs, "caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(get(&ClsCharset::get_AltToCharsetX, cs), "");
    EXPECT_TRUE(cs.put_AltToCharsetX(latin1));
    EXPECT_EQ(get(&ClsCharset::get_AltToCharsetX, cs), "iso-8859-1");
    cs.put_ErrorAction(42);
    EXPECT_EQ(cs.get_ErrorAction(), 42);
    EXPECT_EQ(get(&ClsCharset::get_VersionX, cs), "1.0.0");

    XString spaced = xstr(" ISO-8859-2 "), unknown = xstr("bogus");
    EXPECT_EQ(cs.CharsetToCodePageX(spaced), 28592);
    EXPECT_EQ(cs.CharsetToCodePageX(unknown), 0);
    XString name;
    EXPECT_TRUE(cs.CodePageToCharsetX(28592, name));
    EXPECT_EQ(std::string(name.getUtf8()), "iso-8859-2");
    EXPECT_FALSE(cs.CodePageToCharsetX(1, name));
    EXPECT_TRUE(name.isEmpty());
}

TEST(ClsCharset, AsciiBasedSourcesSqueezeUtf16Input)
{
    struct Case {
        const char* from;
        std::string in, out;
    } cases[] = {
        {"utf-8", std::string("A\0B\0", 4), "AB"},
        {"UTF-8", std::string("A\0B\0", 4), std::string("A\0B\0", 4)},
        {"windows-1252", std::string("\xE9\0", 2), "\xC3\xA9"},
        {"shift_jis", std::string("A\0", 2), std::string("A\0", 2)},
    };
    for (const Case& c : cases) {
        ClsCharset cs;
        XString from = xstr(c.from);
        ASSERT_TRUE(cs.put_FromCharsetX(from));
        EXPECT_EQ(convertData(cs, c.in), c.out) << c.from;
    }
}

TEST(ClsCharset, SubstitutedCharactersKeepTheOutput)
{
    // é and € to Latin-1: the euro has no code there.
    struct Case {
        int action;
        std::string expected;
    } cases[] = {
        {0, "\xE9"},
        {1, "\xE9?"},
        // The reference names the character's bytes in the source: UTF-8 here.
        {2, "\xE9&#xE282AC;"},
        {7, std::string("\xE9\xE2\x82\xAC")},
    };
    for (const Case& c : cases) {
        ClsCharset cs;
        XString to = xstr("iso-8859-1"), text = xstr("\xC3\xA9\xE2\x82\xAC");
        cs.put_ToCharsetX(to);
        cs.put_ErrorAction(c.action);
        cs.put_DefaultBytes(bufferOf("?"));
        bool ok = false;
        EXPECT_EQ(convertData(cs, "\xC3\xA9\xE2\x82\xAC", &ok), c.expected) << c.action;
        EXPECT_TRUE(ok) << c.action;
        const std::string log = lastError(cs);
        EXPECT_NE(log.find("Non-convertable characters may have been dropped or substituted"),
                  std::string::npos);
        EXPECT_NE(log.find("iso-8859-1"), std::string::npos) << log;

        DataBuffer fromUnicode;
        EXPECT_TRUE(cs.ConvertFromUnicode(text, fromUnicode)) << c.action;
        if (c.action < 2) {
            EXPECT_EQ(bytesOf(fromUnicode), c.expected) << c.action;
        }
        EXPECT_NE(lastError(cs).find("Non-convertable"), std::string::npos);
    }
    // A charset the engine has no table for converts nothing and says why, with the lines of
    // every failed conversion; a file in it is not written.
    ClsCharset cs;
    XString noTable = xstr("cp930");
    ASSERT_TRUE(cs.put_ToCharsetX(noTable));
    bool ok = true;
    EXPECT_EQ(convertData(cs, "abc", &ok), "");
    EXPECT_FALSE(ok);
    for (const char* line : {"Unsupported code page", "cp930",
                             "Non-convertable characters may have been dropped or substituted"})
        EXPECT_NE(lastError(cs).find(line), std::string::npos) << line;
    TempDir dir;
    writeFileBytes(dir.file("in"), "abc");
    XString in = xstr(dir.file("in")), out = xstr(dir.file("out"));
    EXPECT_FALSE(cs.ConvertFileX(in, out));
    EXPECT_NE(lastError(cs).find("Non-convertable characters"), std::string::npos);
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0);
}

TEST(ClsCharset, ConvertToUnicodeStopsAtTheFirstNul)
{
    ClsCharset cs;
    XString out;
    EXPECT_TRUE(cs.ConvertToUnicodeX(bufferOf(std::string("ab\0cd", 5)), out));
    EXPECT_EQ(std::string(out.getUtf8()), "ab");
    XString from = xstr("shift_jis");
    cs.put_FromCharsetX(from);
    EXPECT_TRUE(cs.ConvertToUnicodeX(bufferOf("\x93\xFA\x96\x7B"), out));
    EXPECT_EQ(std::string(out.getUtf8()), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST(ClsCharset, ConvertFileWritesTheTargetsMark)
{
    TempDir dir;
    writeFileBytes(dir.file("in.txt"), "caf\xC3\xA9");
    struct Case {
        const char* to;
        std::string expected;
    } cases[] = {
        {"unicode", std::string("\xFF\xFE"
                                "c\0a\0f\0\xE9\0",
                                10)},
        {"utf-8", "\xEF\xBB\xBF"
                  "caf\xC3\xA9"},
        {"windows-1252", "caf\xE9"},
        {"utf-32be", std::string("\0\0\xFE\xFF\0\0\0c\0\0\0a\0\0\0f\0\0\0\xE9", 20)},
    };
    for (const Case& c : cases) {
        ClsCharset cs;
        XString to = xstr(c.to), in = xstr(dir.file("in.txt")), out = xstr(dir.file("out.txt"));
        cs.put_ToCharsetX(to);
        EXPECT_TRUE(cs.ConvertFileX(in, out)) << c.to << lastError(cs);
        EXPECT_EQ(readFileBytes(dir.file("out.txt")), c.expected) << c.to;
    }
    ClsCharset cs;
    XString missing = xstr(dir.file("missing")), out = xstr(dir.file("out.txt"));
    EXPECT_FALSE(cs.ConvertFileX(missing, out));
    EXPECT_NE(lastError(cs).find("Failed to get file size."), std::string::npos);
}

TEST(ClsCharset, LargeFilesConvertInPiecesLikeTheWhole)
{
    // Characters of 2, 3 and 4 bytes, so that the 128,000-byte pieces end inside characters.
    std::string text;
    while (text.size() < ClsCharset::kStreamingThreshold)
        text += "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 line\r\n";
    text.resize(ClsCharset::kStreamingThreshold);
    TempDir dir;
    struct Case {
        const char* from;
        const char* to;
        int fromCp, toCp;
        std::string mark;
    } cases[] = {
        {"utf-8", "utf-16", 65001, 1200, "\xFF\xFE"},
        {"utf-8", "utf-7", 65001, 65000, ""},
    };
    for (const Case& c : cases) {
        // The whole file, one byte short of being streamed, and the streamed one.
        for (size_t size : {text.size() - 1, text.size()}) {
            const std::string input = text.substr(0, size);
            writeFileBytes(dir.file("in"), input);
            ClsCharset cs;
            XString from = xstr(c.from), to = xstr(c.to), in = xstr(dir.file("in")),
                    out = xstr(dir.file("out"));
            cs.put_FromCharsetX(from);
            cs.put_ToCharsetX(to);
            ASSERT_TRUE(cs.ConvertFileX(in, out)) << lastError(cs);
            EXPECT_EQ(lastError(cs).find("Streaming file...") != std::string::npos,
                      size >= ClsCharset::kStreamingThreshold);
            const std::string written = readFileBytes(dir.file("out"));
            std::string expected = c.mark + engineConvert(c.fromCp, c.toCp, input);
            if (c.toCp == 65000) {
                // Each piece closes its base64 run: the same text.
                EXPECT_EQ(engineConvert(65000, 65001, written), input) << size;
            } else {
                EXPECT_TRUE(written == expected) << c.to << " " << size;
            }
        }
    }
}

TEST(ClsCharset, ConvertFileFailsWhenTheWriteFails)
{
    // /dev/full takes no data: both the whole and the streamed path must say so.
    TempDir dir;
    for (size_t size : {size_t(1000), size_t(ClsCharset::kStreamingThreshold)}) {
        writeFileBytes(dir.file("in"), std::string(size, 'a'));
        // With a byte-order mark first, and without one.
        for (const char* target : {"utf-8", "windows-1252"}) {
            ClsCharset cs;
            XString in = xstr(dir.file("in")), full = xstr("/dev/full"), to = xstr(target);
            cs.put_ToCharsetX(to);
            EXPECT_FALSE(cs.ConvertFileX(in, full)) << size << " " << target;
            EXPECT_NE(lastError(cs).find("Failed to write output file"), std::string::npos)
                << lastError(cs);
        }
    }
}

// A write that fails (here: past the process's file-size limit) leaves what the output's name
// held, on the whole and on the streamed path, and no file of its own; /dev/full stays a device.
TEST(ClsCharset, AFailedConvertFileLeavesWhatTheOutputNameHeld)
{
    TempDir dir;
    const std::string out = dir.file("out");
    for (size_t size : {size_t(40000), size_t(ClsCharset::kStreamingThreshold)}) {
        SCOPED_TRACE(size);
        writeFileBytes(dir.file("in"), std::string(size, 'a'));
        writeFileBytes(out, "old content");
        ClsCharset cs;
        XString in = xstr(dir.file("in")), outPath = xstr(out), to = xstr("utf-16");
        cs.put_ToCharsetX(to);
        bool converted = false;
        {
            FileSizeLimit limit(20000);
            ASSERT_TRUE(limit.held());
            converted = cs.ConvertFileX(in, outPath);
        }
        EXPECT_FALSE(converted);
        EXPECT_EQ(readFileBytes(out), "old content");
        std::string listing;
        runCommand("ls -A " + dir.path(), &listing);
        EXPECT_EQ(listing, "in\nout\n");
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ClsCharset, VerifyRejectsMalformedUnicodeForms)
{
    struct Case {
        const char* charset;
        std::string data;
        bool ok;
    } cases[] = {
        {"utf-8", "caf\xC3\xA9", true},
        {"utf-8", "caf\xC3", false},
        {"utf-8", "\xED\xA0\x80", false},
        {"utf-8", "\xC0\xAF", false},
        {"utf-16", std::string("a\0\x3D\xD8\x00\xDE", 6), true},
        {"utf-16", std::string("a\0\x3D\xD8", 4), false},
        {"utf-16", std::string("a\0b", 3), false},
        {"utf-16",
         std::string("\x00\xDE"
                     "a\0",
                     4),
         false},
        {"utf-16be", std::string("\xD8\x3D\xDE\x00", 4), true},
        {"utf-16be", std::string("\xDE\x00", 2), false},
        {"utf-7", "Hi+AOk-", true},
        {"utf-7", "++", false},
        {"utf-7", "caf\xE9", false},
        {"utf-32", std::string("\x00\xF6\x01\x00", 4), true},
        {"utf-32", std::string("\x00\x00\x11\x00", 4), false},
        {"utf-32", std::string("\x00\xD8\x00\x00", 4), false},
        {"utf-32", std::string("a\0\0", 3), false},
        {"utf-32be", std::string("\x00\x01\xF6\x00", 4), true},
        {"utf-32be", std::string("\x00\x00\xDF\xFF", 4), false},
        {"shift_jis", "\x93\xFA", true},
        {"shift_jis", "\x85\x40", false},
    };
    for (const Case& c : cases) {
        ClsCharset cs;
        XString charset = xstr(c.charset);
        EXPECT_EQ(cs.VerifyDataX(charset, bufferOf(c.data)), c.ok)
            << c.charset << " " << lastError(cs);
        if (!c.ok) {
            EXPECT_NE(lastError(cs).find("Data does not conform to charset"), std::string::npos);
        }
    }
    ClsCharset cs;
    XString bogus = xstr("bogus");
    EXPECT_FALSE(cs.VerifyDataX(bogus, bufferOf("x")));
    EXPECT_NE(lastError(cs).find("Invalid charset name"), std::string::npos);
    EXPECT_NE(lastError(cs).find("bogus"), std::string::npos);

    TempDir dir;
    writeFileBytes(dir.file("f"), "caf\xC3");
    XString utf8 = xstr("utf-8"), path = xstr(dir.file("f"));
    EXPECT_FALSE(cs.VerifyFileX(utf8, path));
    writeFileBytes(dir.file("f"), "caf\xC3\xA9");
    EXPECT_TRUE(cs.VerifyFileX(utf8, path));
}

TEST(ClsCharset, LastInputAndOutputViews)
{
    ClsCharset cs;
    cs.put_SaveLast(true);
    std::string input;
    for (int i = 0; i < 18; ++i)
        input.push_back(char(0x41 + i));
    convertData(cs, input);
    EXPECT_EQ(get(&ClsCharset::get_LastInputAsHexX, cs),
              "4142 4344 4546 4748 494A 4B4C 4D4E 4F50 \n5152 ");
    EXPECT_EQ(get(&ClsCharset::get_LastOutputAsQPX, cs), input);
    // A long input has no soft line breaks in its view.
    const std::string longInput = std::string(200, 'x') + "\xC3\xA9";
    convertData(cs, longInput);
    EXPECT_EQ(get(&ClsCharset::get_LastInputAsQPX, cs), std::string(200, 'x') + "=C3=A9");
    cs.put_SaveLast(false);
    convertData(cs, "new");
    EXPECT_EQ(get(&ClsCharset::get_LastInputAsQPX, cs), "");
}

TEST(ClsCharset, ErrorStringInACharset)
{
    struct Case {
        const char* charset;
        std::string bytes;
    } cases[] = {{"us-ascii", "?"}, {"no-such-charset", std::string("?\0", 2)}};
    for (const Case& c : cases) {
        ClsCharset cs;
        XString text = xstr("?"), charset = xstr(c.charset), to = xstr("iso-8859-1");
        cs.put_DefaultStringX(text, charset);
        cs.put_ToCharsetX(to);
        cs.put_ErrorAction(1);
        EXPECT_EQ(convertData(cs, "a\xE2\x82\xAC"), "a" + c.bytes) << c.charset;
    }
}

TEST(ClsCharset, FilesOfBytes)
{
    TempDir dir;
    ClsCharset cs;
    XString path = xstr(dir.file("bytes")), missing = xstr(dir.file("no/such"));
    EXPECT_TRUE(cs.WriteFileX(path, bufferOf(std::string("\0\xFF", 2))));
    DataBuffer back;
    EXPECT_TRUE(cs.ReadFileX(path, back));
    EXPECT_EQ(bytesOf(back), std::string("\0\xFF", 2));
    EXPECT_FALSE(cs.ReadFileX(missing, back));
    EXPECT_NE(lastError(cs).find("Failed to read file"), std::string::npos);
    EXPECT_FALSE(cs.WriteFileX(missing, back));
}
