// Certificate stores against the openssl tool: chains of one, two and three certificates built
// from the system stores and flagged as `openssl verify` judges the same certificates, the
// certs-only PKCS#7 export read by `openssl pkcs7`, and a saved file store read back by another
// process.

#include "support/CertFactory.h"
#include "support/StoreEnv.h"
#include <varnock/crypto/CertChain.h>
#include <varnock/crypto/CertificateStore.h>
#include <varnock/foundation/DataBuffer.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

class CertificateStorePeerTest : public StoreEnvTest {
protected:
    void SetUp() override
    {
        StoreEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("openssl"));
    }

    std::string pemFile(const std::string& name, const std::vector<const MadeCert*>& certs)
    {
        std::string pem;
        for (const MadeCert* c : certs)
            pem += c->pem;
        writeFileBytes(m_dir.file(name), pem);
        return m_dir.file(name);
    }
};

TEST_F(CertificateStorePeerTest, ChainsAreFlaggedAsOpensslVerifyJudgesThem)
{
    const long long now = nowSeconds();
    CertPtr root = makeCert(simpleSpec("Peer Root", true));
    CertPtr upper = makeCert(simpleSpec("Peer Upper CA", true), root.get());
    CertPtr lower = makeCert(simpleSpec("Peer Lower CA", true), upper.get());
    CertSpec expiredSpec = simpleSpec("Peer Expired");
    expiredSpec.notBefore = now - 100 * 86400;
    expiredSpec.notAfter = now - 86400;
    CertPtr stray = makeCert(simpleSpec("Stray Root", true));
    struct Case {
        const char* what;
        CertPtr leaf;
        int chainLength;
        std::vector<const MadeCert*> untrusted; // what the stores offer as intermediates
    };
    const Case cases[] = {
        {"self-signed root", root, 1, {}},
        {"leaf under the root", makeCert(simpleSpec("Peer Leaf 1"), root.get()), 1, {}},
        {"leaf under one CA", makeCert(simpleSpec("Peer Leaf 2"), upper.get()), 2, {upper.get()}},
        {"leaf under two CAs",
         makeCert(simpleSpec("Peer Leaf 3"), lower.get()),
         3,
         {lower.get(), upper.get()}},
        {"intermediate missing",
         makeCert(simpleSpec("Peer Leaf 4"), lower.get()),
         2,
         {lower.get()}},
        {"expired leaf", makeCert(expiredSpec, upper.get()), 2, {upper.get()}},
        {"untrusted root", makeCert(simpleSpec("Peer Leaf 5"), stray.get()), 1, {}},
    };
    const std::string rootFile = pemFile("root.pem", {root.get()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh stores for each case: the machine's ROOT holds the root, CA what the case offers.
        std::unique_ptr<CertificateStore> rootStore =
            CertificateStore::openLocalMachineRootStore(false, nullptr);
        std::unique_ptr<CertificateStore> caStore =
            CertificateStore::openLocalMachineCaStore(false, nullptr);
        ASSERT_TRUE(rootStore && caStore);
        for (std::unique_ptr<Certificate> c2 = caStore->getCertificate(0); c2;
             c2 = caStore->getCertificate(0))
            ASSERT_TRUE(caStore->removeCertificate(c2.get(), nullptr));
        ASSERT_TRUE(addTo(*rootStore, root->der));
        for (const MadeCert* m : c.untrusted)
            ASSERT_TRUE(addTo(*caStore, m->der));

        std::string cmd = "openssl verify -CAfile " + rootFile;
        if (!c.untrusted.empty()) cmd += " -untrusted " + pemFile("untrusted.pem", c.untrusted);
        cmd += " " + pemFile("leaf.pem", {c.leaf.get()}) + " 2>&1";
        std::string out;
        const bool opensslTrusts = runCommand(cmd, &out) == 0;
        const bool opensslSaysExpired = out.find("certificate has expired") != std::string::npos;

        std::unique_ptr<Certificate> cert = certOf(c.leaf->der);
        EXPECT_EQ(cert->getTrustedRoot() && !cert->getExpired(), opensslTrusts) << out;
        EXPECT_EQ(cert->getExpired(), opensslSaysExpired) << out;
        EXPECT_TRUE(cert->getSignatureVerified());
        CertChain chain;
        ASSERT_TRUE(chain.buildChain(*cert));
        EXPECT_EQ(chain.getNumCerts(), c.chainLength);
    }
}

TEST_F(CertificateStorePeerTest, ThePkcs7ExportListsEveryCertificateForOpenssl)
{
    std::unique_ptr<CertificateStore> store =
        CertificateStore::createFileStore(m_dir.file("export.store").c_str(), nullptr);
    ASSERT_TRUE(store);
    std::vector<CertPtr> made;
    for (const char* cn : {"Export One", "Export Two", "Export Three"}) {
        made.push_back(makeCert(simpleSpec(cn)));
        ASSERT_TRUE(addTo(*store, made.back()->der));
    }
    DataBuffer p7;
    ASSERT_TRUE(store->exportPkcs7(p7, nullptr));
    writeFileBytes(m_dir.file("export.p7b"),
                   std::string(reinterpret_cast<const char*>(p7.getData2()), p7.getSize()));
    std::string out;
    ASSERT_EQ(runCommand("openssl pkcs7 -inform DER -print_certs -in " + m_dir.file("export.p7b") +
                             " 2>&1",
                         &out),
              0)
        << out;
    std::string expected;
    for (const CertPtr& c : made)
        expected += c->pem;
    std::string printed;
    for (size_t at = 0; (at = out.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos;) {
        const size_t end = out.find("-----END CERTIFICATE-----", at) + 26;
        printed += out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(printed, expected);
}

TEST_F(CertificateStorePeerTest, ASavedFileStoreIsReadBackByAnotherProcess)
{
    const std::string path = m_dir.file("shared.store");
    CertPtr a = makeCert(simpleSpec("Process One"));
    CertPtr b = makeCert(simpleSpec("Process Two"));
    {
        std::unique_ptr<CertificateStore> store =
            CertificateStore::createFileStore(path.c_str(), nullptr);
        ASSERT_TRUE(store && addTo(*store, a->der) && addTo(*store, b->der));
        std::unique_ptr<Certificate> gone = certOf(a->der);
        ASSERT_TRUE(store->removeCertificate(gone.get(), nullptr));
        ASSERT_TRUE(addTo(*store, a->der));
    }
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 when the other process sees exactly the certificates saved, in order.
        std::unique_ptr<CertificateStore> store =
            CertificateStore::openFileStore(path.c_str(), true, nullptr);
        if (!store) _exit(2);
        std::unique_ptr<Certificate> first = store->getCertificate(0);
        std::unique_ptr<Certificate> second = store->getCertificate(1);
        if (store->getNumCertificates() != 2 || !first || !second) _exit(3);
        StringBuffer cn1, cn2;
        first->getSubjectPart("CN", cn1);
        second->getSubjectPart("CN", cn2);
        _exit(cn1.equals("Process Two") && cn2.equals("Process One") ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
