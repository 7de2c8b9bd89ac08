// Certificates against OpenSSL's command-line tool: what `openssl x509` prints about the same
// certificates (serial, dates, name values, purposes), what `openssl verify` says about the
// same chains, certificates the tool made itself, and certs-only bags from `openssl crl2pkcs7`.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include "support/LogText.h"
#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/ClsCert.h>
#include <varnock/crypto/CryptoMsg.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace varnock;
using namespace varnock_test;

namespace {

// Compares what Certificate, ClsCert and CryptoMsg report with what the openssl command reports or
// produces. Each test gets certificates from makeCert or from the tool itself, keeps them as files
// in the fixture's directory, and loads them back through loadFile. The tool's answer comes either
// as text, which fieldsOf turns into a map, or as an exit status. Helpers bring both sides to one
// notation before they are compared: upper for serial numbers, isoUtc for times.
std::unique_ptr<Certificate> loadFile(const std::string& path)
{
    // The whole file is read as raw bytes and no format is passed on, so PEM, DER and PKCS#7 files
    // all take this path and createFromBinary has to tell them apart.
    const std::string bytes = readFileBytes(path);
    return Certificate::createFromBinary(reinterpret_cast<const u8*>(bytes.data()),
                                         static_cast<u32>(bytes.size()), nullptr);
}

std::string upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, and plain char may be signed, hence
    // the cast to unsigned char first.
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// "key=value" lines, or "key : value" lines, of a tool's output.
std::map<std::string, std::string> fieldsOf(const std::string& out, const std::string& sep)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first separator, so a value may contain the separator itself: "a=b=c"
        // gives key "a" and value "b=c".
        size_t at = line.find(sep);
        if (at == std::string::npos) continue;
        // Also works on blank text: the first erase then removes everything, and npos + 1 wraps to
        // 0 for the second. The inner padding of aligned output such as "commonName    = x" is
        // removed from the key here.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
            return s;
        };
        std::string key = trim(line.substr(0, at));
        // The first line with a given key wins and later duplicates are ignored.
        if (!fields.count(key)) fields[key] = trim(line.substr(at + sep.size()));
    }
    return fields;
}

// Writes the time the way the tool does with "-dateopt iso_8601", for example "2010-01-01
// 00:00:00Z". Fractions of a second are dropped. A zero FILETIME comes out as the start of 1601.
std::string isoUtc(const FILETIME& ft)
{
    SYSTEMTIME st;
    fileTimeToSystemTime(&ft, &st);
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond);
    return buf;
}

class CertificatePeerTest : public CryptoEnvTest {
protected:
    // The base class goes first. A failed ASSERT in SetUp keeps googletest from running the test
    // body, so no test compares against a tool that is not there.
    void SetUp() override
    {
        CryptoEnvTest::SetUp();
        ASSERT_TRUE(requirePeer("openssl"));
    }

    // Returns the full path for use in a command line. Loops pass the same name in each round, so
    // a path must be used before the next round writes to it.
    std::string write(const std::string& name, const std::string& bytes)
    {
        writeFileBytes(m_dir.file(name), bytes);
        return m_dir.file(name);
    }

    std::string openssl(const std::string& args, int* status = nullptr)
    {
        std::string out;
        // Standard error is folded into the output, so a failure message can show the tool's own
        // reason. fieldsOf skips such lines unless they contain its separator.
        int rc = runCommand("openssl " + args + " 2>&1", &out);
        if (status) *status = rc;
        return out;
    }
};

TEST_F(CertificatePeerTest, X509PrintsWhatTheCertificateReports)
{
    struct Case {
        const char* what;
        // Big-endian magnitude, without the zero byte that DER puts in front when the top bit is
        // set.
        std::vector<unsigned char> serial;
        std::string extKeyUsage;
    };
    // The serials cover both sides of the sign rule: A0 1F has its top bit set and is encoded as
    // 00 A0 1F, while 7F 00 01 needs no extra byte and has a zero in the middle that must survive.
    const Case cases[] = {
        {"high serial, server", {0xA0, 0x1F}, "serverAuth"},
        {"client", {0x0A, 0x1B}, "clientAuth"},
        {"e-mail", {0x01}, "emailProtection"},
        {"server and client", {0x7F, 0x00, 0x01}, "serverAuth,clientAuth"},
        {"no extended usage", {0x05}, ""},
    };
    for (const Case& c : cases) {
        CertSpec spec;
        // The CN holds a two-byte UTF-8 letter to test non-ASCII text. The \xBC escape ends at the
        // "l", which is not a hex digit.
        spec.subject = {{"C", "DE"},
                        {"ST", "Bavaria"},
                        {"L", "Munich"},
                        {"O", "Peer Org"},
                        {"OU", "Tests"},
                        {"CN", "M\xC3\xBCller"},
                        {"emailAddress", "mueller@example.com"}};
        spec.serial = c.serial;
        spec.extKeyUsage = c.extKeyUsage;
        // 2010-01-01 00:00:00 to 2030-12-31 23:59:59 UTC. Fixed values, so the printed dates do
        // not depend on the day of the run.
        spec.notBefore = 1262304000;
        spec.notAfter = 1924991999;
        CertPtr made = makeCert(spec);
        const std::string path = write("c.pem", made->pem);
        std::unique_ptr<Certificate> cert = loadFile(path);
        ASSERT_NE(nullptr, cert) << c.what;

        auto printed =
            fieldsOf(openssl("x509 -noout -serial -dates -dateopt iso_8601 -in " + path), "=");
        StringBuffer serial;
        cert->getSerialNumberHex(serial);
        // getSerialNumberHex writes lower-case digits and keeps the DER sign byte: "00a01f"
        // becomes "00A01F" here and "A01F" after the next step.
        std::string ours = upper(serial.getString());
        if (ours.rfind("00", 0) == 0) ours.erase(0, 2); // the tool prints the magnitude
        EXPECT_EQ(printed["serial"], ours) << c.what;
        FILETIME from{0, 0}, to{0, 0};
        cert->getValidFrom(from);
        cert->getValidTo(to);
        EXPECT_EQ(printed["notBefore"], isoUtc(from)) << c.what;
        EXPECT_EQ(printed["notAfter"], isoUtc(to)) << c.what;

        // The multiline form prints one attribute per line under its long name. With utf8 and
        // -esc_msb the tool leaves bytes above 0x7F as they are, otherwise the CN would arrive as
        // backslash escapes and never match.
        auto names = fieldsOf(
            openssl("x509 -noout -subject -nameopt multiline,utf8,-esc_msb -in " + path), "=");
        // Maps the tool's long names to the keys getSubjectPart knows. State is "S" and e-mail is
        // "E" there, not the "ST" and "emailAddress" used to build the certificate.
        const std::map<std::string, std::string> keys = {
            {"countryName", "C"},      {"stateOrProvinceName", "S"},     {"localityName", "L"},
            {"organizationName", "O"}, {"organizationalUnitName", "OU"}, {"commonName", "CN"},
            {"emailAddress", "E"}};
        for (const auto& k : keys) {
            StringBuffer value;
            EXPECT_TRUE(cert->getSubjectPart(k.second.c_str(), value)) << k.second;
            EXPECT_EQ(names[k.first], value.getString()) << k.second;
        }

        // The separator includes its spaces, so "SSL server : Yes" gives key "SSL server". A
        // purpose missing from the output reads as an empty string and counts as a no.
        auto purposes = fieldsOf(openssl("x509 -noout -purpose -in " + path), " : ");
        EXPECT_EQ(purposes["SSL server"] == "Yes", cert->isForServerAuth()) << c.what;
        EXPECT_EQ(purposes["SSL client"] == "Yes", cert->isForClientAuth()) << c.what;
        // Without an extended usage, isForSecureEmail goes by the E value of the subject, which is
        // not the tool's rule, so the two are compared only when a usage is present.
        if (!c.extKeyUsage.empty()) {
            EXPECT_EQ(purposes["S/MIME signing"] == "Yes", cert->isForSecureEmail()) << c.what;
        }
    }
}

TEST_F(CertificatePeerTest, ChainFlagsAgreeWithVerify)
{
    CertPtr root = makeCert(simpleSpec("Peer Root", true));
    CertSpec midSpec = simpleSpec("Peer Intermediate", true);
    // mid and notCa have the same issuer, and issuer plus serial is what identifies a certificate,
    // so mid gets a serial of its own.
    midSpec.serial = {0x02};
    CertPtr mid = makeCert(midSpec, root.get());
    // Given to neither side as trusted, so a leaf below it must fail on both.
    CertPtr otherRoot = makeCert(simpleSpec("Other Root", true));
    CertPtr notCa = makeCert(simpleSpec("Not a CA"), root.get());
    const long long now = nowSeconds();

    struct Case {
        const char* what;
        CertSpec spec;
        // Null makes the certificate self-signed. The pointer is borrowed from the CertPtr
        // variables above, which outlive the loop.
        const MadeCert* issuer;
    };
    auto leaf = [](const char* cn) {
        CertSpec s = simpleSpec(cn);
        s.serial = {0x33};
        return s;
    };
    // Valid from ten days ago until yesterday. The dates are relative to now because the tool
    // judges them by the current time.
    CertSpec expired = leaf("expired");
    expired.notBefore = now - 10 * 86400;
    expired.notAfter = now - 86400;
    CertSpec future = leaf("future");
    future.notBefore = now + 86400;
    future.notAfter = now + 10 * 86400;
    CertSpec corrupt = leaf("corrupt");
    corrupt.corruptSignature = true;
    const Case cases[] = {
        {"under the intermediate", leaf("good"), mid.get()},
        {"under the root", leaf("direct"), root.get()},
        {"expired", expired, mid.get()},
        {"not yet valid", future, mid.get()},
        {"bad signature", corrupt, mid.get()},
        {"other root", leaf("stranger"), otherRoot.get()},
        {"issuer not a CA", leaf("under a leaf"), notCa.get()},
        {"self-signed", leaf("alone"), nullptr},
    };
    const std::string rootPem = write("root.pem", root->pem);
    // One file with two PEM blocks, the real intermediate and the non-CA issuer, so the tool can
    // build a path for each leaf whose issuer is one of them.
    const std::string untrusted = write("untrusted.pem", mid->pem + notCa->pem);
    // Gives the library the same root and intermediates as the tool gets on its command line. The
    // two verdicts are comparable only while both lists match.
    trustRoot(root->der);
    addIntermediate(mid->der);
    addIntermediate(notCa->der);
    for (const Case& c : cases) {
        CertPtr made = makeCert(c.spec, c.issuer);
        const std::string path = write("leaf.pem", made->pem);
        int status = -1;
        const std::string out =
            openssl("verify -CAfile " + rootPem + " -untrusted " + untrusted + " " + path, &status);
        std::unique_ptr<Certificate> cert = loadFile(path);
        ASSERT_NE(nullptr, cert) << c.what;
        // The tool gives one verdict, exit status 0 or not, so the three chain flags are folded
        // into one. The test therefore shows that a bad chain is refused, not which flag refused
        // it.
        const bool ours =
            cert->getSignatureVerified() && cert->getTrustedRoot() && !cert->getExpired();
        EXPECT_EQ(status == 0, ours) << c.what << "\n" << out;
    }
}

TEST_F(CertificatePeerTest, ReadsCertificatesTheToolMade)
{
    const std::string key = m_dir.file("k.pem");
    const std::string pem = m_dir.file("made.pem");
    int status = -1;
    // -multivalue-rdn makes "CN=tool+OU=unit" one name component with two attributes, and -nodes
    // leaves the key unencrypted so that no passphrase is asked for.
    const std::string out = openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                    "-multivalue-rdn -subj \"/C=DE/O=Tool Org/CN=tool+OU=unit\" "
                                    "-addext subjectAltName=email:tool@example.com "
                                    "-set_serial 0xA01F -days 2 -keyout " +
                                        key + " -out " + pem,
                                    &status);
    ASSERT_EQ(0, status) << out;
    // Re-encodes the same certificate, so the loop below can expect identical values from PEM and
    // DER.
    openssl("x509 -in " + pem + " -outform DER -out " + m_dir.file("made.der"), &status);
    ASSERT_EQ(0, status);
    for (const std::string& path : {pem, m_dir.file("made.der")}) {
        std::unique_ptr<Certificate> cert = loadFile(path);
        ASSERT_NE(nullptr, cert) << path;
        StringBuffer dn;
        cert->getSubjectDN(dn);
        EXPECT_STREQ("C=DE, O=Tool Org, CN=tool + OU=unit", dn.getString());
        StringBuffer ou, serial, email;
        // OU is the second attribute of its component, and it must be found as readily as the
        // first.
        EXPECT_TRUE(cert->getSubjectPart("OU", ou));
        EXPECT_STREQ("unit", ou.getString());
        cert->getSerialNumberHex(serial);
        EXPECT_STREQ("00a01f", serial.getString());
        cert->getRfc822Name(email);
        EXPECT_STREQ("tool@example.com", email.getString());
        EXPECT_TRUE(cert->matchesEmail("TOOL@example.com"));
        EXPECT_FALSE(cert->isExpired());
    }
    // Ten bytes short, so the length in the outer DER header runs past the end of the data.
    const std::string bytes = readFileBytes(m_dir.file("made.der"));
    EXPECT_EQ(nullptr, Certificate::createFromBinary(reinterpret_cast<const u8*>(bytes.data()),
                                                     static_cast<u32>(bytes.size() - 10), nullptr));
}

TEST_F(CertificatePeerTest, AMalformedValidityTimeIsLoggedKeepsTheOtherAndIsNeverValid)
{
    const std::string der = m_dir.file("dated.der");
    int status = -1;
    const std::string out = openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                    "-subj /CN=dated -days 30 -keyout " +
                                        m_dir.file("k.pem") + " -outform DER -out " + der,
                                    &status);
    ASSERT_EQ(0, status) << out;
    const std::string good = readFileBytes(der);
    // The validity: a sequence of two 13-byte UTCTimes.
    const size_t validity = good.find(std::string("\x30\x1e\x17\x0d", 4));
    ASSERT_NE(std::string::npos, validity);
    // The first time starts after the four header bytes. The second follows 13 characters and its
    // own 2-byte header later, at validity + 19.
    const size_t notBefore = validity + 4, notAfter = validity + 4 + 13 + 2;
    // The undamaged certificate supplies the times that the intact end of each damaged copy must
    // still report.
    std::unique_ptr<Certificate> intact = loadFile(der);
    ASSERT_NE(nullptr, intact);
    FILETIME from{}, to{};
    intact->getValidFrom(from);
    intact->getValidTo(to);

    struct Case {
        const char* what;
        size_t at;
        const char* text; // 13 bytes put over the time
        bool afterBroken;
    } cases[] = {
        {"notAfter with letters", notAfter, "2X0101000000Z", true},
        {"notAfter in month 13", notAfter, "301301000000Z", true},
        {"notBefore with letters", notBefore, "20010100000XZ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        // Replaces 13 bytes with 13, so every DER length stays right and only the time itself is
        // unreadable.
        bytes.replace(c.at, 13, c.text);
        Logger log;
        std::unique_ptr<Certificate> cert = Certificate::createFromBinary(
            reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), &log);
        ASSERT_NE(nullptr, cert);
        const std::string text = textLogOf(log);
        EXPECT_NE(std::string::npos, text.find(c.afterBroken ? "notAfter time is malformed"
                                                             : "notBefore time is "
                                                               "malformed"))
            << text;
        EXPECT_EQ(std::string::npos, text.find(c.afterBroken ? "notBefore time" : "notAfter time"))
            << text;
        // One unreadable end is enough to count as expired, even though the other end alone would
        // allow the present moment.
        EXPECT_TRUE(cert->isExpired());
        EXPECT_TRUE(cert->getExpired());
        // Starts from non-zero values, so the zeros expected for the broken end must have been
        // written by the getter.
        FILETIME kept{1, 1}, broken{1, 1};
        (c.afterBroken ? cert->getValidFrom(kept) : cert->getValidTo(kept));
        (c.afterBroken ? cert->getValidTo(broken) : cert->getValidFrom(broken));
        EXPECT_EQ(isoUtc(c.afterBroken ? from : to), isoUtc(kept));
        EXPECT_EQ(0u, broken.dwLowDateTime | broken.dwHighDateTime);

        // The Cert object says the same.
        ClsCert facade;
        DataBuffer data;
        data.append(bytes.data(), static_cast<u32>(bytes.size()));
        ASSERT_TRUE(facade.LoadFromBinary(data));
        EXPECT_TRUE(facade.get_Expired());
        SYSTEMTIME st;
        (c.afterBroken ? facade.get_ValidTo(st) : facade.get_ValidFrom(st));
        // A zero FILETIME is 1601-01-01, which is how the unreadable end shows through this
        // interface.
        EXPECT_EQ(1601, st.wYear);
        EXPECT_NE(std::string::npos, textLogOf(*facade.getLog()).find("is malformed"));
    }
}

TEST_F(CertificatePeerTest, ReadsCertsOnlyBagsOfCrl2pkcs7)
{
    CertPtr a = makeCert(simpleSpec("bag first"));
    CertPtr b = makeCert(simpleSpec("bag second"));
    const std::string fa = write("a.pem", a->pem), fb = write("b.pem", b->pem);
    for (const char* form : {"PEM", "DER"}) {
        const std::string bag = m_dir.file(std::string("bag.") + form);
        int status = -1;
        // -nocrl leaves certificates as the only content, and -certfile is given once for each of
        // them.
        openssl(std::string("crl2pkcs7 -nocrl -certfile ") + fa + " -certfile " + fb +
                    " -outform " + form + " -out " + bag,
                &status);
        ASSERT_EQ(0, status) << form;
        const std::string bytes = readFileBytes(bag);
        if (std::string(form) == "PEM") {
            EXPECT_EQ(0u, bytes.find("-----BEGIN PKCS7-----"));
        }
        std::unique_ptr<Certificate> cert = loadFile(bag);
        ASSERT_NE(nullptr, cert) << form;
        StringBuffer cn;
        cert->getSubjectPart("CN", cn);
        // Of a bag with two certificates, the loader returns the first.
        EXPECT_STREQ("bag first", cn.getString()) << form;
        // Certificate shows only one entry of the bag, so the raw message is opened as well to
        // count both.
        if (std::string(form) == "DER") {
            CryptoMsg msg;
            ASSERT_TRUE(msg.setMessage(reinterpret_cast<const u8*>(bytes.data()),
                                       static_cast<u32>(bytes.size()), nullptr));
            EXPECT_EQ(2, msg.getNumCerts());
        }
    }
}

} // namespace
