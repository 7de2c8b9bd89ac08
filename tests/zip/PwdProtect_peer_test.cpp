// Traditional Zip encryption against independent peers, both ways: members that Info-ZIP
// (`zip -P`, check byte from the DOS time) and 7-Zip (ZipCrypto, check byte from the CRC) encrypt
// pass the header check and decrypt to their files; members this library encrypts, stored and
// deflated, in either check form, are read by `unzip -P`, `7zz t -p` and Python's zipfile.

#include "support/HexText.h"
#include "support/TestEnv.h"
#include "support/ZipListing.h"
#include "support/ZipTestWriter.h"

#include <varnock/zip/PwdProtect.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

const char* kPassword = "s3cr\xC3\xABt pass";

std::string sampleText()
{
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "encrypted line " + std::to_string(i) + "\n";
    return s;
}

std::string sampleRandom()
{
    std::string s;
    unsigned x = 777;
    for (int i = 0; i < 50000; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(char(x >> 16));
    }
    return s;
}

class PwdProtectPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* peer : {"zip", "unzip", "7zz", "python3"})
            ASSERT_TRUE(requirePeer(peer));
        writeFileBytes(dir.file("text.txt"), sampleText());
        writeFileBytes(dir.file("random.bin"), sampleRandom());
        writeFileBytes(dir.file("empty"), "");
    }
    void make(const std::string& command)
    {
        ASSERT_EQ(runCommand("(cd '" + dir.path() + "' && " + command + ") >/dev/null 2>&1"), 0)
            << command;
    }

    TempDir dir;
};

TEST_F(PwdProtectPeer, PeerEncryptedMembersPassTheCheckAndDecrypt)
{
    // 7-Zip takes the password from the command line in the locale's charset: ASCII here.
    const struct {
        const char* archive;
        const char* command;
        const char* password;
    } cases[] = {
        {"info.zip", "zip -q -P", kPassword},
        {"7z.zip", "7zz a -tzip -mem=ZipCrypto -p", "ascii pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        make(std::string(c.command) + "'" + c.password + "' " + c.archive +
             " text.txt random.bin empty");
        auto l = listZipFile(dir.file(c.archive));
        ASSERT_TRUE(l->ok) << l->log.all();
        ASSERT_EQ(l->size(), 3);
        for (int i = 0; i < l->size(); ++i) {
            const ZipWalkEntry& e = l->at(i);
            SCOPED_TRACE(e.name.getString());
            const std::string expected = readFileBytes(dir.file(e.name.getString()));
            const DecodedMember d = decodeMember(*l, e, c.password);
            ASSERT_TRUE(d.ok) << d.why;
            EXPECT_TRUE(d.plain == expected);
            if (!e.isTraditionallyEncrypted()) continue;
            // Info-ZIP writes descriptors and checks the time; 7-Zip checks the CRC.
            EXPECT_EQ(e.hasDataDescriptor(), std::string(c.archive) == "info.zip");
            EXPECT_TRUE(e.checkPassword(c.password));
            int wrongPassed = 0;
            for (int k = 0; k < 200; ++k)
                wrongPassed += e.checkPassword(("guess" + std::to_string(k)).c_str()) ? 1 : 0;
            EXPECT_LT(wrongPassed, 10);
        }
        EXPECT_TRUE(l->find("text.txt")->isTraditionallyEncrypted());
    }
}

// A member encrypted here: the 12-byte header from the CRC (or, with a descriptor, from the DOS
// time), then the stored bytes encrypted with the same keys.
ZipTestMember encrypted(ZipTestMember m, bool timeCheck)
{
    PwdProtect cipher;
    cipher.setPassword(kPassword);
    u8 header[PwdProtect::kHeaderSize];
    const u32 check = timeCheck ? u32(m.modTime) << 16 : m.crc;
    EXPECT_TRUE(cipher.makeHeader(check, header));
    std::string data = m.stored;
    cipher.encryptBuffer(reinterpret_cast<u8*>(&data[0]), u32(data.size()));
    m.stored = std::string(reinterpret_cast<const char*>(header), sizeof header) + data;
    m.flags |= 1;
    if (timeCheck) m.descriptor = ZipTestMember::Descriptor::WithSignature;
    return m;
}

TEST_F(PwdProtectPeer, MembersEncryptedHereAreReadByEveryPeer)
{
    ZipTestArchive a;
    a.members.push_back(encrypted(deflatedMember("text.txt", sampleText()), false));
    a.members.push_back(encrypted(storedMember("random.bin", sampleRandom()), false));
    a.members.push_back(encrypted(deflatedMember("timed.txt", sampleText()), true));
    a.members.push_back(encrypted(storedMember("one.bin", "Z"), true));
    writeFileBytes(dir.file("ours.zip"), buildZip(a));
    writeFileBytes(dir.file("timed.txt"), sampleText());
    writeFileBytes(dir.file("one.bin"), "Z");

    const std::string pw = std::string("'") + kPassword + "'";
    std::string out;
    EXPECT_EQ(runCommand("unzip -t -P " + pw + " " + dir.file("ours.zip") + " 2>&1", &out), 0)
        << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(runCommand("7zz t -p" + pw + " " + dir.file("ours.zip") + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    for (const ZipTestMember& m : a.members) {
        SCOPED_TRACE(m.name);
        out.clear();
        const std::string script = "import sys, zipfile; sys.stdout.write(zipfile.ZipFile('" +
                                   dir.file("ours.zip") + "').read('" + m.name +
                                   "', pwd=sys.argv[1].encode()).hex())";
        ASSERT_EQ(runCommand("python3 -c \"" + script + "\" " + pw, &out), 0);
        EXPECT_EQ(out, hexDigits(readFileBytes(dir.file(m.name))));
    }
    // A wrong password is refused by the peers too.
    EXPECT_NE(runCommand("unzip -t -P wrong " + dir.file("ours.zip") + " >/dev/null 2>&1"), 0);
}

} // namespace
