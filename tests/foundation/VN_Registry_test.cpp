#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VN_Registry.h>

#include "support/LogText.h"
#include "support/RegistryDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace varnock;
using varnock_test::textLogOf;

namespace {

class VN_RegistryTest : public varnock_test::RegistryDirTest {
protected:
    bool isDir(const std::string& relative) const
    {
        struct stat st;
        return stat((m_root + "/" + relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    static std::string stringValue(RegKey key, const char* name)
    {
        u32 size = 0;
        u8* block = VN_Registry::queryValue(key, name, nullptr, &size);
        std::string s = block ? std::string(reinterpret_cast<char*>(block), size) : "(none)";
        std::free(block);
        return s;
    }

    VN_Registry m_reg;
};

} // namespace

TEST_F(VN_RegistryTest, PathLevelsSkipEmptyParts)
{
    RegKey made = m_reg.openOrCreateLocalMachineKey("a/b", nullptr);
    ASSERT_NE(made, 0u);
    ASSERT_EQ(VN_Registry::setStringValue(made, "v", "in b"), 0);
    VN_Registry::closeKey(made);
    struct Case {
        const char* path;
        bool opensB; // opens the key that holds the value
        bool opens;
    };
    const Case cases[] = {
        {"/a//b", true, true}, {"a/b/", true, true},    {"A/B", true, true},
        {"a", false, true},    {"a/c", false, false},   {"", false, false},
        {"///", false, false}, {nullptr, false, false}, {"a/../a/b", false, false}};
    for (const Case& c : cases) {
        RegKey key = m_reg.openLocalMachineKey(c.path, false, nullptr);
        EXPECT_EQ(key != 0, c.opens) << (c.path ? c.path : "(null)");
        EXPECT_EQ(stringValue(key, "v") == std::string("in b", 5), c.opensB)
            << (c.path ? c.path : "(null)");
        VN_Registry::closeKey(key);
    }
}

TEST_F(VN_RegistryTest, ReadOnlyPathsOpenWithReadAccess)
{
    VN_Registry::closeKey(m_reg.openOrCreateCurrentUserKey("x/y", nullptr));
    RegKey readOnly = m_reg.openCurrentUserKey("x/y", true, nullptr);
    RegKey writable = m_reg.openCurrentUserKey("x/y", false, nullptr);
    ASSERT_NE(readOnly, 0u);
    ASSERT_NE(writable, 0u);
    u32 access = 0;
    ASSERT_EQ(RegistryStore::keyAccess(readOnly, &access), 0);
    EXPECT_EQ(access, kKeyRead);
    ASSERT_EQ(RegistryStore::keyAccess(writable, &access), 0);
    EXPECT_EQ(access, kKeyAllAccess);
    EXPECT_EQ(VN_Registry::setStringValue(readOnly, "v", "no"), -1);
    EXPECT_EQ(VN_Registry::setStringValue(writable, "v", "yes"), 0);
    EXPECT_EQ(stringValue(readOnly, "v"), std::string("yes", 4));
    VN_Registry::closeKey(readOnly);
    VN_Registry::closeKey(writable);
    // The local-machine tree is separate.
    EXPECT_EQ(m_reg.openLocalMachineKey("x/y", true, nullptr), 0u);
}

TEST_F(VN_RegistryTest, OpenOrCreateCreatesOnlyMissingLevels)
{
    RegKey first = m_reg.openOrCreateLocalMachineKey("Software/Varnock", nullptr);
    ASSERT_NE(first, 0u);
    VN_Registry::closeKey(first);
    EXPECT_TRUE(isDir("HKEY_LOCAL_MACHINE/Software/Varnock"));

    // Existing path, other spelling: nothing new.
    RegKey same = m_reg.openOrCreateLocalMachineKey("SOFTWARE/varnock", nullptr);
    ASSERT_NE(same, 0u);
    VN_Registry::closeKey(same);
    EXPECT_FALSE(isDir("HKEY_LOCAL_MACHINE/SOFTWARE"));

    RegKey deeper =
        m_reg.openOrCreateLocalMachineKey("Software/Varnock/SystemCertificates/My", nullptr);
    ASSERT_NE(deeper, 0u);
    VN_Registry::closeKey(deeper);
    EXPECT_TRUE(isDir("HKEY_LOCAL_MACHINE/Software/Varnock/SystemCertificates/My"));

    EXPECT_EQ(m_reg.openOrCreateLocalMachineKey("Software/../../outside", nullptr), 0u);
    EXPECT_FALSE(isDir("outside"));
    EXPECT_FALSE(isDir("../outside"));
}

TEST_F(VN_RegistryTest, TheCallersRootIsNeverClosed)
{
    RegKey base = m_reg.openOrCreateLocalMachineKey("Base", nullptr);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(m_reg.openKeyPath(base, "missing/x", false, nullptr), 0u);
    EXPECT_EQ(m_reg.openKeyPath(kRegLocalMachine, "missing/x", false, nullptr), 0u);
    u32 access = 0;
    EXPECT_EQ(RegistryStore::keyAccess(base, &access), 0);
    RegKey child = m_reg.openOrCreateKeyPath(base, "c1/c2", nullptr);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(RegistryStore::keyAccess(base, &access), 0);
    EXPECT_TRUE(isDir("HKEY_LOCAL_MACHINE/Base/c1/c2"));
    VN_Registry::closeKey(child);
    VN_Registry::closeKey(base);
    VN_Registry::closeKey(kRegLocalMachine); // a predefined root stays usable
    RegKey again = m_reg.openLocalMachineKey("Base", true, nullptr);
    EXPECT_NE(again, 0u);
    VN_Registry::closeKey(again);
}

TEST_F(VN_RegistryTest, ReadProductStringReadsAndLogsFailures)
{
    const char* company = "Varnock Software, Inc.";
    Logger log;
    StringBuffer out("dir=");
    // Missing keys are created on the way, the value is still missing.
    EXPECT_FALSE(m_reg.readProductString(company, "Spoolex", "QueueDir", out, &log));
    EXPECT_STREQ(out.getString(), "dir=");
    std::string text = textLogOf(log);
    EXPECT_NE(text.find("Failed to open HKEY_LOCAL_MACHINE/Software"), std::string::npos) << text;
    EXPECT_NE(text.find("RegistryQueryError: No such file or directory"), std::string::npos)
        << text;
    EXPECT_NE(text.find("ValueName: QueueDir"), std::string::npos) << text;
    EXPECT_TRUE(isDir("HKEY_LOCAL_MACHINE/Software/Varnock Software, Inc./Spoolex"));
    EXPECT_EQ(m_reg.getAccessMask(), kKeyAllAccess);

    RegKey product = m_reg.openOrCreateProductKey(company, "Spoolex", nullptr);
    ASSERT_NE(product, 0u);
    struct Case {
        std::string stored;
        const char* read;
    };
    const Case cases[] = {
        {std::string("C:\\queue\\\0", 10), "C:\\queue\\"},
        {std::string("cut\0rest", 8), "cut"},
        {"no terminator", "no terminator"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegistryStore::setValue(product, "QueueDir", kRegSz, c.stored.data(),
                                          static_cast<u32>(c.stored.size())),
                  0);
        Logger quiet;
        StringBuffer value;
        EXPECT_TRUE(m_reg.readProductString(company, "spoolex", "queuedir", value, &quiet));
        EXPECT_STREQ(value.getString(), c.read);
        EXPECT_EQ(textLogOf(quiet), "VarnockLog:\r\n");
    }
    VN_Registry::closeKey(product);
    EXPECT_EQ(m_reg.getAccessMask(), kKeyAllAccess);
}

TEST_F(VN_RegistryTest, CompanyKeyFailuresAreLogged)
{
    VN_Registry::closeKey(m_reg.openOrCreateLocalMachineKey("Software", nullptr));
    Logger log;
    EXPECT_EQ(m_reg.openCompanyKey("Nobody", &log), 0u);
    EXPECT_EQ(textLogOf(log),
              "VarnockLog:\r\n  Failed to open company key\r\n  companyName: Nobody\r\n");

    Logger refused;
    EXPECT_EQ(m_reg.openOrCreateProductKey("..", "p", &refused), 0u);
    EXPECT_NE(textLogOf(refused).find("Failed to open or create Varnock company registry key"),
              std::string::npos);
    Logger badProduct;
    EXPECT_EQ(m_reg.openOrCreateProductKey("Good", "..", &badProduct), 0u);
    EXPECT_NE(textLogOf(badProduct)
                  .find("Failed to open or create Varnock product registry key\r\n"
                        "  product: .."),
              std::string::npos)
        << textLogOf(badProduct);
}

TEST_F(VN_RegistryTest, QueryValueGivesBlocksOrExplains)
{
    RegKey key = m_reg.openOrCreateLocalMachineKey("Q", nullptr);
    ASSERT_NE(key, 0u);
    ASSERT_EQ(RegistryStore::setValue(key, "empty", kRegBinary, nullptr, 0), 0);
    ASSERT_EQ(VN_Registry::setStringValue(key, "s", "abc"), 0);
    ASSERT_EQ(VN_Registry::setStringValue(key, "null", nullptr), 0);

    Logger log;
    u32 size = 99;
    EXPECT_EQ(VN_Registry::queryValue(key, "empty", &log, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(textLogOf(log), "VarnockLog:\r\n"); // an empty value is no failure
    EXPECT_EQ(stringValue(key, "s"), std::string("abc", 4));
    EXPECT_EQ(stringValue(key, "null"), std::string("", 1));
    EXPECT_EQ(VN_Registry::queryValue(key, "gone", nullptr, nullptr), nullptr);
    EXPECT_EQ(VN_Registry::queryValue(key, "gone", &log, nullptr), nullptr);
    EXPECT_EQ(
        textLogOf(log),
        "VarnockLog:\r\n  RegistryQueryError: No such file or directory\r\n  ValueName: gone\r\n");
    VN_Registry::closeKey(key);
    EXPECT_EQ(VN_Registry::setStringValue(key, "s", "closed"), -1);
    EXPECT_EQ(VN_Registry::setStringValue(0, "s", "none"), -1);
}
