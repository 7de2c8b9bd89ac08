// Block-list files against openssl and bzip2: a saved file is decrypted by `openssl enc` (AES-128
// CBC, zero IV, key MD5 of the password from `openssl dgst`), its container header is checked and
// its bzip2 stream is unpacked by `bzip2 -d`, and the records read here by hand must be the list
// in order. The other way, records packed by `bzip2` and encrypted by `openssl enc` load as the
// list they hold.
#include <varnock/email/BlackList2.h>
#include <varnock/email/ClsBlackList.h>
#include <varnock/foundation/VarnockBzip2.h>
#include <varnock/foundation/XString.h>

#include "support/LogText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

class BlackList2PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("openssl"));
        ASSERT_TRUE(requirePeer("bzip2"));
    }

    // The AES key openssl derives nothing for: MD5 of the password, as hex.
    std::string keyHex(const std::string& password)
    {
        writeFileBytes(m_dir.file("password"), password);
        std::string out;
        EXPECT_EQ(runCommand("openssl dgst -md5 -r '" + m_dir.file("password") + "'", &out), 0);
        return out.substr(0, 32);
    }

    std::string opensslAes(const std::string& direction, const std::string& in,
                           const std::string& out, const std::string& password)
    {
        return "openssl enc " + direction + " -aes-128-cbc -K " + keyHex(password) + " -iv " +
               std::string(32, '0') + " -in '" + in + "' -out '" + out + "'";
    }

    TempDir m_dir;
};

uint32_t u32At(const std::string& s, size_t pos)
{
    return static_cast<uint8_t>(s[pos]) | static_cast<uint8_t>(s[pos + 1]) << 8 |
           static_cast<uint8_t>(s[pos + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[pos + 3])) << 24;
}

std::string u32le(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// The names of the records up to the end mark; fails the test on a malformed record.
std::vector<std::string> recordNames(const std::string& records)
{
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos + 4 <= records.size() && u32At(records, pos) != 0xFFFFFFFFu) {
        EXPECT_LE(pos + 8, records.size());
        const uint32_t length = u32At(records, pos + 4);
        EXPECT_LE(pos + 8 + length + 1, records.size());
        EXPECT_EQ(records[pos + 8 + length], '\0');
        names.push_back(records.substr(pos + 8, length));
        pos += 8 + length + 1;
    }
    EXPECT_EQ(pos + 4, records.size()) << "one end mark closes the records";
    return names;
}

std::vector<std::string> listNames(ClsBlackList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.get_Count(); ++i) {
        XString name;
        list.GetDomainX(i, name);
        names.emplace_back(name.getUtf8());
    }
    return names;
}

} // namespace

TEST_F(BlackList2PeerTest, SavedFileDecodesWithOpensslAndBzip2)
{
    for (const char* password : {"", "another password"}) {
        ClsBlackList list;
        XString domains;
        domains.setFromUtf8("a.com b.com c.org t.co example.co.uk sccntyof.com wroirfax.com");
        list.AddDomainsX(domains);
        if (*password) {
            XString p;
            p.setFromUtf8(password);
            list.put_FilePassword(p);
        }
        XString path;
        path.setFromUtf8(m_dir.file("list.bin").c_str());
        ASSERT_TRUE(list.Save(path)) << textLogOf(*list.getLog());

        const std::string used = *password ? password : BlackList2::kDefaultFilePassword;
        ASSERT_EQ(
            runCommand(opensslAes("-d", m_dir.file("list.bin"), m_dir.file("container"), used)), 0)
            << password;
        const std::string container = readFileBytes(m_dir.file("container"));
        ASSERT_GT(container.size(), VarnockBzip2::kHeaderSize);
        EXPECT_EQ(u32At(container, VarnockBzip2::kMagicPos), VarnockBzip2::kMagic);
        EXPECT_EQ(container.substr(8, 4), "BZh3");
        writeFileBytes(m_dir.file("stream.bz2"), container.substr(VarnockBzip2::kHeaderSize));
        ASSERT_EQ(runCommand("bzip2 -d -c '" + m_dir.file("stream.bz2") + "' > '" +
                             m_dir.file("records") + "'"),
                  0);
        const std::string records = readFileBytes(m_dir.file("records"));
        EXPECT_EQ(u32At(container, VarnockBzip2::kSizePos), records.size());
        EXPECT_EQ(recordNames(records), listNames(list)) << password;

        // The record of a.com is 19 6E 6A 09, 05 00 00 00, the name and a 0 byte.
        const std::string aCom = std::string("\x19\x6E\x6A\x09\x05\0\0\0a.com\0", 14);
        EXPECT_NE(records.find(aCom), std::string::npos);
    }
}

TEST_F(BlackList2PeerTest, FileMadeByOpensslAndBzip2Loads)
{
    const std::vector<std::string> domains = {"alpha.com", "beta.org", "t.co", "127.16.1.10"};
    std::string records;
    for (const std::string& d : domains) {
        records += u32le(BlackList2::hashBytes(d.data(), static_cast<u32>(d.size())));
        records += u32le(static_cast<uint32_t>(d.size())) + d + std::string(1, '\0');
    }
    records += u32le(BlackList2::kEndMark);
    writeFileBytes(m_dir.file("records"), records);
    ASSERT_EQ(runCommand("bzip2 -z -3 -c '" + m_dir.file("records") + "' > '" +
                         m_dir.file("stream.bz2") + "'"),
              0);
    writeFileBytes(m_dir.file("container"), u32le(VarnockBzip2::kMagic) +
                                                u32le(static_cast<uint32_t>(records.size())) +
                                                readFileBytes(m_dir.file("stream.bz2")));
    ASSERT_EQ(runCommand(opensslAes("-e", m_dir.file("container"), m_dir.file("list.bin"),
                                    BlackList2::kDefaultFilePassword)),
              0);

    ClsBlackList list;
    XString path;
    path.setFromUtf8(m_dir.file("list.bin").c_str());
    ASSERT_TRUE(list.Load(path)) << textLogOf(*list.getLog());
    EXPECT_EQ(list.get_Count(), 4);
    for (const std::string& d : domains) {
        XString name;
        const bool numeric = d[0] >= '0' && d[0] <= '9';
        name.setFromUtf8(((numeric ? "http://" : "http://www.") + d + "/x").c_str());
        EXPECT_TRUE(list.IsBlackListedX(name)) << d;
    }
}
