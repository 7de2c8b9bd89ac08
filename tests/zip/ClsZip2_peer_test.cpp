// The archive object against independent tools: archives that Info-ZIP's zip and 7-Zip make
// (stored, deflated, traditional encryption, WinZip AES, comments, directories) open with their
// names, contents, comment and encryption test; archives the writer makes (from files, data and
// members of an opened archive, under traditional encryption and WinZip AES) pass zipinfo,
// unzip -t, 7zz t and Python's testzip and extract to the same bytes; and the DOS times written
// and read agree with what zipinfo prints under the pinned time zone.

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveHolder.h"
#include "support/ZipPeerCheck.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/FileTime.h>
#include <varnock/zip/ClsZipEntry2.h>

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <utime.h>

using namespace varnock;
using namespace varnock_test;

namespace {

const char* kPassword = "peer pass";
const std::string kUnicodeName = "Gr\xC3\xBC\xC3\x9F"
                                 "e/\xE6\x97\xA5.txt";

std::string textOf(int lines)
{
    std::string t;
    for (int i = 0; i < lines; ++i)
        t += "line " + std::to_string(i) + " of peer text\n";
    return t;
}

std::string contentOf(ClsZipEntry2* e)
{
    DataBuffer out;
    if (e == nullptr || !e->inflate(out)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

class ClsZip2Peer : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* peer : {"zip", "unzip", "zipinfo", "7zz", "python3"})
            ASSERT_TRUE(requirePeer(peer));
        ASSERT_EQ(mkdir(m_dir.file("src").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(m_dir.file("src/sub").c_str(), 0755), 0);
        writeFileBytes(m_dir.file("src/a.txt"), textOf(400));
        writeFileBytes(m_dir.file("src/sub/b.bin"), std::string(3000, '\x07'));
        writeFileBytes(m_dir.file("src/empty"), "");
    }
    std::string run(const std::string& cmd)
    {
        std::string out;
        EXPECT_EQ(runCommand("cd '" + m_dir.path() + "' && " + cmd + " 2>&1", &out), 0)
            << cmd << "\n"
            << out;
        return out;
    }
    TempDir m_dir;
};

} // namespace

TEST_F(ClsZip2Peer, OpensWhatThePeersMake)
{
    struct Case {
        const char* what;
        std::string command;
        bool encrypted;
        bool needsPassword;
    };
    const Case cases[] = {
        {"zip -r", "echo 'zip comment' | zip -q -r -z x.zip src", false, false},
        {"zip -0", "zip -q -0 -r x.zip src", false, false},
        {"zip -e", std::string("zip -q -r -P '") + kPassword + "' x.zip src", true, true},
        {"7zz AES-256", std::string("7zz a -bd -tzip -mem=AES256 -p'") + kPassword + "' x.zip src",
         true, false},
    };
    for (const Case& c : cases) {
        unlink(m_dir.file("x.zip").c_str());
        run(c.command);
        const std::string path = m_dir.file("x.zip");
        ZipArchiveHolder z;
        XString p = xstr(path);
        EXPECT_EQ(z->IsPasswordProtected(p), c.encrypted) << c.what << z.log();
        if (c.needsPassword) {
            ZipArchiveHolder without;
            // The reference entry of a traditional archive may be a directory, which holds no
            // header to check; then the open succeeds and decoding needs the password.
            if (!without->OpenZip(p)) {
                EXPECT_NE(without.log().find("Password is incorrect. (1A)"), std::string::npos);
                EXPECT_EQ(without->get_NumEntries(), 0);
            }
        }
        XString pw = xstr(kPassword);
        z->SetPassword(pw);
        ASSERT_TRUE(z->OpenZip(p)) << c.what << "\n" << z.log();
        XString name = xstr("src/a.txt");
        EXPECT_EQ(contentOf(z->GetEntryByName(name)), textOf(400)) << c.what << z.log();
        XString bin = xstr("src\\sub\\b.bin");
        EXPECT_EQ(contentOf(z->GetEntryByName(bin)), std::string(3000, '\x07')) << c.what;
        XString empty = xstr("src/empty");
        EXPECT_EQ(contentOf(z->GetEntryByName(empty)), "") << c.what;
        EXPECT_EQ(z->get_FileCount(), 3) << c.what;
        EXPECT_GE(z->get_NumEntries(), 3) << c.what;
        if (c.encrypted) {
            EXPECT_TRUE(z->get_PasswordProtect() || z->get_Encryption() == 4) << c.what;
        }
    }
}

TEST_F(ClsZip2Peer, WrittenArchivesPassEveryPeer)
{
    run("zip -q -r peer.zip src");
    struct Case {
        const char* what;
        bool passwordProtect;
        int encryption;
        int level;
    };
    const Case cases[] = {{"deflated", false, 0, 6},
                          {"stored", false, 0, 0},
                          {"level 9", false, 0, 9},
                          {"traditional", true, 0, 6},
                          {"WinZip AES", false, 4, 6}};
    for (const Case& c : cases) {
        ZipArchiveHolder z;
        XString tmp = xstr(m_dir.path());
        z->put_TempDir(tmp);
        XString path = xstr(m_dir.file("peer.zip"));
        ASSERT_TRUE(z->OpenZip(path)) << z.log();
        z.addFile("added/a.txt", m_dir.file("src/a.txt"));
        z.addData(kUnicodeName, "unicode named");
        ClsZipEntry2* d = z.addData("added/dir/", "");
        d->setDirectory(true);
        z->SetCompressionLevel(c.level);
        z->put_PasswordProtect(c.passwordProtect);
        z->put_Encryption(c.encryption);
        z->put_EncryptKeyLength(256);
        XString pw = xstr(kPassword);
        z->SetPassword(pw);
        XString out = xstr(m_dir.file("out.zip"));
        XString comment = xstr("archive comment");
        z->put_Comment(comment);
        z->put_FileName(out);
        ASSERT_TRUE(z->WriteZip(nullptr)) << c.what << "\n" << z.log();
        PeerArchive a;
        a.path = m_dir.file("out.zip");
        if (c.passwordProtect || c.encryption) a.password = kPassword;
        a.aes = c.encryption == 4;
        EXPECT_EQ(checkWithPeers(a), "") << c.what;
        std::map<std::string, std::string> got = peerContents(a);
        EXPECT_EQ(got["src/a.txt"], textOf(400)) << c.what;
        EXPECT_EQ(got["added/a.txt"], textOf(400)) << c.what;
        EXPECT_EQ(got["src/sub/b.bin"], std::string(3000, '\x07')) << c.what;
        EXPECT_EQ(got[kUnicodeName], "unicode named") << c.what;
        EXPECT_EQ(got.count("src/empty"), 1u) << c.what;
        std::string listing;
        runCommand("unzip -z '" + a.path + "'", &listing);
        EXPECT_NE(listing.find("archive comment"), std::string::npos) << listing;
    }
}

TEST_F(ClsZip2Peer, TimesAgreeWithZipinfo)
{
    // 2024-07-15 13:37:42 local time (Europe/Berlin in the test environment, summer time).
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 6;
    t.tm_mday = 15;
    t.tm_hour = 13;
    t.tm_min = 37;
    t.tm_sec = 42;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    utimbuf times{when, when};
    ASSERT_EQ(utime(m_dir.file("src/a.txt").c_str(), &times), 0);
    ZipArchiveHolder z;
    XString path = xstr(m_dir.file("t.zip"));
    z->NewZip(path);
    z.addFile("a.txt", m_dir.file("src/a.txt"));
    ASSERT_TRUE(z->WriteZip(nullptr)) << z.log();
    std::string listing = run("zipinfo -T t.zip a.txt");
    EXPECT_NE(listing.find("20240715.133742"), std::string::npos) << listing;
    // And the other way: a member zip wrote reads back with the time zipinfo shows.
    run("zip -q z.zip src/a.txt");
    ZipArchiveHolder r;
    XString zpath = xstr(m_dir.file("z.zip"));
    ASSERT_TRUE(r->OpenZip(zpath)) << r.log();
    SYSTEMTIME st{};
    r->GetEntryByIndex(0)->getFileDateTime(&st);
    FILETIME ft{};
    r->GetEntryByIndex(0)->getFileTime(&ft);
    listing = run("zipinfo -T z.zip src/a.txt");
    EXPECT_NE(listing.find("20240715.133742"), std::string::npos) << listing;
    // The calendar fields are local time; the file time is UTC, the moment the file had.
    EXPECT_EQ(st.wHour, 13);
    EXPECT_EQ(st.wMinute, 37);
    EXPECT_EQ(st.wSecond, 42);
    EXPECT_EQ(st.wDay, 15);
    const u64 ticks = (u64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(s64(ticks / 10000000) - 11644473600LL, s64(when));
}
