// Common mistakes with the Zip object each leave one log line that says what happened: unzipping
// when no archive was opened, writing when no file was named (the archive lands in the current
// directory, and the log says where), and a wrong password, which fails every entry alike and is
// logged in full once, then in one line per further entry.

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveHolder.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(ClsZip2Mistakes, UnzipWithoutAnArchiveSaysSo)
{
    TempDir dir;
    ZipArchiveHolder z;
    XString target = xstr(dir.file("out"));
    EXPECT_EQ(z->Unzip(target, nullptr), 0);
    EXPECT_NE(z.log().find("holds no entries"), std::string::npos) << z.log();
}

TEST(ClsZip2Mistakes, WriteZipWithoutNewZipSaysWhereTheArchiveWent)
{
    TempDir dir;
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    bool written = false;
    std::string log;
    {
        ZipArchiveHolder z;
        z.addData("a.txt", "hello");
        written = z->WriteZip(nullptr);
        log = z.log();
    }
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(written) << log;
    EXPECT_NE(log.find("No NewZip or OpenZip named the archive"), std::string::npos) << log;
    EXPECT_NE(log.find("writtenTo: " + dir.file("unnamed.zip")), std::string::npos) << log;
    EXPECT_EQ(access(dir.file("unnamed.zip").c_str(), F_OK), 0);
}

TEST(ClsZip2Mistakes, AWrongPasswordIsLoggedInFullOnceThenOneLineAnEntry)
{
    DataBuffer bytes;
    {
        ZipArchiveHolder z;
        z->put_Encryption(4);
        XString password = xstr("right");
        z->SetPassword(password);
        for (int i = 0; i < 6; ++i)
            z.addData("f" + std::to_string(i) + ".txt", std::string(200, char('a' + i)));
        ASSERT_TRUE(z->WriteToMemory(bytes)) << z.log();
    }
    TempDir dir;
    ZipArchiveHolder z;
    ASSERT_TRUE(z->OpenFromMemory(bytes)) << z.log();
    XString wrong = xstr("wrong"), target = xstr(dir.path());
    z->SetPassword(wrong);
    EXPECT_LT(z->Unzip(target, nullptr), 6);
    const std::string log = z.log();
    EXPECT_EQ(countOf(log, "Also not extracted: "), 5u) << log;
    for (int i = 1; i < 6; ++i)
        EXPECT_NE(log.find("Also not extracted: f" + std::to_string(i) + ".txt ("),
                  std::string::npos)
            << log;
    EXPECT_EQ(log.find("Also not extracted: f0.txt"), std::string::npos) << log;
    // Before, every entry logged its whole failure (six lines or more each).
    EXPECT_LT(countOf(log, "\n"), 40u) << log;
}

} // namespace
