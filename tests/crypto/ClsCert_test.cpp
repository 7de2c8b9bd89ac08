// The Cert facade: loading from files, bytes and base64 with the object left empty on failure,
// the log that accumulates over calls, the getters on an empty object, and the calendar fields of
// the validity dates whatever the time zone.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include "support/LogText.h"
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/text/ContentCoding.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

using namespace varnock;
using namespace varnock_test;

namespace {

XString x(const std::string& utf8)
{
    XString s;
    s.setFromUtf8(utf8.c_str());
    return s;
}

// The output starts with the word stale, so a getter that leaves it untouched is caught where an
// empty value is expected.
std::string get(void (ClsCert::*getter)(XString&), ClsCert& cert)
{
    XString out;
    out.setFromUtf8("stale");
    (cert.*getter)(out);
    return out.getUtf8();
}

std::string base64Of(const std::string& bytes)
{
    StringBuffer out;
    ContentCoding().encodeBase64NoCrLf(bytes.data(), static_cast<u32>(bytes.size()), out);
    return out.getString();
}

// Counts matches that do not overlap, moving on by the length of the text sought: aa occurs twice
// in aaaa. That text must not be empty, because the position would then stay put and the loop
// would never end.
int occurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t i = 0; (i = text.find(what, i)) != std::string::npos; i += what.size())
        ++n;
    return n;
}

class ClsCertTest : public CryptoEnvTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the certificate is then made anew for every test.
        CryptoEnvTest::SetUp();
        CertSpec spec;
        // Every field has a value of its own, so a getter that reads the wrong field gives a
        // visibly wrong answer. The issuer getters are expected to return these values too, the
        // certificate being its own issuer.
        spec.subject = {{"C", "DE"},
                        {"ST", "Bavaria"},
                        {"L", "Munich"},
                        {"O", "Org"},
                        {"OU", "Unit"},
                        {"CN", "Alice"},
                        {"emailAddress", "alice@example.com"}};
        spec.serial = {0x0A, 0x1B};
        // The first test expects the certificate not to be expired, so this period has to contain
        // the time at which the tests run.
        spec.notBefore = 1262304000; // 2010-01-01 00:00:00 UTC
        spec.notAfter = 1924991999;  // 2030-12-31 23:59:59 UTC
        spec.extKeyUsage = "emailProtection";
        spec.sanEmails = {"alice@mail.example.com"};
        made = makeCert(spec);
    }
    CertPtr made;
};

TEST_F(ClsCertTest, LoadsFromEachSourceAndReportsTheCertificate)
{
    writeFileBytes(m_dir.file("c.pem"), made->pem);
    writeFileBytes(m_dir.file("c.p7"), pemArmour(makeCertsOnlyPkcs7({made.get()}), "PKCS7"));
    DataBuffer der;
    der.append(made->der.data(), static_cast<u32>(made->der.size()));
    // Each case wraps one way of loading behind the same signature, so the long list of
    // expectations below runs unchanged for every source.
    struct Case {
        const char* what;
        std::function<bool(ClsCert&)> load;
    };
    const Case cases[] = {
        {"PEM file",
         [&](ClsCert& c) {
             XString p = x(m_dir.file("c.pem"));
             return c.LoadFromFileX(p);
         }},
        {"PEM PKCS#7 file",
         [&](ClsCert& c) {
             XString p = x(m_dir.file("c.p7"));
             return c.LoadFromFileX(p);
         }},
        {"DER bytes", [&](ClsCert& c) { return c.LoadFromBinary(der); }},
        {"base64",
         [&](ClsCert& c) {
             XString t = x(base64Of(made->der));
             return c.LoadFromBase64X(t);
         }},
        {"encoded",
         [&](ClsCert& c) {
             XString t = x(base64Of(made->der));
             return c.SetFromEncodedX(t);
         }},
    };
    for (const Case& c : cases) {
        ClsCert cert;
        ASSERT_TRUE(c.load(cert)) << c.what << "\n" << textLogOf(*cert.getLog());
        EXPECT_EQ("Alice", get(&ClsCert::get_SubjectCNX, cert)) << c.what;
        EXPECT_EQ("DE", get(&ClsCert::get_IssuerCX, cert));
        EXPECT_EQ("Bavaria", get(&ClsCert::get_SubjectSX, cert));
        EXPECT_EQ("Munich", get(&ClsCert::get_IssuerLX, cert));
        EXPECT_EQ("Org", get(&ClsCert::get_SubjectOX, cert));
        EXPECT_EQ("Unit", get(&ClsCert::get_IssuerOUX, cert));
        EXPECT_EQ("alice@example.com", get(&ClsCert::get_SubjectEX, cert));
        // The distinguished name uses other labels than the specification: ST is printed as S and
        // emailAddress as E.
        EXPECT_EQ("C=DE, S=Bavaria, L=Munich, O=Org, OU=Unit, CN=Alice, E=alice@example.com",
                  get(&ClsCert::get_SubjectDNX, cert));
        EXPECT_EQ(get(&ClsCert::get_SubjectDNX, cert), get(&ClsCert::get_IssuerDNX, cert));
        EXPECT_EQ("alice@mail.example.com", get(&ClsCert::get_Rfc822NameX, cert));
        EXPECT_EQ("0a1b", get(&ClsCert::get_SerialNumberX, cert));
        EXPECT_TRUE(cert.get_ForSecureEmail());
        EXPECT_FALSE(cert.get_ForServerAuthentication());
        // The two flags are independent: the signature of a certificate that signs itself
        // verifies, yet that does not make it a trusted root.
        EXPECT_TRUE(cert.get_SignatureVerified());
        EXPECT_FALSE(cert.get_TrustedRoot());
        EXPECT_FALSE(cert.get_Expired());
        EXPECT_FALSE(cert.HasPrivateKey());
        XString encoded;
        EXPECT_TRUE(cert.GetEncodedX(encoded));
        // Whatever the source was, PEM, PKCS#7 or base64, the encoded form is the base64 of the
        // same DER bytes, without line breaks.
        EXPECT_EQ(base64Of(made->der), encoded.getUtf8());
    }
}

TEST_F(ClsCertTest, FailedLoadsLeaveTheObjectEmpty)
{
    writeFileBytes(m_dir.file("notes.txt"), "not a certificate at all\n");
    ClsCert cert;
    XString good = x(base64Of(made->der));
    // A good certificate is loaded first, so that an empty name after the failure proves the
    // object was cleared and had not merely been empty all along.
    ASSERT_TRUE(cert.LoadFromBase64X(good));
    XString path = x(m_dir.file("notes.txt"));
    // This file can be read but holds no certificate, and that is the kind of failure that empties
    // the object.
    EXPECT_FALSE(cert.LoadFromFileX(path));
    EXPECT_EQ("", get(&ClsCert::get_SubjectCNX, cert));

    // A file that cannot be read keeps what was held.
    ASSERT_TRUE(cert.LoadFromBase64X(good));
    XString missing = x(m_dir.file("missing.pem"));
    EXPECT_FALSE(cert.LoadFromFileX(missing));
    EXPECT_EQ("Alice", get(&ClsCert::get_SubjectCNX, cert));

    // Only DER certificates are set from encoded text; LoadFromBase64 reads the PKCS#7 too.
    XString p7 = x(base64Of(makeCertsOnlyPkcs7({made.get()})));
    EXPECT_FALSE(cert.SetFromEncodedX(p7));
    EXPECT_EQ("", get(&ClsCert::get_SubjectCNX, cert));
    EXPECT_NE(std::string::npos, textLogOf(*cert.getLog()).find("CertCreateCertificateContext: "));
    // The same text that SetFromEncodedX refused is accepted here, which shows that the data was
    // sound and the two methods differ in what they read.
    EXPECT_TRUE(cert.LoadFromBase64X(p7));
    EXPECT_EQ("Alice", get(&ClsCert::get_SubjectCNX, cert));

    // No bytes at all is a failure that says why.
    ClsCert fresh;
    DataBuffer none;
    EXPECT_FALSE(fresh.LoadFromBinary(none));
    EXPECT_NE(std::string::npos,
              textLogOf(*fresh.getLog()).find("No certificate data: the input is empty."));
}

TEST_F(ClsCertTest, EmptyObjectAnswersWithEmptyValuesAndTheLogAccumulates)
{
    ClsCert cert;
    XString out;
    // Called twice on purpose: the second call must add its entries to those of the first, not
    // replace them, hence the counts of 2.
    EXPECT_FALSE(cert.GetEncodedX(out));
    EXPECT_FALSE(cert.GetEncodedX(out));
    // This copy is compared with the log at the end, so nothing called in between may write to it,
    // including SaveToFile and HasPrivateKey.
    const std::string log = textLogOf(*cert.getLog());
    EXPECT_EQ(2, occurrences(log, "GetEncoded")) << log;
    EXPECT_EQ(2, occurrences(log, "Object does not contain a certificate")) << log;

    XString path = x(m_dir.file("never.der"));
    EXPECT_FALSE(cert.SaveToFile(path));
    EXPECT_FALSE(cert.HasPrivateKey());
    // The getters share one signature, so a loop over member pointers covers them; for an empty
    // object each flag is false.
    for (auto flag : {&ClsCert::get_ForSecureEmail, &ClsCert::get_ForServerAuthentication,
                      &ClsCert::get_ForClientAuthentication, &ClsCert::get_ForCodeSigning,
                      &ClsCert::get_ForTimeStamping, &ClsCert::get_SignatureVerified,
                      &ClsCert::get_TrustedRoot, &ClsCert::get_Expired, &ClsCert::get_Revoked})
        EXPECT_FALSE((cert.*flag)());
    EXPECT_EQ("", get(&ClsCert::get_SubjectCNX, cert));
    EXPECT_EQ("", get(&ClsCert::get_IssuerDNX, cert));
    EXPECT_EQ("1.0.0", get(&ClsCert::get_VersionX, cert));

    SYSTEMTIME st;
    // Without a certificate the current time is returned. The two readings are taken at different
    // moments, so only the year is compared.
    cert.get_ValidTo(st);
    SYSTEMTIME now;
    getSystemTime(&now);
    EXPECT_EQ(now.wYear, st.wYear);
    EXPECT_EQ(textLogOf(*cert.getLog()), log); // getters log nothing on an empty object
}

TEST_F(ClsCertTest, ValidityDatesAreUtcCalendarFieldsInAnyZone)
{
    // The zones lie on both sides of UTC, so a conversion to local time would show. 23:59:59 UTC
    // on 31 December 2030 is already 2031 in Berlin and Kiritimati, and 00:00 UTC on 1 January
    // 2010 is still 2009 in Los Angeles.
    for (const char* zone : {"Europe/Berlin", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        setenv("TZ", zone, 1);
        // The C library takes up the changed TZ variable through tzset; the certificate is loaded
        // afterwards, so that loading and reading both happen in the new zone.
        tzset();
        ClsCert cert;
        DataBuffer der;
        der.append(made->der.data(), static_cast<u32>(made->der.size()));
        ASSERT_TRUE(cert.LoadFromBinary(der));
        SYSTEMTIME to, from;
        cert.get_ValidTo(to);
        cert.get_ValidFrom(from);
        EXPECT_EQ(2030, to.wYear) << zone;
        EXPECT_EQ(12, to.wMonth);
        EXPECT_EQ(31, to.wDay);
        EXPECT_EQ(23, to.wHour);
        EXPECT_EQ(59, to.wMinute);
        EXPECT_EQ(59, to.wSecond);
        EXPECT_EQ(2010, from.wYear);
        EXPECT_EQ(1, from.wMonth);
        EXPECT_EQ(0, from.wHour);
    }
    // The time zone belongs to the whole process, so the loop's last zone is not left in force for
    // later tests.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

TEST_F(ClsCertTest, SavesDerAndTakesCertificatesFromOtherObjects)
{
    std::unique_ptr<Certificate> engine = Certificate::createFromBinary(
        reinterpret_cast<const u8*>(made->der.data()), static_cast<u32>(made->der.size()), nullptr);
    ASSERT_NE(nullptr, engine);
    // The flag decides ownership. With true the object makes its own copy and engine keeps the
    // original; with false it takes the pointer over, which is why release is used there. The copy
    // has to come first, since engine is null after the release.
    ClsCert copied(engine.get(), true);
    ClsCert adopted(engine.release(), false);
    // A null certificate is allowed and gives an empty object, the same as the default
    // constructor.
    ClsCert none(nullptr, true);
    EXPECT_EQ("Alice", get(&ClsCert::get_SubjectCNX, copied));
    EXPECT_EQ("Alice", get(&ClsCert::get_SubjectCNX, adopted));
    EXPECT_EQ("", get(&ClsCert::get_SubjectCNX, none));

    XString path = x(m_dir.file("saved.der"));
    ASSERT_TRUE(copied.SaveToFile(path));
    // The saved file must be the DER encoding byte for byte, with no PEM armour around it.
    EXPECT_EQ(made->der, readFileBytes(m_dir.file("saved.der")));

    // A revocation answer that is unknown is said in the log.
    EXPECT_FALSE(adopted.get_Revoked());
    EXPECT_NE(std::string::npos,
              textLogOf(*adopted.getLog()).find("revocation status of the certificate is unknown"));
}

} // namespace
