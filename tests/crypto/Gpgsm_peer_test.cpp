// gpgsm as a second peer of the PKCS#7 engine, on the same files: our signatures (detached and
// attached, with and without the chain) verify in gpgsm, which trusts our test root only, and
// what gpgsm encrypts for one or two of our certificates we open. The gpg-agent that gpgsm starts
// for its home directory is stopped after each test.

#include "support/BufferText.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <varnock/crypto/VN_Crypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>

#include "support/LogText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Both lines end in CRLF and the tests compare whole byte strings, so a message layer that rewrote
// line endings on either side would show up as a mismatch.
const std::string kData = "Signed for gpgsm.\r\nWith a second line.\r\n";

// The pointer borrows the string's storage and carries no length, so every caller passes `size()`
// beside it and keeps the string alive for the call.
const u8* dataOf(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

// Builds a small hierarchy in which Alice is issued by the intermediate and Bob directly by the
// root. Alice's signatures therefore need the intermediate to reach the trusted root, which is
// what makes the chain option observable.
class GpgsmPeerTest : public SmimeEnvTest {
protected:
    void SetUp() override
    {
        SmimeEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("gpgsm"));
        ASSERT_TRUE(requirePeer("gpgconf"));
        ASSERT_TRUE(requirePeer("openssl"));
        m_home = m_dir.file("gnupg");
        // GnuPG expects a home directory closed to other users. As `mkdir` fails on an existing
        // path, the assertion also shows that gpgsm starts with no certificates from an earlier
        // run.
        ASSERT_EQ(mkdir(m_home.c_str(), 0700), 0);
        m_root = makeRoot("Gpgsm Root");
        CertSpec inter = simpleSpec("Gpgsm Intermediate", true);
        inter.rsaKey = true;
        m_inter = makeParty(inter, &m_root);
        m_alice = makeMailParty("Alice Gpgsm", "alice@gpgsm.example", m_inter);
        m_bob = makeMailParty("Bob Gpgsm", "bob@gpgsm.example", m_root);
        installWithKey(m_alice);
        installWithKey(m_bob);
        // Where the chain option finds the intermediate.
        addToSystemStore(m_inter, false, "CA");
        m_dataPath = writeTemp("data.txt", kData);
        // gpgsm trusts the root alone; it learns the other certificates by import or from the
        // messages.
        std::string fingerprint;
        // The tool prints a label, an equals sign and the colon-separated digest on one line. The
        // two cuts below keep what lies between the `=` and the line end, so "sha1
        // Fingerprint=AB:CD" and a newline become "AB:CD".
        ASSERT_EQ(openssl("x509 -noout -fingerprint -sha1 -in " + m_root.certPem, &fingerprint), 0);
        fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
        fingerprint = fingerprint.substr(0, fingerprint.find_first_of("\r\n"));
        // In GnuPG's trust list the flag `S` trusts the root for S/MIME, and `relax` loosens some
        // checks on the root certificate itself. The list is written before the first gpgsm call,
        // so an agent started by that call finds it.
        writeFileBytes(m_home + "/trustlist.txt", fingerprint + " S relax\n");
        ASSERT_EQ(gpgsm("--import " + m_root.certPem), 0);
    }

    void TearDown() override
    {
        // The daemons are stopped before the base class tears down, while their home directory can
        // still be named. Exit codes are ignored because a daemon that never started is no
        // failure.
        runCommand("gpgconf --homedir " + m_home + " --kill gpg-agent >/dev/null 2>&1");
        runCommand("gpgconf --homedir " + m_home + " --kill dirmngr >/dev/null 2>&1");
        SmimeEnvTest::TearDown();
    }

    int gpgsm(const std::string& args, std::string* out = nullptr)
    {
        // Standard error is folded into the captured text because gpgsm writes its verdict, such
        // as "Good signature", there. The separate home directory keeps the certificates of the
        // user who runs the test out of play.
        std::string output;
        const int rc = runCommand("gpgsm --homedir " + m_home +
                                      " --batch --disable-crl-checks --disable-policy-checks " +
                                      args + " 2>&1",
                                  &output);
        if (out) *out = output;
        return rc;
    }

    std::string m_home, m_dataPath;
    Party m_root, m_inter, m_alice, m_bob;
};

TEST_F(GpgsmPeerTest, OurSignaturesVerifyInGpgsm)
{
    // The order of the rows matters. The first row sends the chain while gpgsm does not yet know
    // the intermediate, so it verifies only if the signature itself carries that certificate.
    struct Case {
        bool detached;
        bool chain;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    bool intermediateImported = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.detached ? "detached" : "attached") +
                     (c.chain ? " with chain" : ""));
        // The first row without a chain gives gpgsm the intermediate by import, and it stays in
        // the home directory for the rows after it. Moving such a row to the front would take away
        // the one case that depends on the embedded chain.
        if (!c.chain && !intermediateImported) {
            ASSERT_EQ(gpgsm("--import " + m_inter.certPem), 0);
            intermediateImported = true;
        }
        VN_Crypt crypt;
        crypt.setIncludeCertChain(c.chain);
        std::unique_ptr<Certificate> signer = storedCertOf(m_alice);
        ASSERT_TRUE(signer);
        Logger log;
        std::unique_ptr<DataBuffer> sig =
            c.detached ? crypt.createDetachedSignature(signer.get(), dataOf(kData),
                                                       u32(kData.size()), &log)
                       : crypt.createAttachedSignature(signer.get(), dataOf(kData),
                                                       u32(kData.size()), &log);
        ASSERT_TRUE(sig) << textLogOf(log);
        const std::string sigPath = writeTemp("ours.p7s", bytesOf(*sig));
        const std::string outPath = m_dir.file("gpgsm.out");
        std::string output;
        // A detached signature is verified against the data file named after it. An attached one
        // holds the data, which gpgsm writes to the output path so that it can be compared with
        // the original.
        const std::string args = c.detached ? "--verify " + sigPath + " " + m_dataPath
                                            : "--output " + outPath + " --verify " + sigPath;
        EXPECT_EQ(gpgsm(args, &output), 0) << output;
        EXPECT_NE(output.find("Good signature"), std::string::npos) << output;
        if (!c.detached) {
            EXPECT_EQ(readFileBytes(outPath), kData);
        }
        // Without this, a later attached row could read the output of an earlier one. Detached
        // rows create no such file, and the failed removal is ignored.
        std::remove(outPath.c_str());
    }
}

TEST_F(GpgsmPeerTest, WhatGpgsmEncryptsWeOpen)
{
    // gpgsm looks up recipients by mail address among the certificates it holds, and it needs the
    // intermediate to link Alice to the trusted root.
    ASSERT_EQ(gpgsm("--import " + m_inter.certPem + " " + m_alice.certPem + " " + m_bob.certPem),
              0);
    // Both private keys are installed, so either may open the message for two recipients. The test
    // asks for the plaintext and for some certificate in `used`, not for a particular one.
    struct Case {
        const char* recipients;
    } cases[] = {{"-r alice@gpgsm.example"}, {"-r bob@gpgsm.example -r alice@gpgsm.example"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipients);
        const std::string enc = m_dir.file("gpgsm.p7m");
        std::remove(enc.c_str());
        std::string output;
        ASSERT_EQ(gpgsm(std::string(c.recipients) + " --output " + enc + " --encrypt " + m_dataPath,
                        &output),
                  0)
            << output;
        const std::string message = readFileBytes(enc);
        VN_Crypt crypt;
        DataBuffer plain;
        std::unique_ptr<Certificate> used;
        Logger log;
        ASSERT_TRUE(
            crypt.decrypt(dataOf(message), u32(message.size()), plain, nullptr, &used, &log))
            << textLogOf(log);
        EXPECT_EQ(bytesOf(plain), kData);
        EXPECT_TRUE(used);
    }
}

} // namespace
