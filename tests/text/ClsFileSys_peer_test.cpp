#include <varnock/text/ClsFileSys.h>
#include <varnock/foundation/XString.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::requirePeer;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;
using varnock_test::xstr;

namespace {

// Text files in a charset, made and checked by python3's codecs.
TEST(ClsFileSysPeerTest, TextFilesAgreeWithPython)
{
    ASSERT_TRUE(requirePeer("python3"));
    struct Case {
        const char* charset; // our name
        const char* codec;   // python's name
        const char* text;    // UTF-8
    };
    const Case cases[] = {
        {"windows-1252", "cp1252", "Caf\xc3\xa9 \xe2\x82\xac 10 \xe2\x80\x93 \xc5\x93uvre"},
        {"iso-8859-7", "iso8859_7", "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"},
        {"koi8-r", "koi8_r", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
        {"shift_jis", "shift_jis", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x81\x8b\xe3\x81\xaa"},
        {"gbk", "gbk", "\xe4\xb8\xad\xe6\x96\x87"},
        {"euc-kr", "euc_kr", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"},
        {"utf-16be", "utf_16_be", "\xf0\x9f\x98\x80 a"},
        {"utf-8", "utf_8", "line\r\nnext \xe2\x82\xac"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string sample = dir.file("sample.txt");
        std::string made = dir.file("made.txt");
        std::string ours = dir.file("ours.txt");
        writeFileBytes(sample, c.text);
        std::string py =
            "python3 -c \"import sys; t=open(sys.argv[1],'rb').read().decode('utf-8'); "
            "open(sys.argv[2],'wb').write(t.encode(sys.argv[3]))\" '" +
            sample + "' '" + made + "' " + c.codec;
        ASSERT_EQ(runCommand(py), 0) << c.codec;

        ClsFileSys fs;
        XString name = xstr(made), charset = xstr(c.charset), text;
        ASSERT_TRUE(fs.ReadTextFile(name, charset, text)) << c.charset;
        EXPECT_EQ(std::string(text.getUtf8()), c.text) << c.charset;

        XString oursName = xstr(ours), sampleText = xstr(c.text);
        ASSERT_TRUE(fs.WriteTextFile(oursName, sampleText, charset)) << c.charset;
        EXPECT_EQ(readFileBytes(ours), readFileBytes(made)) << c.charset;
    }
}

} // namespace
