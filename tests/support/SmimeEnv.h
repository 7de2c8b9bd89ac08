#pragma once
// A fixture base for the PKCS#7 tests: everything of StoreEnvTest (fresh key containers, system
// stores and registry; nothing trusted), plus parties made at test time: a certificate, its
// private key in a key container of the current user and both as PEM files for the peers.

#include "support/CertFactory.h"
#include "support/StoreEnv.h"

#include <varnock/crypto/Certificate.h>

#include <memory>
#include <string>

namespace varnock_test {

struct Party {
    CertPtr made;
    std::string certPem; // path of the certificate as PEM
    std::string keyPem;  // path of the private key as PEM (PKCS#8)
    std::string container;
};

class SmimeEnvTest : public StoreEnvTest {
protected:
    // A certificate made as the CertSpec says, signed by issuer (self-signed for null), written
    // out as PEM.
    Party makeParty(CertSpec spec, const Party* issuer = nullptr);
    // A root CA (RSA).
    Party makeRoot(const std::string& commonName);
    // An RSA certificate for mail: digitalSignature and keyEncipherment, emailProtection, the
    // address as its RFC 822 name and "E" part.
    Party makeMailParty(const std::string& commonName, const std::string& address,
                        const Party& issuer);
    // Stores the key in a container and adds the certificate, linked to it, to the current user's
    // "MY" store.
    void installWithKey(const Party& party);
    // Adds the certificate to a system store of the machine ("ROOT" to trust it) or the user.
    void addToSystemStore(const Party& party, bool machine, const char* name);
    // The party's certificate as the current user's "MY" store holds it (linked to its key).
    static std::unique_ptr<varnock::Certificate> storedCertOf(const Party& party);
    // A Certificate of the party's DER bytes.
    static std::unique_ptr<varnock::Certificate> certOf(const Party& party);
    // Writes the bytes to a file of the test's directory and returns its path.
    std::string writeTemp(const std::string& name, const std::string& bytes);

private:
    int m_serial = 100;
};

// The cast of the S/MIME peer tests: Alice and Bob under a trusted "Mail Root", their keys
// installed; Eve under an "Untrusted Root" that is not trusted. Needs openssl.
class MailPartiesTest : public SmimeEnvTest {
protected:
    void SetUp() override;
    // "openssl smime -in <in> <args>": the file it writes, as bytes.
    std::string smime(const std::string& args, const std::string& in);

    Party m_root, m_alice, m_bob, m_otherRoot, m_eve;
};

// Runs "openssl <args>" with stderr joined to stdout; the exit status, the output in *out.
int openssl(const std::string& args, std::string* out = nullptr);

} // namespace varnock_test
