#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::writeFileBytes;

namespace {

XString utf8(const std::string& s)
{
    XString x;
    x.setFromUtf8(s.c_str());
    return x;
}

// Runs a python3 snippet with the argument vector given; returns its exit status.
int python(const varnock_test::TempDir& tmp, const std::string& code,
           const std::vector<std::string>& args)
{
    std::string script = tmp.file("peer.py");
    writeFileBytes(script, "import sys, codecs\n" + code);
    std::string cmd = "python3 '" + script + "'";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    std::string out;
    int rc = varnock_test::runCommand(cmd, &out);
    EXPECT_EQ(rc, 0) << out;
    return rc;
}

// Texts outside ASCII: Latin-1 letters, the euro sign, Greek, CJK and a character beyond the BMP.
const char* const kSample = "Gr\xC3\xBC\xC3\x9F"
                            "e \xE2\x82\xAC \xCE\xB1\xCE\xB2 \xE6\x97\xA5\xE6\x9C\xAC "
                            "\xF0\x9F\x98\x80 end\r\nline two";

// Files written by python in an encoding, with or without a byte-order mark: the text load must
// give what python's codecs decode, as UTF-8, the mark taken off. A file without a mark is taken
// as it is.
TEST(BufferFilesPeer, TextLoadDecodesByteOrderMarkedFilesLikePython)
{
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    varnock_test::TempDir tmp;
    struct Case {
        const char* encoding; // python codec that writes the file
        const char* mark;     // mark python writes in front, "" for none
        const char* decodeAs; // python's decoder of the file, or "raw" for the bytes as they are
    } cases[] = {
        {"utf-16-le", "\\xff\\xfe", "utf-16"},
        {"utf-16-be", "\\xfe\\xff", "utf-16"},
        {"utf-16-le", "", "raw"},
        {"utf-8", "\\xef\\xbb\\xbf", "utf-8-sig"},
        {"utf-8", "", "utf-8"},
    };
    std::string sampleFile = tmp.file("sample.txt");
    writeFileBytes(sampleFile, kSample);
    for (const Case& c : cases) {
        std::string input = tmp.file("input.bin");
        std::string expected = tmp.file("expected.bin");
        ASSERT_EQ(python(tmp,
                         "t = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                         "raw = b'" +
                             std::string(c.mark) +
                             "' + t.encode(sys.argv[2])\n"
                             "open(sys.argv[3], 'wb').write(raw)\n"
                             "raw = raw if sys.argv[5] == 'raw' else "
                             "raw.decode(sys.argv[5]).encode('utf-8')\n"
                             "open(sys.argv[4], 'wb').write(raw)\n",
                         {sampleFile, c.encoding, input, expected, c.decodeAs}),
                  0);
        StringBuffer sb;
        ASSERT_TRUE(sb.loadFromFile(utf8(input), nullptr)) << c.encoding;
        EXPECT_EQ(std::string(sb.getString(), sb.getSize()), readFileBytes(expected))
            << c.encoding << " mark=" << c.mark;
    }
}

// XString files in a named charset against python's encoders and decoders of the same charset.
TEST(BufferFilesPeer, CharsetFilesAgreeWithPythonCodecs)
{
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    varnock_test::TempDir tmp;
    struct Case {
        const char* charset; // our name
        const char* codec;   // python's
        std::string text;
    } cases[] = {
        {"utf-8", "utf-8", kSample},
        {"utf-16le", "utf-16-le", kSample},
        {"utf-16be", "utf-16-be", kSample},
        {"windows-1252", "cp1252", "caf\xC3\xA9 \xE2\x82\xAC 5\r\n\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"ansi", "cp1252", "na\xC3\xAFve \xC5\x93uvre"},
        {"iso-8859-7", "iso8859-7", "\xCE\xB1\xCE\xB2\xCE\xB3 abc"},
        {"shift_jis", "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text"},
        {"koi8-r", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    };
    for (const Case& c : cases) {
        std::string source = tmp.file("text.utf8");
        std::string ours = tmp.file("ours.bin");
        std::string theirs = tmp.file("theirs.bin");
        writeFileBytes(source, c.text);
        XString text = utf8(c.text);
        ASSERT_TRUE(text.writeToFile(utf8(ours), utf8(c.charset))) << c.charset;
        ASSERT_EQ(python(tmp,
                         "t = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                         "open(sys.argv[2], 'wb').write(t.encode(sys.argv[3]))\n",
                         {source, theirs, c.codec}),
                  0);
        EXPECT_EQ(readFileBytes(ours), readFileBytes(theirs)) << c.charset;

        XString back;
        ASSERT_TRUE(back.readFile(utf8(theirs), utf8(c.charset))) << c.charset;
        EXPECT_EQ(std::string(back.getUtf8()), c.text) << c.charset;
    }
}

} // namespace
