// Certificate stores of every back end: adding (with the add-newer rule and duplicates),
// finding, removing, read-only stores, persistence with the properties, file stores that shrink,
// corrupt files, names that would leave the store root, the finder for signing and encrypting,
// issuer chains and the trust the stores give the chain engine.

#include "support/CertFactory.h"
#include "support/RecordingLog.h"
#include "support/StoreEnv.h"
#include <varnock/crypto/CertChain.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

using Opener = std::function<std::unique_ptr<CertificateStore>(const std::string& dir,
                                                               bool readOnly, LogBase* log)>;

// One row of the table that runs StoreBackendTest. The name ends up in the test's name and in the
// message when an open fails; persistent says whether a second open finds what the first one
// wrote.
struct Backend {
    const char* name;
    Opener open;
    bool persistent;
};

// Gives the serial as hex text. A serial byte of 0x0a comes out as "0a", in lower case and with
// its leading zero, which is the form the expectations below compare with.
std::string serialOf(const Certificate& c)
{
    StringBuffer s;
    c.getSerialNumberHex(s);
    return s.getString();
}

// Each spec gets a serial of a single byte, so a test can tell which certificate it got back by
// looking at the serial alone.
CertSpec leafSpec(const std::string& cn, unsigned char serial)
{
    CertSpec spec = simpleSpec(cn);
    spec.serial = {serial};
    return spec;
}

// Only the File row uses the directory argument; the others are located by fixed names. The Memory
// row also ignores the read-only flag, which is why the read-only test leaves it out. Names must
// be unique and made of letters, digits or underscores, because gtest builds test names from them.
const Backend kBackends[] = {
    {"Memory",
     [](const std::string&, bool, LogBase* log) {
         return CertificateStore::createMemoryStore(log);
     },
     false},
    {"UserMy",
     [](const std::string&, bool ro, LogBase* log) {
         return CertificateStore::openCurrentUserSystemStore(ro, log);
     },
     true},
    {"MachineCa",
     [](const std::string&, bool ro, LogBase* log) {
         return CertificateStore::openLocalMachineCaStore(ro, log);
     },
     true},
    {"UserAddressBook",
     [](const std::string&, bool ro, LogBase* log) {
         return CertificateStore::openSystemStore(false, "AddressBook", ro, log);
     },
     true},
    {"MachineRegistry",
     [](const std::string&, bool ro, LogBase* log) {
         // The writable opener takes no read-only flag, so the two modes go through different
         // functions. Both must name the same hive and key, or a read-only open would not see what
         // the writable one stored.
         return ro ? CertificateStore::openLocalMachineRegistryStore("Software/Test/Certs", true,
                                                                     log)
                   : CertificateStore::openRegistryStore("Software/Test/Certs", log);
     },
     true},
    {"UserRegistry",
     [](const std::string&, bool ro, LogBase* log) {
         // The same arrangement for the user's hive, this time with backslashes between the
         // levels, so both separators run through the whole suite.
         return ro ? CertificateStore::openCurrentUserRegistryStore("Software\\Test\\Certs", true,
                                                                    log)
                   : CertificateStore::openRegistryStoreCurrentUser("Software\\Test\\Certs", log);
     },
     true},
    {"File",
     [](const std::string& dir, bool ro, LogBase* log) {
         // The file name is fixed inside the test's directory, so a later open in the same test
         // reaches the same file.
         return CertificateStore::openFileStore((dir + "/certs.store").c_str(), ro, log);
     },
     true},
};

// Runs every TEST_P below once for each row of kBackends. The tests get their stores through
// open() and reopen() and so hold for all back ends alike.
class StoreBackendTest : public StoreEnvTest, public ::testing::WithParamInterface<Backend> {
protected:
    // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. A failed
    // open therefore still returns null, and the caller has to check the pointer before using it.
    std::unique_ptr<CertificateStore> open(bool readOnly = false, LogBase* log = nullptr)
    {
        std::unique_ptr<CertificateStore> store = GetParam().open(m_dir.path(), readOnly, log);
        EXPECT_TRUE(store) << GetParam().name;
        return store;
    }
    // The same store again: a new object for the stores that persist.
    std::unique_ptr<CertificateStore> reopen(std::unique_ptr<CertificateStore>& store)
    {
        // A memory store lives only in its object, so that object is handed back; opening a new
        // one would give an empty store.
        if (!GetParam().persistent) return std::move(store);
        // The old object is destroyed first, so what the new one shows can come only from storage
        // and not from state the old one still held. The new store is always writable.
        store.reset();
        return open();
    }
};

TEST_P(StoreBackendTest, AddsFindsAndRemovesByIssuerAndSerial)
{
    CertPtr alice = makeCert(leafSpec("Alice Example", 0x0a));
    CertSpec bobSpec = leafSpec("Bob Example", 0x0b);
    // Only Bob has an organisation and an e-mail address, so the finds by O and E below can have
    // just one right answer.
    bobSpec.subject.push_back({"O", "Example Org"});
    bobSpec.subject.push_back({"emailAddress", "bob@example.com"});
    CertPtr bob = makeCert(bobSpec);

    std::unique_ptr<CertificateStore> store = open();
    ASSERT_TRUE(store);
    RecordingLog log;
    ASSERT_TRUE(addTo(*store, alice->der, &log)) << log.all();
    EXPECT_TRUE(log.has("I:Successfully added certificate to certificate store.")) << log.all();
    ASSERT_TRUE(addTo(*store, bob->der));
    // A fresh log, so the message about the duplicate cannot be confused with those of the first
    // add. Adding a certificate that is already there counts as success.
    RecordingLog again;
    EXPECT_TRUE(addTo(*store, alice->der, &again));
    EXPECT_TRUE(again.has("I:Certificate already exists in store, no need to add.")) << again.all();

    store = reopen(store);
    ASSERT_TRUE(store);
    EXPECT_EQ(serialsOf(*store), (std::vector<std::string>{"0a", "0b"}));
    EXPECT_EQ(store->getNumCertificates(), 2);
    // Valid indexes are 0 and 1 here; the index equal to the count gives null.
    EXPECT_FALSE(store->getCertificate(2));

    // The query is in upper case while the stored serial reads "0a", so the match must ignore
    // case. The subject finds below also vary the case of their queries.
    std::unique_ptr<Certificate> found = store->findBySerial("0A");
    ASSERT_TRUE(found);
    EXPECT_EQ(serialOf(*found), "0a");
    ASSERT_TRUE(found = store->findBySubjectCN("bob example"));
    EXPECT_EQ(serialOf(*found), "0b");
    ASSERT_TRUE(found = store->findBySubjectO("EXAMPLE ORG"));
    EXPECT_EQ(serialOf(*found), "0b");
    ASSERT_TRUE(found = store->findBySubjectE("Bob@Example.com"));
    EXPECT_EQ(serialOf(*found), "0b");
    ASSERT_TRUE(found = store->findBySubject("Alice Example"));
    EXPECT_EQ(serialOf(*found), "0a");
    EXPECT_FALSE(store->findBySubjectCN("Carol"));

    // The issuer and serial are taken from a separately parsed copy of Bob, so the lookup depends
    // on the values and not on an object that came from the store.
    CertIssuerSerial id;
    ASSERT_TRUE(certIssuerSerial(*certOf(bob->der)->getContext(), &id));
    CertContextRef byId(store->findSubjectCertContext(id));
    ASSERT_TRUE(byId);
    EXPECT_EQ(std::string(byId.get()->encoded().begin(), byId.get()->encoded().end()), bob->der);

    // The victim is parsed from the DER and never came out of the store, so removal has to match
    // by content. It leaves the caller's object usable, and a second removal returns false because
    // nothing matches any more.
    std::unique_ptr<Certificate> victim = certOf(alice->der);
    ASSERT_TRUE(store->removeCertificate(victim.get(), nullptr));
    EXPECT_TRUE(victim->hasContext());
    EXPECT_FALSE(store->removeCertificate(victim.get(), nullptr));
    // Opening the store again shows that the removal reached storage and not just the object in
    // memory.
    store = reopen(store);
    EXPECT_EQ(serialsOf(*store), (std::vector<std::string>{"0b"}));
}

TEST_P(StoreBackendTest, AddNewerKeepsTheLaterOfTwoCopiesOfOneIssuerAndSerial)
{
    const long long now = nowSeconds();
    CertSpec older = leafSpec("Same Name", 0x21);
    older.notBefore = now - 20 * 86400;
    // The copy keeps the subject and serial and changes only the start of validity: 20 days ago
    // for the old one, 2 days ago for the new one. To the store they are two versions of one
    // entry.
    CertSpec newer = older;
    newer.notBefore = now - 2 * 86400;
    CertPtr oldCert = makeCert(older);
    CertPtr newCert = makeCert(newer);

    std::unique_ptr<CertificateStore> store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(addTo(*store, oldCert->der));
    ASSERT_TRUE(addTo(*store, newCert->der));
    RecordingLog log;
    // Offering the older copy again reports success but changes nothing. Callers cannot read a
    // true result as proof that their exact bytes are now in the store.
    EXPECT_TRUE(addTo(*store, oldCert->der, &log));
    EXPECT_TRUE(log.has("I:Certificate already exists in store, no need to add.")) << log.all();
    store = reopen(store);
    // A count of one shows that the newer certificate replaced the older one and was not added
    // beside it.
    ASSERT_EQ(store->getNumCertificates(), 1);
    std::unique_ptr<Certificate> kept = store->getCertificate(0);
    // Both versions have the same serial, so only the full encoding can tell which one was kept.
    EXPECT_EQ(std::string(kept->getEncoded()->begin(), kept->getEncoded()->end()), newCert->der);
}

TEST_P(StoreBackendTest, KeepsTheKeyLinkAndFriendlyNameAndCompletesAnEntryThatLacksThem)
{
    CertPtr made = makeCert(leafSpec("Linked", 0x31));
    std::unique_ptr<CertificateStore> store = open();
    ASSERT_TRUE(store);
    // The first add stores the bare certificate with no properties, which leaves an entry for the
    // later add to complete.
    ASSERT_TRUE(addTo(*store, made->der));

    std::unique_ptr<Certificate> linked = certOf(made->der);
    KeyProviderInfo info;
    info.containerName = "my container";
    info.providerName = "Microsoft Strong Cryptographic Provider";
    info.machineKeyset = true;
    info.keySpec = kKeySpecSignature;
    linked->getContext()->setKeyProviderInfo(&info);
    const std::string friendly = "Linked \xc3\xa9";
    // The name ends in a non-ASCII character and is stored by length without a terminator, so it
    // must come back byte for byte.
    linked->getContext()->setProperty(
        kCertFriendlyNameProp, reinterpret_cast<const u8*>(friendly.data()), friendly.size());
    // The certificate is the same one, so this add meets an existing entry. The store must merge
    // the key link and the friendly name into it instead of dropping them along with the
    // duplicate.
    ASSERT_TRUE(store->addCertificate(linked.get(), nullptr));

    store = reopen(store);
    std::unique_ptr<Certificate> back = store->getCertificate(0);
    ASSERT_TRUE(back);
    KeyProviderInfo read;
    ASSERT_TRUE(back->getContext()->getKeyProviderInfo(&read));
    EXPECT_EQ(read.containerName, info.containerName);
    EXPECT_EQ(read.providerName, info.providerName);
    EXPECT_TRUE(read.machineKeyset);
    EXPECT_EQ(read.keySpec, kKeySpecSignature);
    std::vector<u8> name;
    ASSERT_TRUE(back->getContext()->getProperty(kCertFriendlyNameProp, &name));
    EXPECT_EQ(std::string(name.begin(), name.end()), friendly);
}

TEST_P(StoreBackendTest, AStoreOpenedReadOnlyRefusesChanges)
{
    if (!GetParam().persistent) return; // a memory store has no read-only form
    CertPtr a = makeCert(leafSpec("Kept", 0x41));
    CertPtr b = makeCert(leafSpec("Refused", 0x42));
    {
        // The scope closes the writable store before the read-only one is opened. It is also
        // needed to create the store, since a read-only open of a missing file or registry key
        // fails.
        std::unique_ptr<CertificateStore> writable = open();
        ASSERT_TRUE(writable && addTo(*writable, a->der));
    }
    std::unique_ptr<CertificateStore> store = open(true);
    ASSERT_TRUE(store);
    RecordingLog log;
    EXPECT_FALSE(addTo(*store, b->der, &log));
    EXPECT_TRUE(log.has("E:(addCertificate) Access is denied.")) << log.all();
    std::unique_ptr<Certificate> kept = certOf(a->der);
    EXPECT_FALSE(store->removeCertificate(kept.get(), nullptr));
    // The refused object is dropped and the store read afresh, which shows that neither the add
    // nor the removal reached storage: only serial 41 is left.
    store.reset();
    EXPECT_EQ(serialsOf(*open(true)), (std::vector<std::string>{"41"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreBackendTest, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // Gives names such as
                             // Backends/StoreBackendTest.AStoreOpenedReadOnlyRefusesChanges/File,
                             // so a failure shows its back end at once.
                             return std::string(info.param.name);
                         });

class CertificateStoreTest : public StoreEnvTest {};

TEST_F(CertificateStoreTest, LocationTextsAndTheEmptyMachineRoot)
{
    // The openers are stored as functions so that each store is opened inside the loop, right
    // before its own checks.
    struct Case {
        std::function<std::unique_ptr<CertificateStore>()> open;
        std::string location;
    };
    const std::string file = m_dir.file("s.store");
    const Case cases[] = {
        {[] { return CertificateStore::openLocalMachineSystemStore(true, nullptr); },
         "(registry) HKEY_LOCAL_MACHINE/[Local Machine Certificate Store]"},
        {[] { return CertificateStore::openCurrentUserSystemStore(true, nullptr); },
         "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]"},
        {[] { return CertificateStore::openLocalMachineRootStore(true, nullptr); },
         "(registry) HKEY_LOCAL_MACHINE/[ROOT Local Machine Certificate Store]"},
        {[] { return CertificateStore::openLocalMachineAuthRootStore(true, nullptr); },
         "(registry) HKEY_LOCAL_MACHINE/[AuthRoot Local Machine Certificate Store]"},
        {[] { return CertificateStore::openCurrentUserCaStore(true, nullptr); },
         "(registry) HKEY_CURRENT_USER/[CA Current User Certificate Store]"},
        {[] { return CertificateStore::openRegistryStore("a/b", nullptr); },
         "(registry) HKEY_LOCAL_MACHINE/a/b"},
        {[] { return CertificateStore::createMemoryStore(nullptr); },
         "[In-Memory Certificate Store]"},
        {[&] { return CertificateStore::createFileStore(file.c_str(), nullptr); },
         "(file) " + file},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CertificateStore> store = c.open();
        ASSERT_TRUE(store) << c.location;
        StringBuffer location;
        store->getStoreLocation(location);
        EXPECT_EQ(location.getString(), c.location);
        // Every store starts empty. The system stores are opened read-only here although nothing
        // has created them, so for them a missing store reads as an empty one and not as an error.
        EXPECT_EQ(store->getNumCertificates(), 0) << c.location;
    }
}

TEST_F(CertificateStoreTest, SavingAFileStoreReplacesItWithExactlyTheNewContent)
{
    const std::string path = m_dir.file("shrink.store");
    CertPtr big = makeCert(leafSpec("A certificate with a long name to make it big", 0x51));
    CertPtr small = makeCert(leafSpec("S", 0x52));
    std::unique_ptr<CertificateStore> store =
        CertificateStore::createFileStore(path.c_str(), nullptr);
    ASSERT_TRUE(store);
    ASSERT_TRUE(addTo(*store, big->der));
    ASSERT_TRUE(addTo(*store, small->der));
    const std::string before = readFileBytes(path);
    // Makes sure the DER stands unchanged in the file. Without this, the search after the removal
    // would find nothing whether or not the certificate was really gone.
    ASSERT_NE(before.find(big->der), std::string::npos);

    std::unique_ptr<Certificate> gone = certOf(big->der);
    ASSERT_TRUE(store->removeCertificate(gone.get(), nullptr));
    // Nothing called save() in between, so removeCertificate itself must have written the file.
    const std::string after = readFileBytes(path);
    EXPECT_EQ(after.find(big->der), std::string::npos);
    EXPECT_NE(after.find(small->der), std::string::npos);
    // The file must shrink by at least the size of the removed DER. If it had 1500 bytes and the
    // certificate 700, the new size has to be below 801, so at most 800.
    EXPECT_LT(after.size(), before.size() - big->der.size() + 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the file, whatever the umask of the process is.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A clone shares the certificates but cannot write the file.
    std::unique_ptr<CertificateStore> copy = store->clone(nullptr);
    EXPECT_EQ(copy->getNumCertificates(), 1);
    RecordingLog log;
    EXPECT_FALSE(copy->save(&log));
    EXPECT_TRUE(log.hasPrefix("E:(savingCertStore) ")) << log.all();
    EXPECT_EQ(readFileBytes(path), after);

    // A file whose name is as long as a name may be is written through a temporary file whose
    // own name still fits.
    const std::string longPath = m_dir.file(std::string(250, 'n') + ".sst");
    std::unique_ptr<CertificateStore> longName =
        CertificateStore::createFileStore(longPath.c_str(), nullptr);
    ASSERT_TRUE(longName);
    EXPECT_TRUE(addTo(*longName, small->der));
    EXPECT_NE(readFileBytes(longPath).find(small->der), std::string::npos);
}

TEST_F(CertificateStoreTest, FileStoreFailuresLeaveTheFileAsItWas)
{
    CertPtr a = makeCert(leafSpec("A", 0x61));
    const std::string path = m_dir.file("ro.store");
    {
        std::unique_ptr<CertificateStore> s =
            CertificateStore::createFileStore(path.c_str(), nullptr);
        ASSERT_TRUE(s && addTo(*s, a->der));
    }
    const std::string saved = readFileBytes(path);
    std::unique_ptr<CertificateStore> ro =
        CertificateStore::openFileStore(path.c_str(), true, nullptr);
    ASSERT_TRUE(ro);
    // A refused add must not touch the file at all, so the bytes are compared with those saved
    // earlier.
    EXPECT_FALSE(addTo(*ro, makeCert(leafSpec("B", 0x62))->der));
    EXPECT_EQ(readFileBytes(path), saved);

    RecordingLog missing;
    // A read-only open never creates the file; it fails with the system's own error text.
    EXPECT_FALSE(CertificateStore::openFileStore(m_dir.file("none").c_str(), true, &missing));
    EXPECT_TRUE(missing.has("E:No such file or directory")) << missing.all();

    // Corrupt files of several kinds are refused in both modes and never overwritten.
    const std::string corrupt[] = {"not a store", saved.substr(0, saved.size() - 1), saved + "x",
                                   std::string("VNCSTOR1\x01\0\0\0\x02\0\0\0\0\0\0\0", 20)};
    // The second and third strings are the valid store with its last byte cut off and with one
    // byte added, so both missing and trailing data must be noticed. The last string is given its
    // length of 20 because it contains zero bytes, at which a plain C string would end.
    for (const std::string& bytes : corrupt) {
        writeFileBytes(path, bytes);
        RecordingLog log;
        // The writable open is the risky one, as it could take an unreadable file for a new store
        // and write over it. The comparison of bytes at the end of the loop rules that out.
        EXPECT_FALSE(CertificateStore::openFileStore(path.c_str(), false, &log));
        EXPECT_FALSE(CertificateStore::openFileStore(path.c_str(), true, nullptr));
        EXPECT_TRUE(log.hasPrefix("E:The data is not a valid encoding")) << log.all();
        EXPECT_EQ(readFileBytes(path), bytes);
    }
}

TEST_F(CertificateStoreTest, NamesFromApplicationsNeverLeaveTheStoreRoot)
{
    // Covers parent and current-directory levels at the start and in the middle, a backslash as
    // separator, and paths that have no level left once empty ones are dropped.
    for (const char* path : {"../outside", "a/../../b", "a/./b", "..\\x", "", "///"}) {
        RecordingLog log;
        EXPECT_FALSE(CertificateStore::openRegistryStore(path, &log)) << path;
        EXPECT_FALSE(CertificateStore::openRegistryStoreCurrentUser(path, nullptr)) << path;
        EXPECT_FALSE(log.lines.empty()) << path;
    }
    // The name of a system store is a single level, so here any separator is refused, unlike in a
    // registry path. A leading dot, an empty name and a line break are refused too.
    for (const char* name : {"../ROOT", "a/b", ".hidden", "x\\y", "", "..", "a\nb"})
        EXPECT_FALSE(CertificateStore::openSystemStore(true, name, false, nullptr)) << name;
    struct stat st;
    EXPECT_NE(stat(m_dir.file("outside").c_str(), &st), 0);
    EXPECT_NE(stat(m_dir.file("b").c_str(), &st), 0);
    // Levels separated by either slash and empty levels name the same key.
    std::unique_ptr<CertificateStore> a = CertificateStore::openRegistryStore("x//y/", nullptr);
    ASSERT_TRUE(a && addTo(*a, makeCert(leafSpec("R", 0x71))->der));
    // "x//y/" and "x\y" both come down to the levels x and y, so the certificate added through the
    // first path is counted through the second.
    std::unique_ptr<CertificateStore> b =
        CertificateStore::openLocalMachineRegistryStore("x\\y", true, nullptr);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getNumCertificates(), 1);
    EXPECT_FALSE(CertificateStore::openLocalMachineRegistryStore("x/z", true, nullptr));
}

TEST_F(CertificateStoreTest, TheFinderForSigningAndEncryptingSkipsUnusableCertificates)
{
    const long long now = nowSeconds();
    CertPtr root = makeCert(simpleSpec("Mail Root", true));
    // The specs differ only in serial and validity; address and key usage stay the same. When the
    // finder passes one over, the reason can only be its dates or its revocation.
    auto mailSpec = [&](unsigned char serial, long long from, long long to) {
        CertSpec spec = leafSpec("Mail User", serial);
        spec.sanEmails = {"user@example.com"};
        spec.extKeyUsage = "emailProtection";
        spec.notBefore = from;
        spec.notAfter = to;
        return spec;
    };
    CertPtr expired = makeCert(mailSpec(0x01, now - 100 * 86400, now - 10 * 86400), root.get());
    CertPtr future = makeCert(mailSpec(0x02, now + 10 * 86400, now + 100 * 86400), root.get());
    // Has the same validity as the good certificate below, so only the CRL entry for serial 0x03
    // separates the two.
    CertPtr revoked = makeCert(mailSpec(0x03, now - 86400, now + 86400 * 30), root.get());
    CertPtr good = makeCert(mailSpec(0x04, now - 86400, now + 86400 * 30), root.get());
    // The trust source, the root and the CRL must be in place before the search, because the
    // finder checks revocation while it chooses.
    setCertTrustSource(m_trust);
    trustRoot(root->der);
    // The list runs from an hour ago until tomorrow, so it is current while the test runs.
    addCrl(makeCrl(*root, {{0x03}}, now - 3600, now + 86400));

    std::unique_ptr<CertificateStore> store = CertificateStore::createMemoryStore(nullptr);
    for (const CertPtr& c : {expired, future, revoked})
        ASSERT_TRUE(addTo(*store, c->der));
    RecordingLog log;
    // With only unusable candidates the finder returns null instead of the least bad one, and the
    // log gives the reason for each kind it skipped.
    EXPECT_FALSE(store->findEmailCertForUse("user@example.com", &log));
    EXPECT_TRUE(log.has("reason=expired or not yet valid")) << log.all();
    EXPECT_TRUE(log.has("reason=revoked")) << log.all();
    // The listing finders still list them.
    EXPECT_EQ(store->getNumCertificates(), 3);
    EXPECT_TRUE(store->findEmailCert("user@example.com", true));
    EXPECT_TRUE(store->findBySerial("01"));

    ASSERT_TRUE(addTo(*store, good->der));
    std::unique_ptr<Certificate> chosen = store->findEmailCertForUse("USER@example.com", nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(serialOf(*chosen), "04");
}

TEST_F(CertificateStoreTest, SubjectFindsSkipExpiredCertificatesAndReadQuotedNames)
{
    const long long now = nowSeconds();
    // The comma inside the name forces quoting when the subject is written as a DN, so the finders
    // have to read the quoted form back to the plain value.
    CertSpec old = leafSpec("Example, Corp", 0x11);
    old.notBefore = now - 100 * 86400;
    old.notAfter = now - 86400;
    CertSpec quoted = leafSpec("Example, Corp", 0x12);
    std::unique_ptr<CertificateStore> store = CertificateStore::createMemoryStore(nullptr);
    ASSERT_TRUE(addTo(*store, makeCert(old)->der));
    // A find by subject passes over the expired certificate, while the find by serial on the next
    // line still returns it.
    EXPECT_FALSE(store->findBySubjectCN("Example, Corp"));
    EXPECT_TRUE(store->findBySerial("11"));
    ASSERT_TRUE(addTo(*store, makeCert(quoted)->der));
    std::unique_ptr<Certificate> found = store->findBySubjectCN("example, corp");
    ASSERT_TRUE(found);
    EXPECT_EQ(serialOf(*found), "12");
    StringBuffer dn;
    found->getSubjectDN(dn);
    // The DN text comes from the certificate itself, so what getSubjectDN writes must be something
    // the finder can read, quotes included.
    EXPECT_TRUE(store->findBySubjectDN(dn.getString(), false));
    EXPECT_FALSE(store->findBySubjectDN("CN=example, corp", true));
}

TEST_F(CertificateStoreTest, ChainsComeFromTheStoresAndNeverHoldTheRoot)
{
    CertPtr root = makeCert(simpleSpec("Chain Root", true));
    CertPtr upper = makeCert(simpleSpec("Chain Upper CA", true), root.get());
    CertPtr lower = makeCert(simpleSpec("Chain Lower CA", true), upper.get());
    CertPtr leaf2 = makeCert(leafSpec("Two", 0x02), upper.get());
    CertPtr leaf3 = makeCert(leafSpec("Three", 0x03), lower.get());
    // Root, upper and lower CA go into three different stores, two of the machine and one of the
    // user. The chain for "Three" is complete only if the builder searches both CA stores.
    auto rootStore = CertificateStore::openLocalMachineRootStore(false, nullptr);
    auto caStore = CertificateStore::openLocalMachineCaStore(false, nullptr);
    auto userCa = CertificateStore::openCurrentUserCaStore(false, nullptr);
    ASSERT_TRUE(rootStore && caStore && userCa);
    ASSERT_TRUE(addTo(*rootStore, root->der));
    ASSERT_TRUE(addTo(*caStore, upper->der));
    ASSERT_TRUE(addTo(*userCa, lower->der));

    struct Case {
        const MadeCert* cert;
        std::vector<std::string> chain;
    };
    // The root is left off the end of every chain built for another certificate, so the upper CA
    // gives a chain of one. A root passed in itself is still listed, as the certificate the chain
    // starts from.
    const Case cases[] = {
        {root.get(), {"CN=Chain Root"}},
        {upper.get(), {"CN=Chain Upper CA"}},
        {leaf2.get(), {"CN=Two", "CN=Chain Upper CA"}},
        {leaf3.get(), {"CN=Three", "CN=Chain Lower CA", "CN=Chain Upper CA"}},
    };
    for (const Case& c : cases) {
        CertChain chain;
        // The parsed certificate is a temporary and is gone after this statement, so everything
        // read from the chain below has to be held by the chain itself.
        ASSERT_TRUE(chain.buildChain(*certOf(c.cert->der)));
        std::vector<std::string> subjects;
        for (int i = 0; i < chain.getNumCerts(); ++i) {
            StringBuffer dn;
            chain.getCertificate(i)->getSubjectDN(dn);
            subjects.push_back(dn.getString());
            EXPECT_TRUE(chain.getCertContext(i));
        }
        EXPECT_EQ(subjects, c.chain);
        // The index just past the end gives null, as getCertificate does on a store.
        EXPECT_FALSE(chain.getCertContext(chain.getNumCerts()));
    }
}

TEST_F(CertificateStoreTest, TrustComesFromTheRootStoresAndTheBundleOnlyOnRequest)
{
    CertPtr root = makeCert(simpleSpec("Trust Root", true));
    CertPtr leaf = makeCert(leafSpec("Trusted Leaf", 0x05), root.get());
    EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());

    const std::string bundle = m_dir.file("bundle.pem");
    // Text before the first PEM block must be skipped, and the second certificate shows that
    // reading goes on after the first.
    writeFileBytes(bundle, "junk before\n" + root->pem + makeCert(simpleSpec("Other", true))->pem);
    setenv("VARNOCK_SYSTEM_CA_FILE", bundle.c_str(), 1);
    // Naming a bundle is not enough: the root counts only while VARNOCK_TRUST_SYSTEM_CA is set as
    // well. Once that is unset the answer turns back to no, so an earlier yes is not remembered.
    EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());
    setenv("VARNOCK_TRUST_SYSTEM_CA", "1", 1);
    EXPECT_TRUE(certOf(leaf->der)->getTrustedRoot());
    unsetenv("VARNOCK_TRUST_SYSTEM_CA");
    EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());

    // The explicit import copies the bundle into a store, which is then trusted for itself.
    std::unique_ptr<CertificateStore> machineRoot =
        CertificateStore::openLocalMachineRootStore(false, nullptr);
    RecordingLog log;
    ASSERT_TRUE(machineRoot->importSystemCaBundle(&log)) << log.all();
    // Both certificates of the bundle are imported, the root and "Other".
    EXPECT_EQ(machineRoot->getNumCertificates(), 2);
    // The request variable is unset by now, so this trust can come only from the machine's ROOT
    // store.
    EXPECT_TRUE(certOf(leaf->der)->getTrustedRoot());
    // A repeated import succeeds and adds no duplicates.
    ASSERT_TRUE(machineRoot->importSystemCaBundle(nullptr));
    EXPECT_EQ(machineRoot->getNumCertificates(), 2);

    // A root in the user's ROOT store is trusted too; one only in a CA store is not.
    std::unique_ptr<Certificate> r = certOf(root->der);
    // The root is taken out again so that each of the following steps shows what a single store
    // contributes.
    ASSERT_TRUE(machineRoot->removeCertificate(r.get(), nullptr));
    EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());
    ASSERT_TRUE(addTo(*CertificateStore::openCurrentUserCaStore(false, nullptr), root->der));
    EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());
    ASSERT_TRUE(addTo(*CertificateStore::openCurrentUserRootStore(false, nullptr), root->der));
    EXPECT_TRUE(certOf(leaf->der)->getTrustedRoot());

    // An explicit import reports a bundle it cannot read as a failure, with the reason in the log.
    setenv("VARNOCK_SYSTEM_CA_FILE", m_dir.file("missing.pem").c_str(), 1);
    RecordingLog failed;
    EXPECT_FALSE(machineRoot->importSystemCaBundle(&failed));
    EXPECT_TRUE(failed.hasPrefix("E:Failed to read the CA bundle: ")) << failed.all();
}

TEST_F(CertificateStoreTest, StoreSpecsOpenWhatTheyDescribe)
{
    CertStoreSpec spec;
    spec.setFileStore(m_dir.file("spec.store").c_str());
    // The writable open creates the file store that the spec describes, as nothing was there
    // before.
    std::unique_ptr<CertificateStore> created = spec.openStore(false, nullptr);
    ASSERT_TRUE(created && created->isFileStore());
    spec.setVarnockStore();
    EXPECT_EQ(spec.getKind(), 4);
    EXPECT_EQ(spec.getHive(), 2);
    EXPECT_FALSE(spec.openStore(true, nullptr)); // does not exist yet
    // The writable open creates the store, and the temporary object closes it at once. The same
    // read-only spec that failed a moment ago can then open it.
    ASSERT_TRUE(CertificateStore::openVarnockStore(false, nullptr));
    EXPECT_TRUE(spec.openStore(true, nullptr));
    CertStoreSpec copy;
    // Gives the target other settings first, so the checks after copyFrom show that they were
    // replaced.
    copy.setAddressBook();
    EXPECT_EQ(copy.getHive(), 1);
    copy.copyFrom(spec);
    EXPECT_STREQ(copy.getPath().getString(), "Software/Varnock/SystemCertificates");
    copy.setCurrentUserSystemStore();
    // Choosing a system store clears the path taken over from the copied spec; a path left behind
    // would describe two places at once.
    EXPECT_EQ(copy.getPath().getSize(), 0u);
    std::unique_ptr<CertificateStore> my = copy.openStore(true, nullptr);
    ASSERT_TRUE(my);
    StringBuffer location;
    my->getStoreLocation(location);
    EXPECT_STREQ(location.getString(),
                 "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]");
}

TEST_F(CertificateStoreTest, ProcessesAddingToOneStoreAtOnceLoseNothing)
{
    constexpr int kProcesses = 4;
    constexpr int kEach = 6;
    std::vector<CertPtr> certs;
    // All 24 certificates are made before the fork, with serials 0x10 to 0x27, so the children
    // spend their time only on adding and overlap as much as possible.
    for (int i = 0; i < kProcesses * kEach; ++i)
        certs.push_back(makeCert(
            leafSpec("Concurrent " + std::to_string(i), static_cast<unsigned char>(0x10 + i))));
    // Buffered output would be copied into each child and could be printed more than once.
    fflush(nullptr);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child opens its own stores after the fork, so the processes share only what is
            // in storage and no objects.
            std::unique_ptr<CertificateStore> my =
                CertificateStore::openCurrentUserSystemStore(false, nullptr);
            std::unique_ptr<CertificateStore> reg =
                CertificateStore::openRegistryStore("C", nullptr);
            bool ok = my && reg;
            // Child p adds its own block of six: child 2 takes indexes 12 to 17. No two children
            // add the same certificate, so the total has to be exact.
            for (int i = 0; ok && i < kEach; ++i) {
                std::unique_ptr<Certificate> c = certOf(certs[p * kEach + i]->der);
                ok = my->addCertificate(c.get(), nullptr) && reg->addCertificate(c.get(), nullptr);
            }
            // The child leaves at once and reports through its exit status. Returning would run
            // the rest of the test and the fixture's cleanup a second time, on files the parent
            // still uses.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    // Every child must have finished before the stores are counted.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // If one process wrote back a list it had read before another one's add, that add would be
    // lost and the count would fall below 24.
    EXPECT_EQ(CertificateStore::openCurrentUserSystemStore(true, nullptr)->getNumCertificates(),
              kProcesses * kEach);
    EXPECT_EQ(
        CertificateStore::openLocalMachineRegistryStore("C", true, nullptr)->getNumCertificates(),
        kProcesses * kEach);
}

TEST_F(CertificateStoreTest, TheDiagnosticListNamesValidCertificatesWithAnExchangeKey)
{
    const long long now = nowSeconds();
    CertSpec expiredSpec = leafSpec("Old Key", 0x03);
    expiredSpec.notBefore = now - 10 * 86400;
    expiredSpec.notAfter = now - 86400;
    std::unique_ptr<CertificateStore> store = CertificateStore::createMemoryStore(nullptr);
    struct Item {
        CertSpec spec;
        u32 keySpec; // 0: no key link
    };
    // Each item after the first fails in one respect: a signature key, an expired validity, or no
    // key link at all. Only "Exchange Key" may therefore be named in the log.
    const Item items[] = {{leafSpec("Exchange Key", 0x01), kKeySpecExchange},
                          {leafSpec("Signature Key", 0x02), kKeySpecSignature},
                          {expiredSpec, kKeySpecExchange},
                          {leafSpec("No Key", 0x04), 0}};
    for (const Item& item : items) {
        std::unique_ptr<Certificate> cert = certOf(makeCert(item.spec)->der);
        if (item.keySpec) {
            KeyProviderInfo info;
            info.containerName = "c";
            info.keySpec = item.keySpec;
            cert->getContext()->setKeyProviderInfo(&info);
        }
        ASSERT_TRUE(store->addCertificate(cert.get(), nullptr));
    }
    RecordingLog log;
    store->logCertsWithPrivateKeys(&log);
    std::vector<std::string> named;
    // Collects every certDN line, so a certificate named by mistake fails the comparison just as a
    // missing one does.
    for (const std::string& line : log.lines)
        if (line.rfind("certDN=", 0) == 0) named.push_back(line);
    EXPECT_EQ(named, (std::vector<std::string>{"certDN=CN=Exchange Key"})) << log.all();
    EXPECT_TRUE(log.has("certStoreLocation=[In-Memory Certificate Store]")) << log.all();
}

// Stores under directories the environment names inside a world-writable one (a private
// stand-in for /tmp) may have been made by another user: a root that user added is not trusted,
// none of those stores opens (the log names the path and its owner), and nothing of the caller's
// is written into them.
TEST_F(CertificateStoreTest, StoresAnotherUserMadeOrCanChangeGiveNoTrustAndTakeNothing)
{
    const std::string shared = m_dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // A separate chmod is needed because mkdir applies the umask to its mode. 01777 is the mode of
    // /tmp: anyone may create entries, but the sticky bit keeps users from removing those of
    // others.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string stores = shared + "/stores";
    const std::string registry = shared + "/registry";
    const std::string file = shared + "/app.sst";
    setenv("VARNOCK_MACHINE_STORES_DIR", stores.c_str(), 1);
    setenv("VARNOCK_REGISTRY_DIR", registry.c_str(), 1);
    CertPtr root = makeCert(simpleSpec("Planted Root", true));
    CertPtr leaf = makeCert(leafSpec("Planted Leaf", 0x07), root.get());
    // The stores are first made by the caller in the ordinary way, each holding just the root.
    // That they work and give trust at this point shows that the shared parent directory alone is
    // no reason to refuse them.
    ASSERT_TRUE(addTo(*CertificateStore::openLocalMachineRootStore(false, nullptr), root->der));
    ASSERT_TRUE(addTo(*CertificateStore::openRegistryStore("Software/App", nullptr), root->der));
    ASSERT_TRUE(addTo(*CertificateStore::createFileStore(file.c_str(), nullptr), root->der));
    ASSERT_TRUE(certOf(leaf->der)->getTrustedRoot());
    const std::string fileBytes = readFileBytes(file);

    using Open = std::function<std::unique_ptr<CertificateStore>(LogBase*)>;
    const Open machineRoot = [](LogBase* l) {
        return CertificateStore::openLocalMachineRootStore(true, l);
    };
    const Open registryStore = [](LogBase* l) {
        return CertificateStore::openRegistryStore("Software/App", l);
    };
    const Open fileStore = [&](LogBase* l) {
        return CertificateStore::openFileStore(file.c_str(), false, l);
    };
    // One change to one path: the owner and mode to give it, and the opener that must then refuse.
    struct Case {
        std::string path;
        uid_t owner;
        mode_t mode;
        Open open;
    };
    const uid_t me = geteuid();
    // Some rows give the path to another uid with a private mode; others keep the caller as owner
    // but let others or just the group write. Either is enough for a refusal, at any level from
    // the stores directory down to the certificate file.
    const Case cases[] = {
        {stores, 65534, 0700, machineRoot},
        {stores + "/ROOT", 65534, 0700, machineRoot},
        {stores + "/ROOT/certificates", 65534, 0600, machineRoot},
        {stores + "/ROOT/certificates", me, 0666, machineRoot},
        {registry, 65534, 0700, registryStore},
        {file, 65534, 0600, fileStore},
        {file, me, 0660, fileStore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before;
        // Owner and mode are saved so that each case can undo its change, which leaves exactly one
        // altered path at a time.
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        // Giving a path to another uid needs root privilege on Linux, so the test has to run with
        // it. With that privilege ordinary permissions do not stop the open, and the refusal must
        // come from the store's own check.
        ASSERT_EQ(chown(c.path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);

        RecordingLog log;
        EXPECT_FALSE(c.open(&log));
        // The message must name the very path that was altered, for instance the ROOT directory
        // and not the file inside it.
        EXPECT_TRUE(log.hasPrefix("E:Untrusted store: " + c.path + " (owner uid ")) << log.all();
        // The trust check reads the machine's ROOT store, so only changes below the stores
        // directory can take trust away. The registry and file cases leave it alone.
        if (c.path.rfind(stores, 0) == 0) {
            EXPECT_FALSE(certOf(leaf->der)->getTrustedRoot());
        }
        if (c.path == stores) {
            // This store does not exist yet, and a writable open would normally create it. In a
            // directory owned by someone else it must fail and leave nothing behind.
            EXPECT_FALSE(CertificateStore::openLocalMachineSystemStore(false, nullptr));
            struct stat st;
            EXPECT_NE(stat((stores + "/MY").c_str(), &st), 0) << "a store was made in it";
        }
        if (c.path == file) {
            // Asking to create the store must not get round the check by replacing the existing
            // file.
            EXPECT_FALSE(CertificateStore::createFileStore(file.c_str(), nullptr));
        }
        EXPECT_EQ(readFileBytes(file), fileBytes);

        // The mask 07777 keeps the permission and special bits of st_mode and drops the file type,
        // which chmod does not take.
        ASSERT_EQ(chown(c.path.c_str(), before.st_uid, before.st_gid), 0);
        ASSERT_EQ(chmod(c.path.c_str(), before.st_mode & 07777), 0);
        // With owner and mode restored the same opener works again and still finds its one
        // certificate, so the refusal changed nothing in the store.
        std::unique_ptr<CertificateStore> again = c.open(nullptr);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->getNumCertificates(), 1);
    }
    EXPECT_TRUE(certOf(leaf->der)->getTrustedRoot());
}

} // namespace
