// Certificates: the DER, PEM and PKCS#7 readers (and their clean failures), the name parts, the
// usage flags, e-mail matching, the validity period at both ends, chain flags and revocation,
// private-key tests and the certificate bag of a PKCS#7 message.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include "support/RecordingLog.h"
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CryptoMsg.h>
#include <varnock/foundation/XString.h>
#include <varnock/platform/KeyContainerStore.h>
#include <varnock/text/ContentCoding.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace varnock;
using namespace varnock_test;

namespace {

// Tests Certificate and the certificate list of CryptoMsg on certificates built in memory by
// makeCert. A CertSpec describes the certificate, the result is fed to a reader as DER, PEM or
// PKCS#7, and the getters are checked against the spec. RecordingLog captures the reasons given
// for failures. The chain, validity and key tests also change the environment through trustRoot,
// addCrl, fixClock and KeyContainerStore, so the order of their steps matters.
const u8* bytesOf(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

std::string base64Of(const std::string& bytes)
{
    StringBuffer out;
    ContentCoding().encodeBase64(bytesOf(bytes), static_cast<u32>(bytes.size()), out);
    return out.getString();
}

// The result of the lookup is not checked here, so a missing CN shows up as a failed comparison in
// the caller.
std::string subjectCn(const Certificate& cert)
{
    StringBuffer cn;
    cert.getSubjectPart("CN", cn);
    return cn.getString();
}

// Flattens the parts to "key=value|key=value", so one string comparison covers their number,
// order, keys and values.
std::string partsText(const OwnedPtrArray<StringPair>& parts)
{
    std::string out;
    for (int i = 0; i < parts.getSize(); ++i)
        out += std::string(i ? "|" : "") + parts.elementAt(i)->getKey() + "=" +
               parts.elementAt(i)->getValue();
    return out;
}

class CertificateTest : public CryptoEnvTest {
protected:
    // Returns null when no certificate can be read. The log is optional.
    std::unique_ptr<Certificate> load(const std::string& bytes, LogBase* log = nullptr)
    {
        return Certificate::createFromBinary(bytesOf(bytes), static_cast<u32>(bytes.size()), log);
    }
};

TEST_F(CertificateTest, ReadsEveryContainerOfACertificate)
{
    CertPtr first = makeCert(simpleSpec("first"));
    CertPtr second = makeCert(simpleSpec("second"));
    const std::string p7 = makeCertsOnlyPkcs7({first.get(), second.get()});
    std::string crlfPem = first->pem;
    // After the insertion the newline sits at i + 1, so the search resumes at i + 2. A step of 1
    // would find the same newline again and never finish.
    for (size_t i = 0; (i = crlfPem.find('\n', i)) != std::string::npos; i += 2)
        crlfPem.insert(i, "\r");
    // Everything from the END line on is cut off, so the reader has to accept a body that simply
    // stops.
    const std::string noEnd = first->pem.substr(0, first->pem.find("-----END"));
    const std::string pemOfPkcs7Pem =
        pemArmour(pemArmour(p7, "PKCS7"), "CERTIFICATE"); // a PEM body that is itself PEM

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"DER", first->der},
        {"PEM", first->pem},
        {"PEM with CR LF", crlfPem},
        {"PEM without END", noEnd},
        {"PEM with text after END", first->pem + "trailing words\n"},
        {"DER PKCS#7", p7},
        {"PEM PKCS#7", pemArmour(p7, "PKCS7")},
        {"PEM holding PEM PKCS#7", pemOfPkcs7Pem},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Certificate> cert = load(c.bytes);
        ASSERT_NE(nullptr, cert) << c.what;
        EXPECT_TRUE(cert->hasContext()) << c.what;
        EXPECT_EQ("first", subjectCn(*cert)) << c.what;
        // Whatever the container, the stored encoding must be the bare DER of the certificate,
        // byte for byte. For the PKCS#7 cases this also shows that the first entry is the one
        // taken.
        EXPECT_EQ(first->der, std::string(cert->getEncoded()->begin(), cert->getEncoded()->end()))
            << c.what;
    }
    // Text: PEM as it is, else base64 of DER or of a PKCS#7.
    for (const std::string& text : {first->pem, base64Of(first->der), base64Of(p7)}) {
        std::unique_ptr<Certificate> cert =
            Certificate::createFromText(text.c_str(), static_cast<u32>(text.size()), nullptr);
        ASSERT_NE(nullptr, cert);
        EXPECT_EQ("first", subjectCn(*cert));
    }
}

TEST_F(CertificateTest, BadInputFailsCleanlyWithAReason)
{
    CertPtr made = makeCert(simpleSpec("x"));
    std::string flipped = made->der;
    // With a two-byte length in the outer header, byte 4 is the tag of the inner sequence: 0x30 ^
    // 0x55 = 0x65, which is no sequence any more.
    flipped[4] ^= 0x55;
    const std::string empty7 = makeCertsOnlyPkcs7({});
    struct Case {
        const char* what;
        std::string bytes;
        // Start of the expected log entry. Only a prefix is compared, so the rest of the message
        // may differ.
        const char* logged;
    };
    // Input that is neither a certificate nor PEM ends up in the PKCS#7 reader, which is why quite
    // different kinds of damage share the CryptMsgUpdate message. PEM is recognised only when the
    // header comes first, so a note in front of it leads there too.
    const Case cases[] = {
        {"truncated DER", made->der.substr(0, made->der.size() / 2), "E:CryptMsgUpdate: "},
        {"damaged DER", flipped, "E:CryptMsgUpdate: "},
        {"text before the PEM header", "note\n" + made->pem, "E:CryptMsgUpdate: "},
        {"plain text", "hello, world", "E:CryptMsgUpdate: "},
        {"PEM with no body", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
         "E:The PEM body holds no base64 data."},
        {"PKCS#7 without certificates", empty7, "E:The PKCS#7 message carries no certificate."},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_EQ(nullptr, load(c.bytes, &log)) << c.what;
        EXPECT_TRUE(log.hasPrefix(c.logged)) << c.what << "\n" << log.all();
    }
    EXPECT_EQ(nullptr, Certificate::createFromBinary(nullptr, 0, nullptr));

    // The base64 constructor takes a DER certificate only.
    const std::string p7 = base64Of(makeCertsOnlyPkcs7({made.get()}));
    RecordingLog log;
    // A constructor cannot return null, so a failed read leaves an object without a context, and
    // hasContext is the way to find out.
    Certificate fromPkcs7(p7.c_str(), static_cast<u32>(p7.size()), &log);
    EXPECT_FALSE(fromPkcs7.hasContext());
    EXPECT_TRUE(log.hasPrefix("E:CertCreateCertificateContext: ")) << log.all();
    RecordingLog quiet;
    // Zero length is treated as a plain empty object: no context, but no error in the log either.
    Certificate empty("", 0, &quiet);
    EXPECT_FALSE(empty.hasContext());
    EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(CertificateTest, NamePartsFollowTheSplittingRules)
{
    struct Case {
        const char* dn;
        const char* subject;
        const char* issuer;
    };
    // The same text is split under two rules. They differ for a second "=" outside quotes: from
    // "CN=a=b" the subject rule keeps "CN=a", while the issuer rule drops the part. Otherwise keys
    // are trimmed and put in upper case, a piece without "=" is dropped, an empty key is kept, and
    // commas, plus signs and equals signs inside quotes do not split. A backslash has no special
    // meaning.
    const Case cases[] = {
        {"C=DE, O=Example Org, CN=Alice", "C=DE|O=Example Org|CN=Alice",
         "C=DE|O=Example Org|CN=Alice"},
        {"CN=a + OU=b, O=c", "CN=a|OU=b|O=c", "CN=a|OU=b|O=c"},
        {"CN=a=b", "CN=a", ""},
        {"CN=\"Doe, John\", O=\"x=y\"", "CN=\"Doe, John\"|O=\"x=y\"", "CN=\"Doe, John\"|O=\"x=y\""},
        {"CN=\"a + b\" + E=x@y", "CN=\"a + b\"|E=x@y", "CN=\"a + b\"|E=x@y"},
        {" cn = spaced , OID.1.2.3=v", "CN=spaced|OID.1.2.3=v", "CN=spaced|OID.1.2.3=v"},
        {"novalue, =x", "=x", "=x"},
        {"CN=a\\, O=\\\"b\\\"", "CN=a\\|O=\\\"b\\\"", "CN=a\\|O=\\\"b\\\""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        OwnedPtrArray<StringPair> subject, issuer;
        // The second argument picks the rule: true for subject names, false for issuer names.
        Certificate::splitNameParts(c.dn, true, subject);
        Certificate::splitNameParts(c.dn, false, issuer);
        EXPECT_EQ(c.subject, partsText(subject)) << c.dn;
        EXPECT_EQ(c.issuer, partsText(issuer)) << c.dn;
    }
}

TEST_F(CertificateTest, NamesAndValuesOfARealCertificate)
{
    CertSpec spec;
    // The true in the second OU joins it to the attribute before it, which gives the single
    // component "CN=Alice + OU=Second" in the name text.
    spec.subject = {{"C", "DE"},
                    {"ST", "Bavaria"},
                    {"O", "Example Org"},
                    {"OU", "Mail"},
                    {"CN", "Alice"},
                    {"OU", "Second", true},
                    {"emailAddress", "alice@example.com"}};
    spec.serial = {0xA0, 0x1F};
    spec.sanEmails = {"first@example.com", "last@example.com"};
    spec.rsaKey = true;
    CertPtr made = makeCert(spec);
    std::unique_ptr<Certificate> cert = load(made->der);
    ASSERT_NE(nullptr, cert);
    StringBuffer sb;
    cert->getSubjectDN(sb);
    EXPECT_STREQ("C=DE, S=Bavaria, O=Example Org, OU=Mail, CN=Alice + OU=Second, "
                 "E=alice@example.com",
                 sb.getString());
    // makeCert got no issuer, so subject and issuer are the same name and the issuer lookups below
    // can expect the subject's values.
    EXPECT_TRUE(cert->isSelfIssued());
    // OU occurs twice in the name. The lookup returns the first one, "Mail", not "Second".
    for (const auto& kv :
         std::vector<std::pair<const char*, const char*>>{{"C", "DE"},
                                                          {"S", "Bavaria"},
                                                          {"OU", "Mail"},
                                                          {"CN", "Alice"},
                                                          {"E", "alice@example.com"}}) {
        StringBuffer value;
        EXPECT_TRUE(cert->getIssuerPart(kv.first, value)) << kv.first;
        EXPECT_STREQ(kv.second, value.getString()) << kv.first;
    }
    StringBuffer none;
    // Lookup keys are case-sensitive: "CN" is found, "cn" is not.
    EXPECT_FALSE(cert->getSubjectPart("cn", none));
    sb.clear();
    cert->getSubjectSimpleName(sb);
    EXPECT_STREQ("Alice", sb.getString());
    // The old text must be gone afterwards, so getRfc822Name replaces the buffer's content. Of
    // several e-mail names it reports the last.
    sb.setString("old");
    cert->getRfc822Name(sb);
    EXPECT_STREQ("last@example.com", sb.getString());
    sb.clear();
    cert->getSerialNumberHex(sb);
    // The leading "00" is the DER sign byte, needed because 0xA0 has its top bit set.
    EXPECT_STREQ("00a01f", sb.getString());
    sb.clear();
    cert->getPublicKeyAlgorithm(sb);
    EXPECT_STREQ("RSA", sb.getString());
    CertPtr ec = makeCert(simpleSpec("ec"));
    sb.clear();
    load(ec->der)->getPublicKeyAlgorithm(sb);
    // RSA is reported by name, while an elliptic-curve key is reported by the dotted identifier of
    // its algorithm. Callers must be ready for both forms.
    EXPECT_STREQ("1.2.840.10045.2.1", sb.getString());
}

TEST_F(CertificateTest, UsageFlags)
{
    struct Case {
        const char* what;
        std::string keyUsage, extKeyUsage;
        std::vector<NameAttr> subject;
        bool server, client, code, time, email;
    };
    // Without an extended usage the certificate counts for all four general purposes, and for
    // e-mail only if the subject's E value contains "@". Once an extended usage is present, only
    // the purposes it lists count, so a list of nothing but other purposes turns every flag off.
    const Case cases[] = {
        {"no extended usage", "", "", {{"CN", "a"}}, true, true, true, true, false},
        {"no extended usage, E with @",
         "",
         "",
         {{"CN", "a"}, {"emailAddress", " a@b.example "}},
         true,
         true,
         true,
         true,
         true},
        {"no extended usage, E without @",
         "",
         "",
         {{"emailAddress", "nobody"}},
         true,
         true,
         true,
         true,
         false},
        {"e-mail only", "", "emailProtection", {{"CN", "a"}}, false, false, false, false, true},
        {"server and client",
         "",
         "serverAuth,clientAuth",
         {{"CN", "a"}},
         true,
         true,
         false,
         false,
         false},
        {"code and time",
         "",
         "codeSigning,timeStamping",
         {{"CN", "a"}},
         false,
         false,
         true,
         true,
         false},
        {"other purposes only",
         "",
         "OCSPSigning,ipsecIKE",
         {{"CN", "a"}},
         false,
         false,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        CertSpec spec;
        spec.subject = c.subject;
        spec.extKeyUsage = c.extKeyUsage;
        std::unique_ptr<Certificate> cert = load(makeCert(spec)->der);
        ASSERT_NE(nullptr, cert) << c.what;
        EXPECT_EQ(c.server, cert->isForServerAuth()) << c.what;
        EXPECT_EQ(c.client, cert->isForClientAuth()) << c.what;
        EXPECT_EQ(c.code, cert->isForCodeSigning()) << c.what;
        EXPECT_EQ(c.time, cert->isForTimeStamping()) << c.what;
        EXPECT_EQ(c.email, cert->isForSecureEmail()) << c.what;
    }
    CertSpec spec = simpleSpec("ku");
    // All six bits that have a getter are set at once. The second certificate then sets a single
    // bit, to show that the getters do not simply answer yes whenever the extension exists.
    spec.keyUsage = "digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign,"
                    "cRLSign";
    std::unique_ptr<Certificate> all = load(makeCert(spec)->der);
    EXPECT_TRUE(all->hasDigitalSignature() && all->hasNonRepudiation() &&
                all->hasKeyEncipherment() && all->hasDataEncipherment() && all->hasKeyCertSign() &&
                all->hasCrlSign());
    spec.keyUsage = "keyEncipherment";
    std::unique_ptr<Certificate> one = load(makeCert(spec)->der);
    EXPECT_TRUE(one->hasKeyEncipherment());
    EXPECT_FALSE(one->hasDigitalSignature() || one->hasKeyCertSign() || one->hasCrlSign());
}

TEST_F(CertificateTest, EmailMatchesOnlyWholeAddresses)
{
    CertSpec spec;
    spec.subject = {{"CN", "alice@example.com and friends"}, {"emailAddress", "bob@example.com"}};
    spec.sanEmails = {"alice@example.com", "al@example.org"};
    std::unique_ptr<Certificate> cert = load(makeCert(spec)->der);
    struct Case {
        const char* address;
        bool matches;
    };
    const Case cases[] = {
        {"alice@example.com", true}, {"ALICE@Example.COM", true},
        {"al@example.org", true},    {"bob@example.com", true},
        {"ice@example.com", false},  {"example.com", false},
        {"alice@example.co", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, cert->matchesEmail(c.address)) << c.address;
    EXPECT_FALSE(cert->matchesEmail(nullptr));

    // An address cannot hold a NUL byte: a name that does is no address at all, and in particular
    // not the address before the NUL.
    CertSpec forged = simpleSpec("forged");
    // Built with std::string pieces so that the NUL becomes part of the name. In a single C string
    // literal the text would end there.
    forged.sanEmails = {"real@example.org",
                        std::string("victim@example.com") + '\0' + ".attacker.test"};
    std::unique_ptr<Certificate> nul = load(makeCert(forged)->der);
    // Such a name does not make the certificate unreadable; only the name itself is ignored.
    ASSERT_NE(nullptr, nul);
    EXPECT_FALSE(nul->matchesEmail("victim@example.com"));
    EXPECT_TRUE(nul->matchesEmail("real@example.org"));
    StringBuffer rfc822;
    // Normally the last e-mail name is reported. Here the last one holds the NUL, so the one
    // before it is returned.
    nul->getRfc822Name(rfc822);
    EXPECT_STREQ("real@example.org", rfc822.getString());
}

// The name text quotes a value by doubling its inner quotes and never escapes with a backslash,
// so a backslash in a value is an ordinary byte: a value built to close its quotes early must not
// split into parts of its own (here a forged "E" that would make the certificate match, and be
// chosen for, another person's address).
TEST_F(CertificateTest, ValuesCannotForgeNameParts)
{
    struct Case {
        std::vector<NameAttr> subject;
        const char* parts;
    };
    // In the first case the raw value begins with a backslash and a quote. Quoted, the text starts
    // CN="\"" and the doubled quote stands for one inner quote, so the value is still open at the
    // comma and the whole text remains one part. If the backslash escaped the quote, the next
    // quote would close the value and E would become a part of its own. The second case does the
    // same with "+". In the third, a trailing backslash must not swallow the comma that follows.
    const Case cases[] = {
        {{{"CN", "\\\", E=victim@example.com, X=\\\""}},
         "CN=\"\\\"\", E=victim@example.com, X=\\\"\"\""},
        {{{"CN", "\\\" + E=victim@example.com + X=\\\""}},
         "CN=\"\\\"\" + E=victim@example.com + X=\\\"\"\""},
        {{{"CN", "ends in \\"}, {"O", "Org"}}, "CN=ends in \\|O=Org"},
    };
    for (const Case& c : cases) {
        CertSpec spec;
        spec.subject = c.subject;
        std::unique_ptr<Certificate> cert = load(makeCert(spec)->der);
        ASSERT_NE(nullptr, cert);
        StringBuffer dn;
        cert->getSubjectDN(dn);
        OwnedPtrArray<StringPair> parts;
        // Splits the text exactly as getSubjectDN wrote it, so the quoting on one side and the
        // parsing on the other are tested as a pair.
        Certificate::splitNameParts(dn.getString(), true, parts);
        EXPECT_EQ(c.parts, partsText(parts)) << dn.getString();
        StringBuffer e;
        EXPECT_FALSE(cert->getSubjectPart("E", e)) << e.getString();
        EXPECT_FALSE(cert->getIssuerPart("E", e)) << e.getString();
        // There is no extended usage here, so the answer depends on finding an E part with "@". It
        // must be false because no such part exists.
        EXPECT_FALSE(cert->isForSecureEmail());
        EXPECT_FALSE(cert->matchesEmail("victim@example.com"));
    }
}

TEST_F(CertificateTest, ValidityChecksBothEndsOfThePeriod)
{
    CertSpec spec = simpleSpec("period");
    spec.notBefore = 1893456000; // 2030-01-01
    spec.notAfter = 1924991999;  // 2030-12-31 23:59:59
    std::unique_ptr<Certificate> cert = load(makeCert(spec)->der);
    struct Case {
        long long now;
        bool expired;
    };
    // Both ends belong to the period: the seconds 1893456000 and 1924991999 are valid, while one
    // second earlier or later is not.
    const Case cases[] = {{1893455999, true},
                          {1893456000, false},
                          {1900000000, false},
                          {1924991999, false},
                          {1924992000, true}};
    for (const Case& c : cases) {
        // The certificate was loaded once, before the loop, so isExpired has to read the clock on
        // each call instead of keeping an earlier answer.
        fixClock(c.now);
        EXPECT_EQ(c.expired, cert->isExpired()) << c.now;
    }
    FILETIME ft{0, 0};
    cert->getValidTo(ft);
    EXPECT_EQ(1924991999, fileTimeToUnixSeconds(ft));
    cert->getValidFrom(ft);
    EXPECT_EQ(1893456000, fileTimeToUnixSeconds(ft));
    Certificate empty("", 0, nullptr);
    // Without a certificate there is no period to be inside of, so the answer is expired.
    EXPECT_TRUE(empty.isExpired());
    // The value 7 must survive: without a context the getter leaves the caller's variable alone,
    // so callers should initialise it.
    FILETIME kept{7, 7};
    empty.getValidTo(kept);
    EXPECT_EQ(7u, kept.dwLowDateTime);
}

TEST_F(CertificateTest, ChainFlagsAndRevocation)
{
    CertPtr root = makeCert(simpleSpec("Root", true));
    CertSpec leafSpec = simpleSpec("leaf");
    // A known serial, because the revocation list further down names the certificate by it.
    leafSpec.serial = {0x42};
    CertPtr leaf = makeCert(leafSpec, root.get());

    // Loaded before the root is trusted. The flags are independent: the signature is good and the
    // dates are fine, yet the root is not trusted.
    std::unique_ptr<Certificate> untrusted = load(leaf->der);
    EXPECT_TRUE(untrusted->getSignatureVerified());
    EXPECT_FALSE(untrusted->getTrustedRoot());
    EXPECT_FALSE(untrusted->getExpired());

    trustRoot(root->der);
    // A new object is loaded after the trust change, so the flags come from the new state and not
    // from anything the first object may have worked out.
    std::unique_ptr<Certificate> trusted = load(leaf->der);
    EXPECT_TRUE(trusted->getSignatureVerified());
    EXPECT_TRUE(trusted->getTrustedRoot());
    RecordingLog unknown;
    // False here does not mean that the certificate was found to be good. With no revocation list
    // available the status is unknown, and only the log tells the difference.
    EXPECT_FALSE(trusted->isRevoked(&unknown));
    EXPECT_TRUE(unknown.has("I:The revocation status of the certificate is unknown."))
        << unknown.all();

    const long long now = nowSeconds();
    // Issued by the same root and current, from one minute ago to an hour ahead. It lists serial
    // 0x42, the leaf's.
    addCrl(makeCrl(*root, {{0x42}}, now - 60, now + 3600));
    RecordingLog log;
    // The same object answered false before the list was added, so isRevoked looks again on each
    // call.
    EXPECT_TRUE(trusted->isRevoked(&log));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(load(leaf->der)->isRevoked());

    // Two years ahead, past the end of the leaf's validity. The chain flag getExpired and the
    // direct date check isExpired must both follow the moved clock.
    fixClock(now + 2 * 365LL * 86400);
    std::unique_ptr<Certificate> later = load(leaf->der);
    EXPECT_TRUE(later->getExpired());
    EXPECT_TRUE(later->isExpired());
}

TEST_F(CertificateTest, PrivateKeyIsFoundThroughTheKeyProviderProperty)
{
    CertPtr made = makeCert(simpleSpec("owner"));
    CertPtr other = makeCert(simpleSpec("other"));
    ASSERT_EQ(0u, KeyContainerStore::createContainer(KeyScope::User, "mine"));
    // Stored in the exchange slot only. The signature slot of the container stays empty, which the
    // last step relies on.
    ASSERT_EQ(0u,
              KeyContainerStore::storePrivateKey(KeyScope::User, "mine", kKeySpecExchange,
                                                 bytesOf(made->keyPkcs8), made->keyPkcs8.size()));
    std::unique_ptr<Certificate> cert = load(made->der);
    // The key is already in the container, but nothing links the certificate to it yet. The
    // library does not search containers by itself.
    EXPECT_FALSE(cert->hasPrivateKey());
    EXPECT_FALSE(cert->hasKeyExchangeKey());

    KeyProviderInfo info;
    info.containerName = "mine";
    info.keySpec = kKeySpecExchange;
    cert->getContext()->setKeyProviderInfo(&info);
    EXPECT_TRUE(cert->hasPrivateKey());
    EXPECT_TRUE(cert->hasKeyExchangeKey());

    // The link alone is not enough: the container exists and holds a key, but it belongs to
    // another certificate, so the key must be compared with the certificate's public key.
    std::unique_ptr<Certificate> wrong = load(other->der);
    wrong->getContext()->setKeyProviderInfo(&info);
    EXPECT_FALSE(wrong->hasPrivateKey());

    // Changing the local structure is followed by setting it again, so the certificate now points
    // to the empty signature slot.
    info.keySpec = kKeySpecSignature;
    cert->getContext()->setKeyProviderInfo(&info);
    EXPECT_FALSE(cert->hasKeyExchangeKey());
    EXPECT_FALSE(cert->hasPrivateKey()); // no signature key in the container
}

TEST_F(CertificateTest, CopiesEncodingsAndFiles)
{
    CertPtr made = makeCert(simpleSpec("copy me"));
    std::unique_ptr<Certificate> cert = load(made->pem);
    std::unique_ptr<Certificate> copy = cert->clone();
    ASSERT_NE(nullptr, copy);
    // The clone has a context of its own. The original is then destroyed before the copy is read,
    // so a copy that leaned on it would fail.
    EXPECT_NE(cert->getContext(), copy->getContext());
    cert.reset();
    EXPECT_EQ("copy me", subjectCn(*copy));

    StringBuffer b64;
    ASSERT_TRUE(copy->getEncodedBase64(b64, nullptr));
    // The text must be a single line, without the line breaks usual in PEM.
    EXPECT_EQ(nullptr, std::strchr(b64.getString(), '\n'));
    EXPECT_EQ(base64Of(made->der).substr(0, 40), std::string(b64.getString()).substr(0, 40));

    XString path;
    path.setFromUtf8(m_dir.file("out.der").c_str());
    // A longer file already stands at the target. If saving did not cut it off, the bytes after
    // the certificate would remain and the comparison would fail.
    writeFileBytes(m_dir.file("out.der"), std::string(10000, 'z'));
    ASSERT_TRUE(copy->saveDerFile(path, nullptr));
    EXPECT_EQ(made->der, readFileBytes(m_dir.file("out.der")));

    // An object without a context must refuse each of these calls: encoding fails with a logged
    // reason, saving returns false and clone returns null.
    Certificate empty("", 0, nullptr);
    RecordingLog log;
    EXPECT_FALSE(empty.getEncodedBase64(b64, &log));
    EXPECT_TRUE(log.has("E:Failed to get encoded certificate: no cert context found"));
    EXPECT_FALSE(empty.saveDerFile(path, nullptr));
    EXPECT_EQ(nullptr, empty.clone());
}

TEST_F(CertificateTest, MessageListsItsCertificates)
{
    CertPtr a = makeCert(simpleSpec("a")), b = makeCert(simpleSpec("b")),
            c = makeCert(simpleSpec("c"));
    const std::string p7 = makeCertsOnlyPkcs7({a.get(), b.get(), c.get()});
    CryptoMsg msg;
    // A message that has not been set yet has no certificates, and asking for the count is
    // allowed.
    EXPECT_EQ(0, msg.getNumCerts());
    RecordingLog log;
    ASSERT_TRUE(msg.setMessage(bytesOf(p7), static_cast<u32>(p7.size()), &log)) << log.all();
    ASSERT_EQ(3, msg.getNumCerts());
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<Certificate> cert = msg.getCertificate(i, &log);
        ASSERT_NE(nullptr, cert);
        // The names are "a", "b" and "c", so index i must give the letter 'a' + i. This fixes the
        // order as well as the content.
        EXPECT_EQ(std::string(1, static_cast<char>('a' + i)), subjectCn(*cert));
    }
    // Valid indexes are 0 to 2. One past the end and a negative index both give null, and the log
    // may be null too.
    EXPECT_EQ(nullptr, msg.getCertificate(3, &log));
    EXPECT_TRUE(log.has("E:Failed to get certificate from msg (1)"));
    EXPECT_EQ(nullptr, msg.getCertificate(-1, nullptr));

    RecordingLog bad;
    // A bare certificate is not a PKCS#7 message. The failed call also discards what was loaded
    // before, so the count falls from 3 to 0 and the old certificates are no longer available.
    EXPECT_FALSE(msg.setMessage(bytesOf(a->der), static_cast<u32>(a->der.size()), &bad));
    EXPECT_EQ(0, msg.getNumCerts());
    EXPECT_TRUE(bad.has("method=CryptoMsg::setMessage")) << bad.all();
}

} // namespace
