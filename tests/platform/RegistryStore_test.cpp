#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/LastError.h>
#include <varnock/platform/RegistryStore.h>

#include "support/RegistryDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;
using varnock_test::readFileBytes;
using varnock_test::TempDir;

namespace {

// The registry in a fresh directory for each test.
class RegistryStoreTest : public varnock_test::RegistryDirTest {
protected:
    RegKey create(const char* path, RegKey root = kRegLocalMachine)
    {
        RegKey key = 0;
        EXPECT_EQ(RegistryStore::createKey(root, path, kKeyAllAccess, &key), 0) << path;
        return key;
    }

    static std::vector<u8> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
    static mode_t modeOf(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

std::string allBytes()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

} // namespace

TEST_F(RegistryStoreTest, ValuesRoundTripWithAnyBytes)
{
    struct Case {
        std::string name;
        u32 type;
        std::string data;
    };
    const Case cases[] = {
        {"", kRegSz, std::string("default\0", 8)},
        {"QueueDir", kRegSz, std::string("C:\\queue\\\0", 10)},
        {"binary", kRegBinary, allBytes()},
        {"empty", kRegBinary, ""},
        {"odd \x01\x7f\xff/%\\ name", kRegDword, std::string("\x04\x00\x00\x00", 4)},
        {std::string(1000, 'n'), kRegMultiSz, std::string(70000, 'v')},
    };
    RegKey key = create("Software\\Varnock Software, Inc.\\Spoolex");
    for (const Case& c : cases)
        ASSERT_EQ(RegistryStore::setValue(key, c.name.c_str(), c.type, c.data.data(),
                                          static_cast<u32>(c.data.size())),
                  0);
    RegistryStore::closeKey(key);

    RegKey again = 0;
    ASSERT_EQ(RegistryStore::openKey(kRegLocalMachine, "Software\\Varnock Software, Inc.\\Spoolex",
                                     kKeyRead, &again),
              0);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::listValueNames(again, &names), 0);
    ASSERT_EQ(names.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(names[i], c.name);
        u32 type = 99;
        std::vector<u8> data;
        ASSERT_EQ(RegistryStore::queryValue(again, c.name.c_str(), &type, &data), 0) << i;
        EXPECT_EQ(type, c.type) << i;
        EXPECT_EQ(data, bytesOf(c.data)) << i;
    }
    // A null name is the default value.
    std::vector<u8> data;
    ASSERT_EQ(RegistryStore::queryValue(again, nullptr, nullptr, &data), 0);
    EXPECT_EQ(data, bytesOf(std::string("default\0", 8)));
    EXPECT_EQ(RegistryStore::queryValue(again, "missing", nullptr, &data), ENOENT);
    RegistryStore::closeKey(again);
}

TEST_F(RegistryStoreTest, ValueNamesIgnoreCaseAndKeepFirstSpelling)
{
    RegKey key = create("Software");
    ASSERT_EQ(RegistryStore::setValue(key, "QueueDir", kRegSz, "a", 1), 0);
    ASSERT_EQ(RegistryStore::setValue(key, "Other", kRegSz, "o", 1), 0);
    ASSERT_EQ(RegistryStore::setValue(key, "QUEUEDIR", kRegBinary, "bb", 2), 0);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::listValueNames(key, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"QueueDir", "Other"}));
    u32 type = 0;
    std::vector<u8> data;
    ASSERT_EQ(RegistryStore::queryValue(key, "queuedir", &type, &data), 0);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(data, bytesOf("bb"));
    ASSERT_EQ(RegistryStore::deleteValue(key, "qUEUEdIR"), 0);
    EXPECT_EQ(RegistryStore::deleteValue(key, "QueueDir"), ENOENT);
    ASSERT_EQ(RegistryStore::listValueNames(key, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Other"}));
    RegistryStore::closeKey(key);
}

TEST_F(RegistryStoreTest, KeyNamesIgnoreCaseAndKeepFirstSpelling)
{
    RegKey first = create("Software\\Varnock\\SystemCertificates");
    RegistryStore::closeKey(first);

    struct Case {
        const char* path;
    };
    const Case spellings[] = {{"SOFTWARE\\varnock\\systemcertificates"},
                              {"\\software\\\\VARNOCK\\SystemCertificates\\"},
                              {"Software\\Varnock\\SystemCertificates"}};
    for (const Case& c : spellings) {
        RegKey key = 0;
        ASSERT_EQ(RegistryStore::openKey(kRegLocalMachine, c.path, kKeyRead, &key), 0) << c.path;
        RegistryStore::closeKey(key);
        bool created = true;
        ASSERT_EQ(RegistryStore::createKey(kRegLocalMachine, c.path, kKeyAllAccess, &key, &created),
                  0);
        EXPECT_FALSE(created) << c.path;
        RegistryStore::closeKey(key);
    }
    std::vector<std::string> subKeys;
    ASSERT_EQ(RegistryStore::listSubKeys(kRegLocalMachine, &subKeys), 0);
    EXPECT_EQ(subKeys, (std::vector<std::string>{"Software"}));
    EXPECT_EQ(modeOf(m_root + "/HKEY_LOCAL_MACHINE/Software/Varnock/SystemCertificates"), 0700u);

    // The two roots are separate trees.
    RegKey key = 0;
    EXPECT_EQ(RegistryStore::openKey(kRegCurrentUser, "Software", kKeyRead, &key), ENOENT);
    EXPECT_EQ(key, 0u);
}

TEST_F(RegistryStoreTest, PathsThatLeaveTheRootAreRefused)
{
    RegKey base = create("Software");
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {
        {"..", EINVAL}, {"a\\..\\b", EINVAL}, {"..\\..\\..\\escaped", EINVAL},
        {".", EINVAL},  {"a\\.\\b", EINVAL},
    };
    for (const Case& c : cases) {
        RegKey key = 0;
        EXPECT_EQ(RegistryStore::createKey(base, c.path, kKeyAllAccess, &key), c.error) << c.path;
        EXPECT_EQ(RegistryStore::createKey(kRegLocalMachine, c.path, kKeyAllAccess, &key), c.error)
            << c.path;
        EXPECT_EQ(RegistryStore::openKey(base, c.path, kKeyRead, &key), c.error) << c.path;
        EXPECT_EQ(RegistryStore::deleteKey(base, c.path), c.error) << c.path;
        EXPECT_EQ(key, 0u);
    }
    EXPECT_EQ(access(m_dir.file("escaped").c_str(), F_OK), -1);
    EXPECT_EQ(access((m_root + "/escaped").c_str(), F_OK), -1);

    // A slash is part of a key name, not a way out; it is stored escaped.
    RegKey slash = 0;
    ASSERT_EQ(RegistryStore::createKey(base, "../x/y%", kKeyAllAccess, &slash), 0);
    EXPECT_EQ(modeOf(m_root + "/HKEY_LOCAL_MACHINE/Software/..%2Fx%2Fy%25"), 0700u);
    std::vector<std::string> subKeys;
    ASSERT_EQ(RegistryStore::listSubKeys(base, &subKeys), 0);
    EXPECT_EQ(subKeys, (std::vector<std::string>{"../x/y%"}));

    // A name that cannot be a file name is refused, not truncated.
    RegKey key = 0;
    EXPECT_EQ(RegistryStore::createKey(base, std::string(300, 'k').c_str(), kKeyAllAccess, &key),
              ENAMETOOLONG);

    // A key directory replaced by a symbolic link is not followed.
    ASSERT_EQ(symlink(m_dir.path().c_str(), (m_root + "/HKEY_LOCAL_MACHINE/Link").c_str()), 0);
    EXPECT_NE(RegistryStore::openKey(kRegLocalMachine, "Link", kKeyRead, &key), 0);
    EXPECT_NE(RegistryStore::createKey(kRegLocalMachine, "Link\\Inner", kKeyAllAccess, &key), 0);
    EXPECT_EQ(access(m_dir.file("Inner").c_str(), F_OK), -1);
    RegistryStore::closeKey(slash);
    RegistryStore::closeKey(base);
}

TEST_F(RegistryStoreTest, DirectoriesAre0700AndValueFiles0600)
{
    mode_t old = umask(0);
    RegKey key = create("Software\\Varnock", kRegCurrentUser);
    umask(old);
    ASSERT_EQ(RegistryStore::setValue(key, "v", kRegSz, "x", 2), 0);
    RegistryStore::closeKey(key);
    const std::string dirs[] = {m_root, m_root + "/HKEY_CURRENT_USER",
                                m_root + "/HKEY_CURRENT_USER/Software",
                                m_root + "/HKEY_CURRENT_USER/Software/Varnock"};
    for (const std::string& d : dirs)
        EXPECT_EQ(modeOf(d), 0700u) << d;
    EXPECT_EQ(modeOf(m_root + "/HKEY_CURRENT_USER/Software/Varnock/%values"), 0600u);
    // Nothing but the values file is left behind by a write.
    std::string out;
    varnock_test::runCommand("ls -A '" + m_root + "/HKEY_CURRENT_USER/Software/Varnock'", &out);
    EXPECT_EQ(out, "%values\n");
}

TEST_F(RegistryStoreTest, HandlesCarryTheirAccessRights)
{
    RegKey full = create("Software\\Rights");
    ASSERT_EQ(RegistryStore::setValue(full, "v", kRegSz, "1", 1), 0);
    RegistryStore::closeKey(full);

    RegKey readOnly = 0, writeOnly = 0;
    ASSERT_EQ(RegistryStore::openKey(kRegLocalMachine, "Software\\Rights", kKeyRead, &readOnly), 0);
    ASSERT_EQ(
        RegistryStore::openKey(kRegLocalMachine, "Software\\Rights", kKeySetValue, &writeOnly), 0);
    u32 access = 0;
    ASSERT_EQ(RegistryStore::keyAccess(readOnly, &access), 0);
    EXPECT_EQ(access, kKeyRead);
    std::vector<u8> data;
    EXPECT_EQ(RegistryStore::setValue(readOnly, "v", kRegSz, "2", 1), EACCES);
    EXPECT_EQ(RegistryStore::deleteValue(readOnly, "v"), EACCES);
    EXPECT_EQ(RegistryStore::queryValue(writeOnly, "v", nullptr, &data), EACCES);
    EXPECT_EQ(RegistryStore::setValue(writeOnly, "v", kRegSz, "3", 1), 0);
    ASSERT_EQ(RegistryStore::queryValue(readOnly, "v", nullptr, &data), 0);
    EXPECT_EQ(data, bytesOf("3"));

    // Closed and made-up handles are refused; a predefined root is never closed.
    ASSERT_EQ(RegistryStore::closeKey(readOnly), 0);
    EXPECT_EQ(RegistryStore::closeKey(readOnly), EBADF);
    EXPECT_EQ(RegistryStore::queryValue(readOnly, "v", nullptr, &data), EBADF);
    EXPECT_EQ(RegistryStore::setValue(12345, "v", kRegSz, "1", 1), EBADF);
    EXPECT_EQ(RegistryStore::closeKey(kRegLocalMachine), 0);
    RegKey again = 0;
    EXPECT_EQ(RegistryStore::openKey(kRegLocalMachine, "Software", kKeyRead, &again), 0);
    RegistryStore::closeKey(again);
    RegistryStore::closeKey(writeOnly);
}

TEST_F(RegistryStoreTest, CorruptValueFilesAreReportedAndKept)
{
    RegKey key = create("Software\\Corrupt");
    const std::string file = m_root + "/HKEY_LOCAL_MACHINE/Software/Corrupt/%values";
    const std::string magic = "VNREG01\n";
    const std::string cases[] = {
        "garbage",
        magic + std::string("\x05\x00\x00\x00"
                            "ab",
                            6), // name cut short
        magic + std::string("\x01\x00\x00\x00"
                            "a"
                            "\x01\x00\x00\x00",
                            9), // no data length
        magic + std::string("\x01\x00\x00\x00"
                            "a\x01\x00\x00\x00\xff\xff\xff\x7f",
                            13), // huge
        "",
    };
    for (const std::string& content : cases) {
        varnock_test::writeFileBytes(file, content);
        std::vector<u8> data;
        EXPECT_EQ(RegistryStore::queryValue(key, "a", nullptr, &data), EBADMSG);
        EXPECT_EQ(RegistryStore::setValue(key, "b", kRegSz, "x", 1), EBADMSG);
        EXPECT_EQ(varnock_test::readFileBytes(file), content);
    }
    // Something other than a file in its place is corrupt too, and a FIFO never blocks a reader.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    std::vector<std::string> names;
    EXPECT_EQ(RegistryStore::listValueNames(key, &names), EBADMSG);
    EXPECT_EQ(RegistryStore::setValue(key, "b", kRegSz, "x", 1), EBADMSG);
    RegistryStore::closeKey(key);
}

// A registry under a directory the environment names inside a world-writable one (a private
// stand-in for /tmp) may have been made by another user, and holds the certificate stores the
// caller trusts: no level of it is read or written unless it is the caller's (or root's) and
// only its owner may write it.
TEST_F(RegistryStoreTest, ARegistryAnotherUserMadeOrCanChangeIsNeitherReadNorWritten)
{
    const std::string shared = m_dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string base = shared + "/registry";
    setenv("VARNOCK_REGISTRY_DIR", base.c_str(), 1);
    RegKey key = create("Software\\App");
    ASSERT_EQ(RegistryStore::setValue(key, "v", kRegSz, "theirs", 6), 0);
    RegistryStore::closeKey(key);
    const std::string software = base + "/HKEY_LOCAL_MACHINE/Software";
    const std::string values = software + "/App/%values";
    const std::string planted = readFileBytes(values);
    struct Case {
        std::string path;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {base, 65534, 0700},       {base + "/HKEY_LOCAL_MACHINE", geteuid(), 0777},
        {software, 65534, 0700},   {values, 65534, 0600},
        {values, geteuid(), 0620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before;
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        ASSERT_EQ(chown(c.path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);

        RegKey k = 0;
        int rc = RegistryStore::openKey(kRegLocalMachine, "Software\\App", kKeyAllAccess, &k);
        if (c.path == values) {
            ASSERT_EQ(rc, 0);
            std::vector<u8> data;
            rc = RegistryStore::queryValue(k, "v", nullptr, &data);
            EXPECT_TRUE(data.empty());
            EXPECT_EQ(RegistryStore::setValue(k, "v", kRegSz, "mine", 4), rc);
            RegistryStore::closeKey(k);
        } else {
            EXPECT_EQ(
                RegistryStore::createKey(kRegLocalMachine, "Software\\New", kKeyAllAccess, &k), rc);
            EXPECT_EQ(modeOf(software + "/New"), 0u) << "a key was made in it";
        }
        EXPECT_EQ(u32(rc), cryptoerr::kUntrustedStore);
        const std::string text = lastErrorText(rc);
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_EQ(readFileBytes(values), planted);

        ASSERT_EQ(chown(c.path.c_str(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(chmod(c.path.c_str(), before.st_mode & 07777), 0);
        ASSERT_EQ(RegistryStore::openKey(kRegLocalMachine, "Software\\App", kKeyRead, &k), 0);
        RegistryStore::closeKey(k);
    }
}

TEST_F(RegistryStoreTest, DeleteKeyNeedsNoSubKeys)
{
    RegKey leaf = create("Software\\Parent\\Child");
    ASSERT_EQ(RegistryStore::setValue(leaf, "v", kRegSz, "1", 1), 0);
    RegistryStore::closeKey(leaf);
    EXPECT_EQ(RegistryStore::deleteKey(kRegLocalMachine, "software\\parent"), ENOTEMPTY);
    EXPECT_EQ(RegistryStore::deleteKey(kRegLocalMachine, "Software\\Parent\\CHILD"), 0);
    EXPECT_EQ(RegistryStore::deleteKey(kRegLocalMachine, "Software\\Parent"), 0);
    RegKey key = 0;
    EXPECT_EQ(RegistryStore::openKey(kRegLocalMachine, "Software\\Parent", kKeyRead, &key), ENOENT);
    EXPECT_EQ(RegistryStore::deleteKey(kRegLocalMachine, ""), EINVAL);
}

TEST_F(RegistryStoreTest, ConcurrentWritersKeepEveryValue)
{
    RegKey key = create("Software\\Busy");
    constexpr int kThreads = 4, kEach = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([key, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
                RegistryStore::setValue(key, name.c_str(), kRegSz, name.data(),
                                        static_cast<u32>(name.size()));
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<std::string> names;
    ASSERT_EQ(RegistryStore::listValueNames(key, &names), 0);
    EXPECT_EQ(names.size(), size_t(kThreads * kEach));
    RegistryStore::closeKey(key);
}

TEST_F(RegistryStoreTest, RootDirectoryFollowsTheEnvironment)
{
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    struct Case {
        const char* registryDir;
        const char* xdg;
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/r", "/x", "/h", "/r"},
        {nullptr, "/x", "/h", "/x/varnock/registry"},
        {"", "/x", "/h", "/x/varnock/registry"},
        {nullptr, nullptr, "/h", "/h/.config/varnock/registry"},
        {nullptr, "relative", "/h", "/h/.config/varnock/registry"},
        {nullptr, nullptr, nullptr, ""},
    };
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        put("VARNOCK_REGISTRY_DIR", c.registryDir);
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        EXPECT_EQ(RegistryStore::rootDirectory(), c.root);
    }
    RegKey key = 0;
    EXPECT_EQ(RegistryStore::createKey(kRegLocalMachine, "Software", kKeyAllAccess, &key), ENOENT);
    put("XDG_CONFIG_HOME", oldXdg ? savedXdg.c_str() : nullptr);
    put("HOME", oldHome ? savedHome.c_str() : nullptr);
}

TEST_F(RegistryStoreTest, RelativeRootIsCreatedFromTheCurrentDirectory)
{
    // Runs in a fresh copy of this program, since it changes the current directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = m_dir.path();
    EXPECT_EXIT(
        {
            bool ok = chdir(base.c_str()) == 0;
            setenv("VARNOCK_REGISTRY_DIR", "rel/registry", 1);
            RegKey key = 0;
            ok = ok && RegistryStore::createKey(kRegCurrentUser, "K", kKeyAllAccess, &key) == 0;
            ok = ok && modeOf(base + "/rel/registry/HKEY_CURRENT_USER/K") == 0700;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
