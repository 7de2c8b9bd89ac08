// PFX import against files made by the openssl tool (the current PBES2/AES form, the legacy
// RC2-40/3DES form with a SHA-1 MAC, the 3DES form with a SHA-1 MAC) and by GnuTLS certtool:
// each imports, its certificates land in the personal store, and the key in the linked container
// signs data that `openssl dgst -verify` accepts with the certificate. Also wrong passwords,
// corrupt files, importing twice, the machine's stores and the user-protected option.

#include "support/CertFactory.h"
#include "support/LogText.h"
#include "support/StoreEnv.h"
#include <varnock/crypto/ClsPfx.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/KeyContainerStore.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// The password holds a two-byte UTF-8 letter and a space, so an import matches the tools' files
// only if it reads the text as UTF-8, and the commands work only if the shell sees it quoted.
const char kPassword[] = "p\xc3\xa4sswort 1";

// Gives each test a CA, a leaf issued by it, and their PEM files as raw material for the peer
// tools. `make` turns these into a PFX, `import` loads it, and `expectKeySignsForCertificate`
// checks that the stored key really belongs to the certificate.
class PfxPeerTest : public StoreEnvTest {
protected:
    void SetUp() override
    {
        StoreEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("openssl"));
        ASSERT_TRUE(requirePeer("certtool"));
        m_ca = makeCert(simpleSpec("Pfx Test CA", true));
        CertSpec spec = simpleSpec("Pfx Holder");
        // These two bytes are the serial that the tests look up as the hex text "4217".
        spec.serial = {0x42, 0x17};
        spec.rsaKey = true;
        spec.sanEmails = {"holder@example.com"};
        m_leaf = makeCert(spec, m_ca.get());
        writeFileBytes(m_dir.file("leaf.pem"), m_leaf->pem);
        writeFileBytes(m_dir.file("ca.pem"), m_ca->pem);
        writeFileBytes(m_dir.file("key.pem"), pemArmour(m_leaf->keyPkcs8, "PRIVATE KEY"));
    }

    // Single quotes stop the shell from interpreting the text, but only as long as the text has no
    // single quote itself.
    std::string quoted(const std::string& s) { return "'" + s + "'"; }

    // Makes a PFX with the tool's command; returns its path.
    std::string make(const std::string& command)
    {
        // Every call writes to this same path, so a caller must import or read the result before
        // it makes the next file.
        const std::string out = m_dir.file("made.p12");
        std::string cmd = command;
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"$LEAF", m_dir.file("leaf.pem")},
              {"$KEY", m_dir.file("key.pem")},
              {"$CA", m_dir.file("ca.pem")},
              {"$OUT", out},
              {"$PW", quoted(kPassword)}}) {
            // Each placeholder is replaced until none is left, before the shell sees the command.
            // This ends only if the replacement text does not contain its own placeholder.
            for (size_t at; (at = cmd.find(from)) != std::string::npos;)
                cmd.replace(at, from.size(), to);
        }
        std::string output;
        // A non-fatal check is used because gtest's fatal assertions cannot return from a function
        // that has a return value. After a failed command the path is still returned, and the test
        // goes on to fail at the import.
        EXPECT_EQ(runCommand(cmd + " 2>&1", &output), 0) << cmd << "\n" << output;
        return out;
    }

    bool import(const std::string& path, const char* password, std::string* logText,
                bool machineKeys = false, bool machineStore = false, bool prompt = false)
    {
        ClsPfx pfx;
        XString file, pw;
        file.setFromUtf8(path.c_str());
        pw.setFromUtf8(password);
        // The fifth argument is fixed at true here, while the tests that call `ClsPfx` directly
        // pass false for it.
        const bool ok = pfx.ImportPfxFile(file, pw, machineKeys, machineStore, true, prompt);
        // The log is taken on success and failure alike, and it replaces what the caller's string
        // held, so a string used for two imports shows the second one only.
        if (logText) *logText = textLogOf(*pfx.getLog());
        return ok;
    }

    // Signs data with the key the certificate links to and lets openssl verify the signature.
    void expectKeySignsForCertificate(Certificate& cert)
    {
        // A fatal assertion in this helper ends the helper but not the calling test. It still
        // marks that test as failed.
        KeyProviderInfo info;
        ASSERT_TRUE(cert.getContext()->getKeyProviderInfo(&info));
        const KeyScope scope = info.machineKeyset ? KeyScope::Machine : KeyScope::User;
        // The path is rebuilt from the certificate's own link: the scope picks the root directory,
        // the container name gives the subdirectory, and the key specification picks the file. A
        // certificate linked to the wrong container or key type thus fails at `stat`.
        const std::string keyFile =
            KeyContainerStore::rootDirectory(scope) + "/" +
            KeyContainerStore::containerId(info.containerName) +
            (info.keySpec == kKeySpecExchange ? "/exchange.p8" : "/signature.p8");
        struct stat st;
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0) << keyFile;
        // The private key file must be readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(cert.hasPrivateKey());

        std::vector<u8> der;
        ASSERT_EQ(KeyContainerStore::loadPrivateKey(scope, info.containerName, info.keySpec, &der),
                  0u);
        // The decoder advances the pointer it is given, so it gets a copy and `der` keeps its own
        // start.
        const unsigned char* p = der.data();
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
        // The encoded key is wiped as soon as it is parsed, and before the assertion that could
        // leave the helper early. `der` must not be read after this.
        KeyContainerStore::wipeKeyBytes(der);
        ASSERT_NE(key, nullptr);
        const std::string data = "data signed with an imported key";
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        size_t sigLength = 0;
        std::string sig;
        // The first `EVP_DigestSign` has no output buffer and only reports the largest size the
        // signature can take. The second one signs and sets the length really used, which is why
        // the string is resized twice.
        bool ok =
            EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(md, nullptr, &sigLength,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
        sig.resize(sigLength);
        // If the first step failed, `ok` is false and the short circuit skips this call, so
        // nothing is written into the empty string.
        ok = ok &&
             EVP_DigestSign(md, reinterpret_cast<unsigned char*>(&sig[0]), &sigLength,
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
        sig.resize(sigLength);
        // Both objects are released before the result is asserted, because a failed assertion
        // returns at once.
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(key);
        ASSERT_TRUE(ok);
        writeFileBytes(m_dir.file("signed.txt"), data);
        writeFileBytes(m_dir.file("sig"), sig);
        writeFileBytes(m_dir.file("signer.pem"),
                       pemArmour(std::string(cert.getEncoded()->begin(), cert.getEncoded()->end()),
                                 "CERTIFICATE"));
        std::string out;
        // The public key comes from the certificate and not from the private key. A signature that
        // verifies therefore proves that the two belong together.
        ASSERT_EQ(runCommand("openssl x509 -pubkey -noout -in " + m_dir.file("signer.pem") + " > " +
                             m_dir.file("pub.pem")),
                  0);
        EXPECT_EQ(runCommand("openssl dgst -sha256 -verify " + m_dir.file("pub.pem") +
                                 " -signature " + m_dir.file("sig") + " " +
                                 m_dir.file("signed.txt") + " 2>&1",
                             &out),
                  0)
            << out;
        EXPECT_NE(out.find("Verified OK"), std::string::npos) << out;
    }

    CertPtr m_ca, m_leaf;
};

TEST_F(PfxPeerTest, FilesOfEveryToolImportAndTheirKeysSign)
{
    // Rows that add options append them to this common command, so the OpenSSL files differ only
    // in their encryption and MAC settings. The certtool row spells out its own command and names
    // no CA file.
    const char* base = "openssl pkcs12 -export -in $LEAF -inkey $KEY -certfile $CA "
                       "-name 'Pfx Holder Key' -passout pass:$PW -out $OUT";
    struct Case {
        const char* what;
        std::string command;
        bool friendlyName;
    };
    const Case cases[] = {
        {"PBES2/AES", base, true},
        {"legacy RC2-40 and 3DES, SHA-1 MAC", std::string(base) + " -legacy", true},
        {"3DES with a SHA-1 MAC",
         std::string(base) + " -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", true},
        {"GnuTLS certtool",
         "certtool --to-p12 --load-privkey $KEY --load-certificate $LEAF --password=$PW "
         "--p12-name='Pfx Holder Key' --outder --outfile $OUT",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = make(c.command);
        std::string log;
        // The rows share one user store and the same certificate and key. From the second row on,
        // the import meets a certificate that is already there and must still succeed.
        ASSERT_TRUE(import(path, kPassword, &log)) << log;
        EXPECT_NE(log.find("Loaded the PFX file into memory..."), std::string::npos) << log;

        std::unique_ptr<CertificateStore> my =
            CertificateStore::openCurrentUserSystemStore(true, nullptr);
        ASSERT_TRUE(my);
        std::unique_ptr<Certificate> cert = my->findBySerial("4217");
        ASSERT_TRUE(cert);
        std::vector<u8> name;
        // The name given to the tool travels as an attribute inside the PFX, and the import has to
        // turn it into a property of the stored certificate.
        ASSERT_TRUE(cert->getContext()->getProperty(kCertFriendlyNameProp, &name));
        EXPECT_EQ(std::string(name.begin(), name.end()), "Pfx Holder Key");
        EXPECT_TRUE(cert->hasKeyExchangeKey());
        expectKeySignsForCertificate(*cert);
        // The CA certificate of the openssl files comes along, without a key.
        if (std::string(c.what) != "GnuTLS certtool") {
            std::unique_ptr<Certificate> ca = my->findBySubjectCN("Pfx Test CA");
            ASSERT_TRUE(ca);
            EXPECT_FALSE(ca->getContext()->getKeyProviderInfo(nullptr));
        }
    }
}

TEST_F(PfxPeerTest, ImportingTwiceSucceedsAndReusesTheContainer)
{
    // The command names no CA file, so the PFX holds one certificate, and the store count at the
    // end must be exactly 1.
    const std::string path = make("openssl pkcs12 -export -in $LEAF -inkey $KEY -passout pass:$PW "
                                  "-out $OUT");
    ASSERT_TRUE(import(path, kPassword, nullptr));
    std::string second;
    ASSERT_TRUE(import(path, kPassword, &second)) << second;
    EXPECT_NE(second.find("Certificate already exists in store, no need to add."),
              std::string::npos)
        << second;
    // A second container would mean that the repeated import had stored the same key again and
    // left one of the copies without a certificate pointing to it.
    std::vector<std::string> containers;
    ASSERT_EQ(KeyContainerStore::listContainers(KeyScope::User, &containers), 0u);
    EXPECT_EQ(containers.size(), 1u);
    EXPECT_EQ(CertificateStore::openCurrentUserSystemStore(true, nullptr)->getNumCertificates(), 1);
}

TEST_F(PfxPeerTest, AKeyWithoutItsCertificateIsKeptAndTheLogSaysWhatWasImported)
{
    // With `-nocerts` the file holds just the key. The import still counts as a success, and as no
    // certificate can link to the key, the log is the place where its container is named.
    const std::string path =
        make("openssl pkcs12 -export -nocerts -inkey $KEY -passout pass:$PW -out $OUT");
    std::string log;
    ASSERT_TRUE(import(path, kPassword, &log)) << log;
    EXPECT_NE(log.find("certificatesImported: 0"), std::string::npos) << log;
    EXPECT_NE(log.find("privateKeysImported: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("a private key without its certificate"), std::string::npos) << log;

    // The key is in the container the log names, and it is the key of the certificate.
    std::vector<std::string> containers;
    ASSERT_EQ(KeyContainerStore::listContainers(KeyScope::User, &containers), 0u);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_NE(log.find("keyContainer: " + containers[0]), std::string::npos) << log;
    std::vector<u8> der;
    ASSERT_EQ(
        KeyContainerStore::loadPrivateKey(KeyScope::User, containers[0], kKeySpecExchange, &der),
        0u);
    // The stored bytes equal the PKCS#8 encoding the PFX was made from, so the key is kept
    // unchanged and not merely as an equivalent key.
    EXPECT_EQ(std::string(der.begin(), der.end()), m_leaf->keyPkcs8);
    KeyContainerStore::wipeKeyBytes(der);
    EXPECT_EQ(CertificateStore::openCurrentUserSystemStore(true, nullptr)->getNumCertificates(), 0);

    // With a certificate the log counts it and its key.
    const std::string both = make("openssl pkcs12 -export -in $LEAF -inkey $KEY -certfile $CA "
                                  "-passout pass:$PW -out $OUT");
    // The leaf and the CA make two certificates, and only the leaf has a key. The key already sits
    // in a container from the first import, yet it is counted again.
    ASSERT_TRUE(import(both, kPassword, &log)) << log;
    EXPECT_NE(log.find("certificatesImported: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("privateKeysImported: 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("without its certificate"), std::string::npos) << log;
}

TEST_F(PfxPeerTest, TheMachineKeysAndStoreAreUsedWhenAsked)
{
    const std::string path = make("openssl pkcs12 -export -in $LEAF -inkey $KEY -passout pass:$PW "
                                  "-out $OUT");
    std::string log;
    // The two flags are separate choices: the first puts the key in the machine's containers, the
    // second puts the certificate in the machine's store. The checks below look at both places and
    // require that the user's side stays empty.
    ASSERT_TRUE(import(path, kPassword, &log, true, true)) << log;
    EXPECT_EQ(CertificateStore::openCurrentUserSystemStore(true, nullptr)->getNumCertificates(), 0);
    std::unique_ptr<Certificate> cert =
        CertificateStore::openLocalMachineSystemStore(true, nullptr)->findBySerial("4217");
    ASSERT_TRUE(cert);
    KeyProviderInfo info;
    ASSERT_TRUE(cert->getContext()->getKeyProviderInfo(&info));
    EXPECT_TRUE(info.machineKeyset);
    expectKeySignsForCertificate(*cert);
    std::vector<std::string> userContainers;
    KeyContainerStore::listContainers(KeyScope::User, &userContainers);
    EXPECT_TRUE(userContainers.empty());
}

TEST_F(PfxPeerTest, BadPasswordsCorruptFilesAndPromptsFailCleanly)
{
    // The bytes are read at once because the next `make` writes over the same file.
    const std::string good = readFileBytes(
        make("openssl pkcs12 -export -in $LEAF -inkey $KEY -passout pass:$PW -out $OUT"));
    // Without a MAC nothing confirms the password up front. A wrong one can be noticed only when
    // the decrypted contents make no sense, so this file takes another route to the same message.
    const std::string noMac = readFileBytes(
        make("openssl pkcs12 -export -nomac -in $LEAF -inkey $KEY -passout pass:$PW -out $OUT"));
    struct Case {
        const char* what;
        std::string bytes;
        const char* password;
        bool prompt;
        const char* expected;
    };
    std::string flipped = good;
    // One bit of the middle byte changes while the length stays the same, so the damage has to be
    // found from the contents.
    flipped[flipped.size() / 2] ^= 0x40;
    // A wrong password, a damaged file and an empty one share one message, while readable text
    // that is no PFX gets its own. The last row has a good file and the right password, so the
    // requested prompt alone makes it fail.
    const Case cases[] = {
        {"wrong password", good, "wrong", false, "Invalid password"},
        {"empty password", good, "", false, "Invalid password"},
        {"wrong password, no MAC", noMac, "wrong", false, "Invalid password"},
        {"truncated", good.substr(0, good.size() / 2), kPassword, false, "Invalid password"},
        {"flipped byte", flipped, kPassword, false, "Invalid password"},
        {"not a PFX", "just text", kPassword, false, "The data is not a PFX (PKCS#12) file."},
        {"empty file", "", kPassword, false, "Invalid password"},
        {"warning dialog", good, kPassword, true, "no such dialog can be shown on this system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(m_dir.file("bad.p12"), c.bytes);
        std::string log;
        EXPECT_FALSE(import(m_dir.file("bad.p12"), c.password, &log, false, false, c.prompt));
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        // A failed import must leave neither a certificate nor a key container. The rows share one
        // store, so this also means that a leftover from one row would fail the rows after it.
        EXPECT_EQ(CertificateStore::openCurrentUserSystemStore(true, nullptr)->getNumCertificates(),
                  0);
        std::vector<std::string> containers;
        KeyContainerStore::listContainers(KeyScope::User, &containers);
        EXPECT_TRUE(containers.empty());
    }
    // The file without a MAC opens with the right password.
    writeFileBytes(m_dir.file("nomac.p12"), noMac);
    std::string log;
    // The successful import has to come after the loop, since its certificate and container would
    // break the checks for an empty store.
    EXPECT_TRUE(import(m_dir.file("nomac.p12"), kPassword, &log)) << log;

    ClsPfx pfx;
    XString none, pw;
    // No text was ever set in the two strings, so the call must stop at the missing file name
    // before it looks at the password.
    EXPECT_FALSE(pfx.ImportPfxFile(none, pw, false, false, false, false));
    EXPECT_NE(textLogOf(*pfx.getLog()).find("No PFX filename provided."), std::string::npos);
}

TEST_F(PfxPeerTest, BytesImportLikeFiles)
{
    const std::string bytes = readFileBytes(
        make("openssl pkcs12 -export -in $LEAF -inkey $KEY -passout pass:$PW -out $OUT"));
    ClsPfx pfx;
    DataBuffer data;
    data.append(bytes.data(), static_cast<u32>(bytes.size()));
    XString pw;
    pw.setFromUtf8(kPassword);
    // The bytes take the place of the file, and the same lookup and signing check as for files
    // follow.
    ASSERT_TRUE(pfx.ImportPfxBytes(data, pw, false, false, false, false))
        << textLogOf(*pfx.getLog());
    std::unique_ptr<Certificate> cert =
        CertificateStore::openCurrentUserSystemStore(true, nullptr)->findBySerial("4217");
    ASSERT_TRUE(cert);
    expectKeySignsForCertificate(*cert);
}

TEST_F(PfxPeerTest, AFileThatOpensButCannotBeStoredSaysWhy)
{
    const std::string path = make("openssl pkcs12 -export -in $LEAF -inkey $KEY -passout pass:$PW "
                                  "-out $OUT");
    // The user's data directory is a file, so no key container can be made.
    writeFileBytes(m_dir.file("not-a-directory"), "x");
    // Nothing can be created below a regular file, whatever rights the user has, so this also
    // fails for root, where a read-only directory would not. The variable changes for the whole
    // process, and the PFX was made beforehand.
    setenv("XDG_DATA_HOME", m_dir.file("not-a-directory").c_str(), 1);
    std::string log;
    EXPECT_FALSE(import(path, kPassword, &log));
    EXPECT_NE(log.find("ErrorInfo: The key container store could not be read or written."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to import PFX."), std::string::npos) << log;
    // The file did open, so the log must blame the key store and not send the user looking for
    // another password.
    EXPECT_EQ(log.find("Invalid password"), std::string::npos) << log;
}

} // namespace
