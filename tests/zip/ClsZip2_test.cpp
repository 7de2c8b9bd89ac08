// The archive object: opening from a file and from memory, the entry lookups and deletion, the
// directory as XML, the open-time password checks (traditional header, comment verifier), the
// encryption test of an archive on disk for every kind, and what new, close and a failed open
// leave behind.

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include "support/ZipArchiveHolder.h"
#include "support/ZipTestWriter.h"

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>
#include <varnock/zip/ClsZipEntry2.h>
#include <varnock/zip/ZipFormat.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string sample()
{
    ZipTestArchive a;
    ZipTestMember dir = storedMember("docs/", "");
    dir.externalAttributes = 0x10;
    a.members.push_back(dir);
    a.members.push_back(deflatedMember("docs/a/readme.txt", std::string(500, 'r')));
    a.members.push_back(storedMember("dir/file.txt", "hello"));
    a.members.push_back(storedMember("top.bin", "\x01\x02"));
    a.comment = "the comment";
    return buildZip(a);
}

std::string nameOf(ClsZipEntry2* e)
{
    if (e == nullptr) return "(null)";
    StringBuffer n;
    e->getFileNameUtf8(n);
    return n.getString();
}

std::string verifierComment(const char* password, int bits)
{
    DataBuffer sealed;
    EXPECT_TRUE(EasyCrypt::encryptBytes(EasyCrypt::ALGORITHM_BLOWFISH, bits, password,
                                        ClsZip2::kVerifierText, u32(strlen(ClsZip2::kVerifierText)),
                                        sealed));
    StringBuffer b64;
    ContentCoding().encodeBase64NoCrLf(sealed.getData2(), sealed.getSize(), b64);
    return std::string(ClsZip2::kEncryptionNotice) + "  [" + b64.getString() + "]";
}

} // namespace

TEST(ClsZip2, OpensFromFileAndMemoryAlike)
{
    TempDir dir;
    const std::string path = dir.file("s.zip");
    writeFileBytes(path, sample());
    for (bool fromMemory : {false, true}) {
        ZipArchiveHolder z;
        XString p = xstr(path);
        DataBuffer bytes = bufferOf(sample());
        ASSERT_TRUE(fromMemory ? z->OpenFromMemory(bytes) : z->OpenZip(p)) << z.log();
        EXPECT_EQ(z.names(), "docs/\ndocs/a/readme.txt\ndir/file.txt\ntop.bin\n");
        EXPECT_EQ(z->get_NumEntries(), 4);
        EXPECT_EQ(z->get_FileCount(), 3);
        XString comment;
        z->get_Comment(comment);
        EXPECT_STREQ(comment.getUtf8(), "the comment");
        EXPECT_EQ(z->getOpenedPath().getSize() > 0, !fromMemory);
        EXPECT_EQ(z->getMemoryData() != nullptr, fromMemory);
        XString name;
        z->get_FileName(name);
        EXPECT_STREQ(name.getUtf8(), fromMemory ? "unnamed.zip" : path.c_str());
        DataBuffer content;
        ASSERT_TRUE(z->GetEntryByIndex(1)->inflate(content));
        EXPECT_EQ(content.getSize(), 500u);
    }
}

TEST(ClsZip2, LookupsAndDeletion)
{
    ZipArchiveHolder z;
    DataBuffer bytes = bufferOf(sample());
    ASSERT_TRUE(z->OpenFromMemory(bytes));
    struct Case {
        const char* name;
        const char* found;
    };
    const Case byName[] = {{"dir\\file.txt", "dir/file.txt"},
                           {"DIR/file.txt", "(null)"},
                           {"top.bin", "top.bin"},
                           {"top", "(null)"}};
    for (const Case& c : byName) {
        XString n = xstr(c.name);
        EXPECT_EQ(nameOf(z->GetEntryByName(n)), c.found) << c.name;
    }
    XString missing = xstr("a\\missing");
    z->GetEntryByName(missing);
    EXPECT_NE(z.log().find("a/missing"), std::string::npos) << z.log();
    EXPECT_NE(z.log().find("File not found in zip archive"), std::string::npos);
    XString empty;
    EXPECT_EQ(z->GetEntryByName(empty), nullptr);
    EXPECT_NE(z.log().find("null parameter"), std::string::npos);

    const Case byPattern[] = {{"*.TXT", "docs/a/readme.txt"},
                              {"dir\\*", "dir/file.txt"},
                              {"*.bin", "top.bin"},
                              {"*.zip", "(null)"}};
    for (const Case& c : byPattern) {
        XString p = xstr(c.name);
        EXPECT_EQ(nameOf(z->FirstMatchingEntry(p)), c.found) << c.name;
    }
    EXPECT_NE(z.log().find("Matching file not found in zip archive."), std::string::npos);

    EXPECT_EQ(nameOf(z->FirstEntry()), "docs/");
    EXPECT_EQ(z->GetEntryByIndex(4), nullptr);
    EXPECT_NE(z.log().find("Bad index"), std::string::npos);
    EXPECT_NE(z.log().find("max_index: 3"), std::string::npos) << z.log();
    EXPECT_EQ(z->GetEntryByIndex(-1), nullptr);

    ClsZipEntry2* e = z->GetEntryByIndex(2);
    EXPECT_EQ(z->GetEntryByID(e->getEntryId()), e);
    EXPECT_TRUE(z->DeleteEntry(e));
    EXPECT_EQ(z.names(), "docs/\ndocs/a/readme.txt\ntop.bin\n");
    // The object stays alive in the registry, cleared.
    EXPECT_TRUE(e->isCleared());
    EXPECT_EQ(z->GetEntryByID(e->getEntryId()), nullptr);
    EXPECT_TRUE(z->DeleteEntry(e));
    EXPECT_FALSE(z->DeleteEntry(nullptr));

    z->SetCompressionLevel(9);
    EXPECT_EQ(z->GetEntryByIndex(1)->getCompressionLevel(), 9);
}

TEST(ClsZip2, DirectoryAsXml)
{
    ZipArchiveHolder z;
    z.addData("a/b/c.txt", "c");
    ClsZipEntry2* d = z.addData("a/", "");
    d->setDirectory(true);
    z.addData("x.txt", "x");
    z.addData("a\\b\\d.txt", "d");
    XString xml;
    ASSERT_TRUE(z->GetDirectoryAsXML(xml));
    const std::string s = xml.getUtf8();
    EXPECT_NE(s.find("<zip_contents>"), std::string::npos) << s;
    EXPECT_NE(s.find("<dir name=\"a\">"), std::string::npos) << s;
    EXPECT_NE(s.find("<dir name=\"b\">"), std::string::npos) << s;
    // One "a" and one "b": later entries descend into the elements made before.
    EXPECT_EQ(s.find("name=\"a\"", s.find("name=\"a\"") + 1), std::string::npos) << s;
    EXPECT_EQ(s.find("name=\"b\"", s.find("name=\"b\"") + 1), std::string::npos) << s;
    EXPECT_LT(s.find("<file>c.txt</file>"), s.find("<file>d.txt</file>")) << s;
    EXPECT_NE(s.find("<file>x.txt</file>"), std::string::npos) << s;
}

TEST(ClsZip2, FailedOpensLeaveTheArchiveEmpty)
{
    TempDir dir;
    writeFileBytes(dir.file("junk.zip"), std::string(300, 'j'));
    std::string truncated = sample();
    truncated.resize(truncated.size() / 2);
    writeFileBytes(dir.file("half.zip"), truncated);
    struct Case {
        std::string path;
        const char* text;
    };
    const Case cases[] = {{dir.file("none.zip"), "Failed to open Zip file."},
                          {dir.file("junk.zip"), ""},
                          {dir.path(), ""}};
    for (const Case& c : cases) {
        ZipArchiveHolder z;
        DataBuffer bytes = bufferOf(sample());
        ASSERT_TRUE(z->OpenFromMemory(bytes));
        XString p = xstr(c.path);
        EXPECT_FALSE(z->OpenZip(p)) << c.path;
        EXPECT_EQ(z->get_NumEntries(), 0);
        EXPECT_EQ(z->getOpenedPath().getSize(), 0u);
        EXPECT_EQ(z->getMemoryData(), nullptr);
        EXPECT_NE(z.log().find(c.text), std::string::npos) << z.log();
    }
    ZipArchiveHolder z;
    DataBuffer none;
    EXPECT_FALSE(z->OpenFromMemory(none));
    EXPECT_NE(z.log().find("Data length must be > 0"), std::string::npos);
    DataBuffer junk = bufferOf(std::string(100, 'x'));
    EXPECT_FALSE(z->OpenFromMemory(junk));
    EXPECT_EQ(z->get_NumEntries(), 0);
}

TEST(ClsZip2, NewAndCloseKeepSettings)
{
    ZipArchiveHolder z;
    DataBuffer bytes = bufferOf(sample());
    ASSERT_TRUE(z->OpenFromMemory(bytes));
    const u32 openedId = z->GetEntryByIndex(0)->getEntryId();
    XString pw = xstr("secret");
    z->SetPassword(pw);
    z->put_Encryption(4);
    z->put_EncryptKeyLength(256);
    XString name = xstr("/tmp/new.zip");
    EXPECT_TRUE(z->NewZip(name));
    EXPECT_EQ(z->get_NumEntries(), 0);
    // The entries of the archive that was open are gone from the registry.
    int hint = 0;
    EXPECT_EQ(z.system().findEntryById(openedId, hint), nullptr);
    EXPECT_EQ(z.system().getNumEntries(), 0);
    EXPECT_EQ(z->get_Encryption(), 4);
    EXPECT_EQ(z->get_EncryptKeyLength(), 256);
    XString got;
    z->get_FileName(got);
    EXPECT_STREQ(got.getUtf8(), "/tmp/new.zip");
    XString c = xstr("kept?");
    z->put_Comment(c);
    z->put_Encryption(0);
    z->get_Comment(got);
    EXPECT_STREQ(got.getUtf8(), "");
    ASSERT_TRUE(z->OpenFromMemory(bytes));
    EXPECT_TRUE(z->CloseZip());
    EXPECT_EQ(z->get_NumEntries(), 0);
    z->get_FileName(got);
    EXPECT_STREQ(got.getUtf8(), "/tmp/new.zip");
    // The default temporary directory is the system's, never the current directory.
    XString temp;
    z->get_TempDir(temp);
    EXPECT_STRNE(temp.getUtf8(), ".");
    EXPECT_EQ(temp.getUtf8()[0], '/');
    XString version;
    z->get_Version(version);
    EXPECT_STREQ(version.getUtf8(), "1.0.0");
}

TEST(ClsZip2, CommentVerifierChecksThePassword)
{
    struct Case {
        std::string comment;
        const char* password;
        bool opens;
        const char* text;
    };
    const Case cases[] = {
        {verifierComment("pw", 256), "pw", true, ""},
        {verifierComment("pw", 128), "pw", true, ""},
        {verifierComment("pw", 256), "other", false, "Invalid password (7)"},
        {verifierComment("pw", 256), "", false, "Invalid password (7)"},
        {std::string(ClsZip2::kEncryptionNotice) + "  []", "pw", false,
         "Invalid Zip file comment."},
        {std::string(ClsZip2::kEncryptionNotice) + "  [abc", "pw", false,
         "Invalid Zip file comment."},
        {std::string(ClsZip2::kCommentMarker) +
             verifierComment("pw", 192).substr(strlen(ClsZip2::kEncryptionNotice)),
         "pw", true, ""},
        // Without the notice in front the brackets are only text.
        {"see [x]", "", true, ""},
    };
    TempDir dir;
    const std::string path = dir.file("verified.zip");
    // The verifier is checked whenever it is there: also in an archive without members, from
    // memory and from a file.
    for (const Case& c : cases) {
        for (int members : {1, 0}) {
            for (bool fromFile : {false, true}) {
                SCOPED_TRACE(c.comment + (members ? " with a member" : " without members") +
                             (fromFile ? " from a file" : " from memory"));
                ZipArchiveHolder z;
                XString pw = xstr(c.password);
                z->SetPassword(pw);
                ZipTestArchive a;
                if (members) a.members.push_back(storedMember("a.txt", "a"));
                a.comment = c.comment;
                bool opened = false;
                if (fromFile) {
                    writeFileBytes(path, buildZip(a));
                    XString p = xstr(path);
                    opened = z->OpenZip(p);
                } else {
                    DataBuffer bytes = bufferOf(buildZip(a));
                    opened = z->OpenFromMemory(bytes);
                }
                EXPECT_EQ(opened, c.opens) << z.log();
                std::string text = c.text;
                if (fromFile && text == "Invalid password (7)") text = "Invalid password (6)";
                EXPECT_NE(z.log().find(text), std::string::npos) << z.log();
                EXPECT_EQ(z->get_NumEntries(), c.opens ? members : 0);
            }
        }
    }
}

TEST(ClsZip2, OpensTakeTheKeyLengthOnlyFromAnEncryptedMember)
{
    u8 aes[zipformat::kAesFieldSize];
    zipformat::writeAesField(aes, 192, zipformat::kMethodStored);
    ZipTestArchive plain;
    plain.members.push_back(storedMember("plain.txt", "p"));
    ZipTestArchive encrypted;
    ZipTestMember m = storedMember("aes.bin", std::string(40, 'e'));
    m.flags = 1;
    m.method = zipformat::kMethodAes;
    m.localExtra = std::string(reinterpret_cast<char*>(aes), sizeof aes);
    m.centralExtra = m.localExtra;
    encrypted.members.push_back(m);

    ZipArchiveHolder z;
    z->put_EncryptKeyLength(256);
    struct Step {
        const ZipTestArchive* archive;
        int encryption;
        int keyLength;
    };
    // A plain member carries no key length: the one set stays (its 0 would make a later write
    // under WinZip AES fall back to 128 bits, and one under the own ciphers fail).
    const Step steps[] = {{&plain, 0, 256}, {&encrypted, 4, 192}, {&plain, 0, 192}};
    for (const Step& s : steps) {
        DataBuffer bytes = bufferOf(buildZip(*s.archive));
        ASSERT_TRUE(z->OpenFromMemory(bytes)) << z.log();
        EXPECT_EQ(z->get_Encryption(), s.encryption);
        EXPECT_EQ(z->get_EncryptKeyLength(), s.keyLength);
    }
}

TEST(ClsZip2, IsPasswordProtectedForEveryKind)
{
    TempDir dir;
    u8 aes[zipformat::kAesFieldSize];
    zipformat::writeAesField(aes, 256, zipformat::kMethodDeflated);
    u8 own[zipformat::kOwnRecordSize];
    zipformat::writeOwnEncryptionRecord(own, 2, 128);
    struct Case {
        const char* what;
        uint16_t flags;
        uint16_t method;
        std::string extra;
        bool leadingDirectory;
        bool expected;
    };
    const Case cases[] = {
        {"plain", 0, 0, "", false, false},
        {"traditional", 1, 8, "", false, true},
        {"traditional after a directory", 1, 8, "", true, true},
        {"WinZip AES", 1, 99, std::string(reinterpret_cast<char*>(aes), sizeof aes), false, true},
        {"own cipher", 0, 8, std::string(reinterpret_cast<char*>(own), sizeof own), false, true},
    };
    for (const Case& c : cases) {
        ZipTestArchive a;
        if (c.leadingDirectory) a.members.push_back(storedMember("d/", ""));
        ZipTestMember m = storedMember("d/x.bin", std::string(40, 'e'));
        m.flags = c.flags;
        m.method = c.method;
        m.localExtra = c.extra;
        m.centralExtra = c.extra;
        a.members.push_back(m);
        const std::string path = dir.file("p.zip");
        writeFileBytes(path, buildZip(a));
        ZipArchiveHolder z;
        XString p = xstr(path);
        EXPECT_EQ(z->IsPasswordProtected(p), c.expected) << c.what << "\n" << z.log();
        EXPECT_EQ(z->get_NumEntries(), 0);
    }
    ZipArchiveHolder z;
    XString none = xstr(dir.file("none.zip"));
    EXPECT_FALSE(z->IsPasswordProtected(none));
    XString empty;
    EXPECT_FALSE(z->IsPasswordProtected(empty));
    EXPECT_NE(z.log().find("null parameter"), std::string::npos);
}

TEST(ClsZip2, TraditionalFirstEntryNeedsThePassword)
{
    ZipTestArchive a;
    ZipTestMember m = storedMember("x.bin", std::string(40, 'e'));
    m.flags = 1;
    a.members.push_back(m);
    DataBuffer bytes = bufferOf(buildZip(a));
    ZipArchiveHolder z;
    EXPECT_FALSE(z->OpenFromMemory(bytes));
    EXPECT_NE(z.log().find("Password is incorrect. (1B)"), std::string::npos) << z.log();
    EXPECT_EQ(z->get_NumEntries(), 0);
    // A leading directory holds no data to encrypt: the first file is checked.
    ZipTestArchive withDir;
    withDir.members.push_back(storedMember("d/", ""));
    withDir.members.push_back(m);
    DataBuffer dirFirst = bufferOf(buildZip(withDir));
    EXPECT_FALSE(z->OpenFromMemory(dirFirst));
    EXPECT_NE(z.log().find("Password is incorrect. (1B)"), std::string::npos) << z.log();
    // Only a later member encrypted: no check at open.
    ZipTestArchive b;
    b.members.push_back(storedMember("plain.txt", "p"));
    b.members.push_back(m);
    DataBuffer later = bufferOf(buildZip(b));
    EXPECT_TRUE(z->OpenFromMemory(later)) << z.log();
    EXPECT_EQ(z->get_NumEntries(), 2);
}

TEST(ClsZip2, OpenFromWebNeedsTheHttpClient)
{
    struct Case {
        const char* proxy;
        const char* host;
        const char* port;
    };
    const Case cases[] = {{" proxy:8080 ", "ProxyHost: proxy", "ProxyPort: 8080"},
                          {"proxy", "ProxyHost: proxy", "ProxyPort: 80"},
                          {"", "", ""}};
    for (const Case& c : cases) {
        ZipArchiveHolder z;
        XString proxy = xstr(c.proxy);
        z->put_Proxy(proxy);
        XString url = xstr("http://127.0.0.1/a.zip");
        EXPECT_FALSE(z->OpenFromWeb(url));
        EXPECT_NE(z.log().find(c.host), std::string::npos) << z.log();
        EXPECT_NE(z.log().find(c.port), std::string::npos) << z.log();
        EXPECT_NE(z.log().find("HTTP client"), std::string::npos) << z.log();
    }
}
