// Rendering of certificate names: the X.500 text in encoding order with our keys, quoting and
// multi-valued components, the simple display name, and the serial's content octets.

#include "support/CertFactory.h"
#include "support/CryptoEnv.h"
#include <varnock/platform/CertInfo.h>

#include <gtest/gtest.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// NameAttr entries are listed in encoding order, and a true third member puts the attribute into
// the same component as the one before it, so OU=b after CN=a is expected as "CN=a + OU=b".
struct NameCase {
    std::vector<NameAttr> subject;
    const char* x500;
    const char* simple;
};

class CertNameTest : public CryptoEnvTest {};

TEST_F(CertNameTest, RendersNamesInEncodingOrderWithQuotingAndMultipleValues)
{
    // A value is expected in quotes when it has a comma, plus, equals sign, quote, semicolon,
    // angle bracket, line break, leading '#' or outer blank; an inner quote is doubled, so say
    // "hi" becomes "say ""hi""". Both texts keep UTF-8 bytes as they are. The simple name is the
    // first CN when there is one. In the rows without a CN, the e-mail address, OU, O and C each
    // stand in, with OU preferred to O and O to C.
    const NameCase cases[] = {
        {{{"C", "DE"}, {"O", "Example Org"}, {"CN", "Alice"}},
         "C=DE, O=Example Org, CN=Alice",
         "Alice"},
        {{{"CN", "a"}, {"OU", "b", true}, {"O", "c"}}, "CN=a + OU=b, O=c", "a"},
        {{{"CN", "Doe, John"}}, "CN=\"Doe, John\"", "Doe, John"},
        {{{"CN", "say \"hi\""}}, "CN=\"say \"\"hi\"\"\"", "say \"hi\""},
        {{{"CN", " lead"}, {"O", "trail "}}, "CN=\" lead\", O=\"trail \"", " lead"},
        {{{"CN", "a+b"}, {"CN", "x=y"}, {"CN", "#1"}, {"CN", "s;c"}, {"CN", "<t>"}},
         "CN=\"a+b\", CN=\"x=y\", CN=\"#1\", CN=\"s;c\", CN=\"<t>\"",
         "a+b"},
        {{{"CN", "two\nlines"}}, "CN=\"two\nlines\"", "two\nlines"},
        {{{"emailAddress", "a@example.com"},
          {"ST", "Bavaria"},
          {"L", "Munich"},
          {"street", "Main St 1"},
          {"title", "Dr"},
          {"GN", "Ann"},
          {"initials", "A"},
          {"SN", "Lee"},
          {"DC", "example"},
          {"serialNumber", "42"},
          {"1.2.3.4", "v"}},
         "E=a@example.com, S=Bavaria, L=Munich, STREET=Main St 1, T=Dr, G=Ann, I=A, SN=Lee, "
         "DC=example, SERIALNUMBER=42, OID.1.2.3.4=v",
         "a@example.com"},
        {{{"O", "Org"}, {"OU", "Unit"}}, "O=Org, OU=Unit", "Unit"},
        {{{"C", "DE"}, {"O", "Org"}}, "C=DE, O=Org", "Org"},
        {{{"C", "DE"}}, "C=DE", "DE"},
        {{{"CN", "M\xC3\xBCller"}}, "CN=M\xC3\xBCller", "M\xC3\xBCller"},
    };
    for (const NameCase& c : cases) {
        CertSpec spec;
        spec.subject = c.subject;
        CertPtr made = makeCert(spec);
        CertContextRef ctx(contextOf(made->der));
        ASSERT_TRUE(ctx);
        EXPECT_EQ(c.x500, certNameText(*ctx.get(), CertNameKind::Subject, CertNameFormat::X500));
        EXPECT_EQ(c.simple,
                  certNameText(*ctx.get(), CertNameKind::Subject, CertNameFormat::Simple));
        // Self-signed: the issuer is the same name.
        EXPECT_EQ(c.x500, certNameText(*ctx.get(), CertNameKind::Issuer, CertNameFormat::X500));
    }
}

TEST_F(CertNameTest, AnEmptyNameRendersEmpty)
{
    // The subject stays unset and only an alternative e-mail name is given, which shows that the
    // simple name does not fall back to the alternative names.
    CertSpec spec;
    spec.sanEmails = {"x@example.com"};
    CertPtr made = makeCert(spec);
    CertContextRef ctx(contextOf(made->der));
    ASSERT_TRUE(ctx);
    EXPECT_EQ("", certNameText(*ctx.get(), CertNameKind::Subject, CertNameFormat::X500));
    EXPECT_EQ("", certNameText(*ctx.get(), CertNameKind::Subject, CertNameFormat::Simple));
}

TEST_F(CertNameTest, SerialKeepsItsSignByte)
{
    struct Case {
        std::vector<unsigned char> magnitude;
        std::vector<u8> content;
    };
    // DER integers are signed, so a magnitude whose top bit is set needs a leading zero octet: A0
    // 1F is stored as 00 A0 1F, while 0A 1B stays as it is. The nine-octet serial does not fit a
    // 64-bit integer and has to be carried as bytes.
    const Case cases[] = {
        {{0xA0, 0x1F}, {0x00, 0xA0, 0x1F}},
        {{0x0A, 0x1B}, {0x0A, 0x1B}},
        {{0x01}, {0x01}},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        CertSpec spec = simpleSpec("serial");
        spec.serial = c.magnitude;
        CertPtr made = makeCert(spec);
        CertContextRef ctx(contextOf(made->der));
        std::vector<u8> serial;
        ASSERT_TRUE(certSerialBytes(*ctx.get(), &serial));
        EXPECT_EQ(c.content, serial);
    }
}

TEST_F(CertNameTest, ValidityAndKeyAlgorithmAreRead)
{
    CertSpec spec = simpleSpec("times");
    // The two dates cover both X.509 time encodings, as years up to 2049 use UTCTime. The end date
    // is also above 2147483647, so a 32-bit seconds value on the way would fail the comparison.
    spec.notBefore = 1262304000; // 2010-01-01 00:00:00
    spec.notAfter = 2556143999;  // 2050-12-31 23:59:59, a GeneralizedTime
    spec.rsaKey = true;
    CertPtr made = makeCert(spec);
    CertContextRef ctx(contextOf(made->der));
    s64 from = 0, to = 0;
    ASSERT_TRUE(certValidity(*ctx.get(), &from, &to));
    EXPECT_EQ(spec.notBefore, from);
    EXPECT_EQ(spec.notAfter, to);
    EXPECT_EQ("1.2.840.113549.1.1.1", certPublicKeyAlgorithmOid(*ctx.get()));
}

} // namespace
