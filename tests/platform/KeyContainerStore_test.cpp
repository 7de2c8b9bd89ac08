// Key containers on disk: any name maps to one private directory under its scope's root (and
// never to a path of its own), names match without regard to case, keys round-trip as PKCS#8
// with private modes, and what was not made by the store is not taken for a container.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/platform/LastError.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

class KeyContainerStoreTest : public CryptoEnvTest {
protected:
    // The user scope's root as the store is expected to derive it from the data directory of the
    // test environment. It exists only once a container has been created.
    std::string userRoot() const { return m_userData + "/varnock/keys"; }

    // Returns bare names in the order the file system yields them, which is unspecified, so
    // callers compare counts or lists of at most one name. The iterator leaves out "." and "..".
    static std::vector<std::string> entriesOf(const std::string& dir)
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        return out;
    }

    // Uses lstat so that a link would show its own mode and not that of its target. The mask drops
    // the file type but keeps the set-id and sticky bits, so an unexpected one of these fails the
    // comparison as well.
    static unsigned modeOf(const std::string& path)
    {
        struct stat st;
        EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
        return st.st_mode & 07777;
    }
};

TEST_F(KeyContainerStoreTest, EveryNameBecomesOneHashedDirectoryUnderTheRoot)
{
    // The names include parent directories, separators, control characters and 1000 letters, more
    // than common file systems allow for one name. No two differ only in case, so each must get a
    // container of its own.
    const std::vector<std::string> names = {
        "alice", "..",          ".",    "../../etc/passwd",    "a/b",
        "x\\y",  "with spaces", "\n\t", std::string(1000, 'n')};
    for (const std::string& name : names)
        ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, name)) << name;

    // Equal counts show that no two names shared a directory. The directory name is 64 lowercase
    // hex digits whatever the length or characters of the container name.
    std::vector<std::string> entries = entriesOf(userRoot());
    ASSERT_EQ(names.size(), entries.size());
    for (const std::string& e : entries) {
        EXPECT_EQ(64u, e.size()) << e;
        EXPECT_EQ(std::string::npos, e.find_first_not_of("0123456789abcdef")) << e;
    }
    // Nothing escaped the root: its parent holds only the root itself.
    EXPECT_EQ(std::vector<std::string>{"keys"}, entriesOf(m_userData + "/varnock"));

    std::vector<std::string> listed;
    ASSERT_EQ(0u, KeyContainerStore::listContainers(KeyScope::User, &listed));
    // The listing is expected in sorted order and with the original spellings. These can't be
    // recovered from the hashed directory names, so they have to come from what the store saved in
    // each container.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, listed);
}

TEST_F(KeyContainerStoreTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, "Mail Keys"));
    EXPECT_EQ(cryptoerr::kKeysetExists,
              KeyContainerStore::createContainer(KeyScope::User, "MAIL KEYS"));
    std::string stored;
    // Opening under another spelling succeeds and reports the name given at creation, so a caller
    // can show the first spelling whatever was typed.
    ASSERT_EQ(0u, KeyContainerStore::openContainer(KeyScope::User, "mail keys", &stored));
    EXPECT_EQ("Mail Keys", stored);
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::openContainer(KeyScope::User, "other", nullptr));
}

TEST_F(KeyContainerStoreTest, UnusableNamesAreRefused)
{
    // The length 3 keeps the zero byte inside the second name; without it the string would be
    // plain "a", a valid name. Creating and opening must refuse both names with the parameter
    // error, not with the one for a container that does not exist.
    for (const std::string& name : {std::string(), std::string("a\0b", 3)}) {
        EXPECT_EQ(cryptoerr::kBadKeysetParam,
                  KeyContainerStore::createContainer(KeyScope::User, name));
        EXPECT_EQ(cryptoerr::kBadKeysetParam,
                  KeyContainerStore::openContainer(KeyScope::User, name, nullptr));
    }
}

TEST_F(KeyContainerStoreTest, KeysRoundTripInPrivateFiles)
{
    // The certificate serves only as a source of a real PKCS#8 key, since the store refuses bytes
    // that are not one.
    CertPtr cert = makeCert(simpleSpec("key owner"));
    const auto* key = reinterpret_cast<const u8*>(cert->keyPkcs8.data());
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, "owner"));
    ASSERT_EQ(0u, KeyContainerStore::storePrivateKey(KeyScope::User, "owner", kKeySpecExchange, key,
                                                     cert->keyPkcs8.size()));
    std::vector<u8> back;
    ASSERT_EQ(0u,
              KeyContainerStore::loadPrivateKey(KeyScope::User, "OWNER", kKeySpecExchange, &back));
    EXPECT_EQ(cert->keyPkcs8, std::string(back.begin(), back.end()));
    // The buffer is empty after wiping, so the bytes have to be compared before this call.
    KeyContainerStore::wipeKeyBytes(back);
    EXPECT_TRUE(back.empty());

    // Two different failures: the signature slot is valid but holds no key, which gives
    // kBadKeyset, whereas 3 names no slot at all and gives kBadKeysetParam.
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::loadPrivateKey(KeyScope::User, "owner", kKeySpecSignature, &back));
    EXPECT_EQ(cryptoerr::kBadKeysetParam,
              KeyContainerStore::loadPrivateKey(KeyScope::User, "owner", 3, &back));

    // containerId returns the directory name for a container name, which lets the test look at the
    // files without going through the store. Directories must be 0700 and files 0600, the name
    // file included.
    const std::string dir = userRoot() + "/" + KeyContainerStore::containerId("owner");
    EXPECT_EQ(0700u, modeOf(userRoot()));
    EXPECT_EQ(0700u, modeOf(dir));
    EXPECT_EQ(0600u, modeOf(dir + "/exchange.p8"));
    EXPECT_EQ(0600u, modeOf(dir + "/name"));
    // Only the name and the key: the temporary file was renamed into place.
    EXPECT_EQ(2u, entriesOf(dir).size());
}

TEST_F(KeyContainerStoreTest, BytesThatAreNotAKeyAreNotStored)
{
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, "owner"));
    // The container exists and the slot is valid, so the refusal can only come from a check of the
    // content before it is written.
    const u8 junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(cryptoerr::kBadKeysetParam,
              KeyContainerStore::storePrivateKey(KeyScope::User, "owner", kKeySpecExchange, junk,
                                                 sizeof junk));
    // The opposite case: the key is good but the container is missing. Storing must not create it
    // on the way.
    CertPtr cert = makeCert(simpleSpec("k"));
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::storePrivateKey(KeyScope::User, "missing", kKeySpecExchange,
                                                 reinterpret_cast<const u8*>(cert->keyPkcs8.data()),
                                                 cert->keyPkcs8.size()));
}

TEST_F(KeyContainerStoreTest, LinksAndForeignDirectoriesAreNoContainers)
{
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, "real"));
    const std::string id = KeyContainerStore::containerId("linked");
    // The link sits exactly where the container "linked" would be and leads to a valid container.
    // Opening it must still fail, or one name could reach the keys of another.
    ASSERT_EQ(0, symlink((userRoot() + "/" + KeyContainerStore::containerId("real")).c_str(),
                         (userRoot() + "/" + id).c_str()));
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::openContainer(KeyScope::User, "linked", nullptr));
    // A directory whose name file does not hash to its name is not listed.
    const std::string foreign = userRoot() + "/" + std::string(64, 'a');
    ASSERT_EQ(0, mkdir(foreign.c_str(), 0700));
    writeFileBytes(foreign + "/name", "someone");
    std::vector<std::string> listed;
    // Listing succeeds in spite of both strangers and leaves them out, so one odd entry does not
    // hide the real containers.
    ASSERT_EQ(0u, KeyContainerStore::listContainers(KeyScope::User, &listed));
    EXPECT_EQ(std::vector<std::string>{"real"}, listed);
}

TEST_F(KeyContainerStoreTest, ScopesAreSeparateAndDeleteRemovesEverything)
{
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::Machine, "shared"));
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::openContainer(KeyScope::User, "shared", nullptr));
    EXPECT_EQ(0u, KeyContainerStore::openContainer(KeyScope::Machine, "shared", nullptr));
    EXPECT_EQ(m_machineKeys, KeyContainerStore::rootDirectory(KeyScope::Machine));
    // Exactly one entry means that creating a container leaves no helper files next to it in the
    // root.
    EXPECT_EQ(1u, entriesOf(m_machineKeys).size());

    CertPtr cert = makeCert(simpleSpec("k"));
    // A key is stored first so that deletion has to clear a directory that holds more than the
    // name file.
    ASSERT_EQ(0u, KeyContainerStore::storePrivateKey(
                      KeyScope::Machine, "shared", kKeySpecSignature,
                      reinterpret_cast<const u8*>(cert->keyPkcs8.data()), cert->keyPkcs8.size()));
    ASSERT_EQ(0u, KeyContainerStore::deleteContainer(KeyScope::Machine, "shared"));
    EXPECT_TRUE(entriesOf(m_machineKeys).empty());
    // Deleting again reports a missing container instead of success, so callers can tell the two
    // apart.
    EXPECT_EQ(cryptoerr::kBadKeyset,
              KeyContainerStore::deleteContainer(KeyScope::Machine, "shared"));
}

// A store under a directory the environment names inside a world-writable one (a private
// stand-in for /tmp) may have been made by another user: its keys are not taken for the
// caller's, and the caller's keys are not written into it. The same holds for a store that
// others may change, and for each container and key file in it.
TEST_F(KeyContainerStoreTest, AStoreAnotherUserMadeOrCanChangeIsNeitherReadNorWritten)
{
    const std::string shared = m_dir.file("shared");
    // The mode is set by a separate chmod because mkdir applies the umask, which would normally
    // take away write access for others. 01777 is the mode /tmp usually has.
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    const std::string root = shared + "/keys";
    // This has to come before the first store call below, so that the containers are made under
    // the new root and not in the directory the fixture set up.
    setenv("VARNOCK_MACHINE_KEYS_DIR", root.c_str(), 1);
    CertPtr theirs = makeCert(simpleSpec("planted key"));
    CertPtr mine = makeCert(simpleSpec("my key"));
    auto bytes = [](const CertPtr& c) { return reinterpret_cast<const u8*>(c->keyPkcs8.data()); };
    // Containers and key are made while ownership and modes are still in order, since the store
    // would refuse to create them once a case has changed the root. "other" stays untouched to
    // show how far each refusal reaches.
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::Machine, "app"));
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::Machine, "other"));
    ASSERT_EQ(0u, KeyContainerStore::storePrivateKey(KeyScope::Machine, "app", kKeySpecExchange,
                                                     bytes(theirs), theirs->keyPkcs8.size()));
    const std::string container = root + "/" + KeyContainerStore::containerId("app");
    const std::string keyFile = container + "/exchange.p8";
    const uid_t me = geteuid();
    struct Case {
        const char* what;
        std::string path;
        uid_t owner;
        mode_t mode;
        const char* why;
        std::vector<std::string> listed;
    };
    // The last column holds the names still listed. A bad root hides everything, a bad container
    // only itself, and a bad key file nothing, because listing does not depend on the keys. The
    // fourth column is the part of the error text that gives the reason.
    const Case cases[] = {
        {"root of another user", root, 65534, 0700, "uid 65534", {}},
        {"root others may change", root, me, 0777, "may be changed", {}},
        {"container of another user", container, 65534, 0700, "uid 65534", {"other"}},
        {"key file its group may change", keyFile, me, 0660, "may be changed", {"app", "other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat before;
        // Owner and mode are saved here and put back at the end of the round, as the next case
        // needs everything but its own path in order.
        ASSERT_EQ(0, stat(c.path.c_str(), &before));
        // Giving a file to another user takes root rights, so the test has to run with them. Root
        // could also read these files regardless of their modes, which means a refusal must come
        // from the store's own check and not from the system denying access.
        ASSERT_EQ(0, chown(c.path.c_str(), c.owner, c.owner));
        ASSERT_EQ(0, chmod(c.path.c_str(), c.mode));

        std::vector<u8> back;
        EXPECT_EQ(
            cryptoerr::kUntrustedStore,
            KeyContainerStore::loadPrivateKey(KeyScope::Machine, "app", kKeySpecExchange, &back));
        EXPECT_TRUE(back.empty());
        // The text is fetched before the next store call, so that it describes the failed load. It
        // has to name the offending path, which may be the root or the container rather than the
        // key file asked for.
        const std::string text = lastErrorText(int(cryptoerr::kUntrustedStore));
        EXPECT_NE(std::string::npos, text.find(c.path)) << text;
        EXPECT_NE(std::string::npos, text.find(c.why)) << text;
        std::vector<std::string> listed;
        const u32 listRc = KeyContainerStore::listContainers(KeyScope::Machine, &listed);
        // Only a bad root makes the listing fail as a whole. With a bad container or key file it
        // succeeds, and the list shows what is left.
        EXPECT_EQ(c.path == root ? cryptoerr::kUntrustedStore : 0u, listRc);
        EXPECT_EQ(c.listed, listed);
        // When only the key file was changed, root and container still pass their checks, so
        // opening is not expected to fail there.
        if (c.path != keyFile) {
            EXPECT_EQ(cryptoerr::kUntrustedStore,
                      KeyContainerStore::openContainer(KeyScope::Machine, "app", nullptr));
            EXPECT_EQ(cryptoerr::kUntrustedStore,
                      KeyContainerStore::storePrivateKey(KeyScope::Machine, "app", kKeySpecExchange,
                                                         bytes(mine), mine->keyPkcs8.size()));
            // Reads the file directly, past the store, to show that the refused call did not
            // replace the key before it returned its error.
            EXPECT_EQ(theirs->keyPkcs8, readFileBytes(keyFile)) << "the caller's key went in";
        }
        // A new container would be created directly in the root, so a bad root must refuse it. The
        // count stays at two, for "app" and "other".
        if (c.path == root) {
            EXPECT_EQ(cryptoerr::kUntrustedStore,
                      KeyContainerStore::createContainer(KeyScope::Machine, "new"));
            EXPECT_EQ(2u, entriesOf(root).size());
        }

        // After owner and mode are restored the same load must work again. This shows that the
        // refusal depends on the current state of the files and is not remembered, and it confirms
        // that the next case starts from an intact store.
        ASSERT_EQ(0, chown(c.path.c_str(), before.st_uid, before.st_gid));
        ASSERT_EQ(0, chmod(c.path.c_str(), before.st_mode & 07777));
        ASSERT_EQ(0u, KeyContainerStore::loadPrivateKey(KeyScope::Machine, "app", kKeySpecExchange,
                                                        &back));
        KeyContainerStore::wipeKeyBytes(back);
    }
}

} // namespace
