/*
 * Each party starts as a CertSpec, which makeParty turns into a signed certificate, two PEM files
 * and a container name. Nothing reaches a store at that point: installWithKey and addToSystemStore
 * do that as separate steps, so a test chooses who has a key and who is trusted. storedCertOf then
 * finds an installed party again by issuer and serial number. An issuer must be made before the
 * parties it signs, and the base SetUp must have redirected the stores before anything is
 * installed.
 */
#include "support/SmimeEnv.h"

#include "support/TestEnv.h"

#include <varnock/crypto/CertificateStore.h>
#include <varnock/platform/CertContext.h>
#include <varnock/platform/KeyContainerStore.h>

#include <gtest/gtest.h>

namespace varnock_test {

using namespace varnock;

Party SmimeEnvTest::makeParty(CertSpec spec, const Party* issuer)
{
    // The counter's two low bytes, high byte first: 100 becomes 00 64. Parties of one issuer need
    // distinct serials because storedCertOf looks them up by issuer and serial.
    spec.serial = {static_cast<unsigned char>(m_serial >> 8), static_cast<unsigned char>(m_serial)};
    ++m_serial;
    Party p;
    p.made = makeCert(spec, issuer ? issuer->made.get() : nullptr);
    // The counter has already moved on, so the party with serial 100 gets party101.pem,
    // party101.key and the container party101.
    const std::string base = "party" + std::to_string(m_serial);
    p.certPem = writeTemp(base + ".pem", p.made->pem);
    p.keyPem = writeTemp(base + ".key", pemArmour(p.made->keyPkcs8, "PRIVATE KEY"));
    p.container = base;
    return p;
}

Party SmimeEnvTest::makeRoot(const std::string& commonName)
{
    CertSpec spec = simpleSpec(commonName, true);
    spec.rsaKey = true;
    return makeParty(spec);
}

Party SmimeEnvTest::makeMailParty(const std::string& commonName, const std::string& address,
                                  const Party& issuer)
{
    CertSpec spec;
    spec.subject = {{"CN", commonName}, {"emailAddress", address}};
    spec.keyUsage = "digitalSignature,keyEncipherment";
    spec.extKeyUsage = "emailProtection";
    spec.sanEmails = {address};
    spec.rsaKey = true;
    return makeParty(spec, &issuer);
}

void SmimeEnvTest::installWithKey(const Party& party)
{
    // A failed ASSERT leaves only this function; the caller goes on, with the failure recorded.
    const std::string& key = party.made->keyPkcs8;
    KeyContainerStore::createContainer(KeyScope::User, party.container);
    ASSERT_EQ(KeyContainerStore::storePrivateKey(KeyScope::User, party.container, kKeySpecExchange,
                                                 reinterpret_cast<const u8*>(key.data()),
                                                 key.size()),
              0u);
    CertContextRef context(contextOf(party.made->der));
    ASSERT_TRUE(context);
    KeyProviderInfo info;
    // Container and key spec must be the ones given to storePrivateKey above, or the certificate
    // would be linked to another key.
    info.containerName = party.container;
    info.keySpec = kKeySpecExchange;
    context.get()->setKeyProviderInfo(&info);
    Certificate cert(context.get()->duplicate(), nullptr);
    std::unique_ptr<CertificateStore> my =
        CertificateStore::openCurrentUserSystemStore(false, nullptr);
    ASSERT_TRUE(my);
    ASSERT_TRUE(my->addCertificate(&cert, nullptr));
}

void SmimeEnvTest::addToSystemStore(const Party& party, bool machine, const char* name)
{
    std::unique_ptr<CertificateStore> store =
        CertificateStore::openSystemStore(machine, name, false, nullptr);
    ASSERT_TRUE(store);
    ASSERT_TRUE(addTo(*store, party.made->der));
}

std::unique_ptr<Certificate> SmimeEnvTest::storedCertOf(const Party& party)
{
    std::unique_ptr<CertificateStore> my =
        CertificateStore::openCurrentUserSystemStore(true, nullptr);
    CertContextRef context(contextOf(party.made->der));
    CertIssuerSerial id;
    if (!my || !context || !certIssuerSerial(*context.get(), &id)) return nullptr;
    CertContext* stored = my->findSubjectCertContext(id);
    if (stored == nullptr) return nullptr;
    return std::unique_ptr<Certificate>(new Certificate(stored, nullptr));
}

std::unique_ptr<Certificate> SmimeEnvTest::certOf(const Party& party)
{
    return StoreEnvTest::certOf(party.made->der);
}

std::string SmimeEnvTest::writeTemp(const std::string& name, const std::string& bytes)
{
    const std::string path = m_dir.file(name);
    writeFileBytes(path, bytes);
    return path;
}

int openssl(const std::string& args, std::string* out)
{
    return runCommand("openssl " + args + " 2>&1", out);
}

void MailPartiesTest::SetUp()
{
    SmimeEnvTest::SetUp();
    ASSERT_TRUE(requirePeer("openssl"));
    m_root = makeRoot("Mail Root");
    m_alice = makeMailParty("Alice", "alice@example.com", m_root);
    m_bob = makeMailParty("Bob", "bob@example.com", m_root);
    m_otherRoot = makeRoot("Untrusted Root");
    m_eve = makeMailParty("Eve", "eve@example.com", m_otherRoot);
    installWithKey(m_alice);
    installWithKey(m_bob);
    addToSystemStore(m_root, true, "ROOT");
}

std::string MailPartiesTest::smime(const std::string& args, const std::string& in)
{
    // The file exists and is empty before openssl runs, so a run that writes nothing yields an
    // empty string and not an earlier call's output. For the same reason, in must not be this
    // out.eml.
    const std::string out = writeTemp("out.eml", "");
    std::string output;
    EXPECT_EQ(openssl("smime -in " + in + " -out " + out + " " + args, &output), 0) << output;
    return readFileBytes(out);
}

} // namespace varnock_test
