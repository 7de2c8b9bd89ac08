// Email2: the new-message header, accessors, filter terms and sizes; header fields, the cached
// content values, sender and recipients, identifiers and RFC 2047 words.
#include "EmailTestUtil.h"

#include <varnock/email/Email2.h>
#include <varnock/text/ContentCoding.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace varnock;
using namespace email_test;

// Checks a message object through its setters and getters, starting from the fields a new message
// is given. Sender, recipients, date and content type are held in the object as well as in header
// fields, so many tests change one side and read the other. Some calls are meant to be refused or
// to change nothing, and then the value from before must still be there. Field order matters too:
// the names are compared as one comma-separated string.
TEST(Email2Model, NewMessageHeaderOrderAndValues)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    EXPECT_EQ(fieldNames(*e),
              "MIME-Version,Date,Message-ID,Content-Type,Content-Transfer-Encoding,X-Mailer,"
              "X-Priority");
    EXPECT_EQ(field(*e, "Content-Type"), "text/plain");
    EXPECT_EQ(field(*e, "Content-Transfer-Encoding"), "7bit");
    EXPECT_EQ(field(*e, "X-Priority"), "3 (Normal)");
    EXPECT_EQ(field(*e, "X-Mailer"), Email2::getDefaultMailerText());
    SYSTEMTIME d;
    e->getDate(d);
    // The date of a new message comes from the clock, so only a lower bound can be tested.
    EXPECT_GE(d.wYear, 2024);
}

TEST(Email2Model, FilterTermsReadBodyAndFields)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("Subject", "Quarterly report");
    e->setBody(bytes("the body text"), false);
    // The term "body" is matched in any case and gives the body text; other terms are read as
    // field names, and a missing field gives an empty text.
    const struct {
        const char* term;
        const char* expected;
    } cases[] = {{"BODY", "the body text"},
                 {"body", "the body text"},
                 {"Subject", "Quarterly report"},
                 {"X-Absent", ""}};
    for (const auto& c : cases) {
        StringBuffer out;
        e->getTermValue(c.term, out);
        EXPECT_EQ(str(out), c.expected) << c.term;
    }
}

TEST(Email2Model, EstimateSizeSignedEncryptedAndLarge)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes(std::string(1000, 'a')), false);
    const u32 base = e->estimateSize();
    // The estimate takes 60 bytes per header field, whatever its real length, plus the body. Seven
    // fields and 1000 bytes give 1420.
    EXPECT_EQ(base, 60u * static_cast<u32>(e->getNumHeaderFields()) + 1000u);
    e->setSendSigned(true);
    e->setSendEncrypted(true);
    // Signing adds 2000 first, then encryption scales the sum by 100/80: from 1420 to 3420 to
    // 4275.
    EXPECT_EQ(e->estimateSize(), (base + 2000) * 100 / 80);

    // 30 MB would wrap the 32-bit product (x100) of the old arithmetic.
    std::unique_ptr<Email2> big = Email2::createNewEmail();
    big->getBodyBuffer().setSize(0);
    DataBuffer large;
    large.ensureCapacity(30u * 1024 * 1024);
    large.setSize(30u * 1024 * 1024);
    big->setBody(large, false);
    big->setSendEncrypted(true);
    // The cast on the first factor makes the whole calculation run in 64 bits.
    const u64 expected =
        (static_cast<u64>(big->getNumHeaderFields()) * 60 + large.getSize()) * 100 / 80;
    EXPECT_EQ(big->estimateSize(), expected);
}

TEST(Email2Model, SizeOfHeaderOnlyFetchAndOfTree)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("0123456789"), false);
    int expected = 10;
    for (int i = 0; i < e->getNumHeaderFields(); ++i) {
        StringBuffer n, v;
        e->getHeaderFieldName(i, n);
        e->getHeaderFieldValue(i, v);
        // Unlike the estimate, getSize counts real lengths. The 4 bytes are the colon, the space
        // and the CRLF, so "Subject: Hi" counts 7 + 2 + 4 = 13.
        expected += static_cast<int>(n.getSize() + v.getSize() + 4);
    }
    EXPECT_EQ(e->getSize(), expected);
    // With this mark the size is taken from VNZ-Size and nothing is counted, since after a
    // header-only fetch the body is not there to be measured.
    e->setHeaderField("VNZ-HeaderOnly", "1");
    e->setHeaderField("VNZ-Size", "12345");
    EXPECT_EQ(e->getSize(), 12345);
}

TEST(Email2Model, PartIndexOutsideIsNull)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    StringBuffer ct;
    e->addDataAttachment("a.txt", nullptr, bytes("x"), ct);
    // The attachment turns the plain message into a container with two parts, the old text and the
    // new file, so 0 and 1 are the valid indexes.
    ASSERT_EQ(e->getNumParts(), 2);
    EXPECT_EQ(e->getPart(-1), nullptr);
    EXPECT_EQ(e->getPart(2), nullptr);
    EXPECT_NE(e->getPart(1), nullptr);
}

TEST(Email2Fields, SetHeaderFieldReplacesAndRemoves)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("Subject", "one");
    // An empty value removes the field; it does not leave one without a value.
    e->setHeaderField("Subject", "");
    EXPECT_FALSE(e->getHeader().hasField("Subject"));
    e->setHeaderField("X-Tag", "a");
    e->setHeaderField("X-Other", "b");
    e->addHeaderField("X-Tag", "second");
    // Replaces both X-Tag fields, whatever their case, and puts the new one at the end with the
    // new spelling.
    e->setHeaderField("x-tag", "final");
    const std::string names = fieldNames(*e);
    // The last 14 characters are ",X-Other,x-tag". Had the second X-Tag survived, it would stand
    // between these two names.
    EXPECT_EQ(names.substr(names.size() - 14), ",X-Other,x-tag");
    EXPECT_EQ(field(*e, "X-Tag"), "final");
    // Null and empty names are ignored. The test only needs these calls to return.
    e->setHeaderField(nullptr, "v");
    e->setHeaderField("", "v");
}

TEST(Email2Fields, RemoveContentTypeKeepsTypeParamClearsCharset)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    Charset cs;
    cs.setByName("utf-8");
    e->setContentType("text/html", "n", nullptr, nullptr, &cs, nullptr, nullptr, "text/x");
    e->removeHeaderField("content-type");
    StringBuffer type, name, protocol, micalg, boundary, smime, typeParam;
    Charset got;
    // The values are read from the object and not from the header. Removing the field clears type,
    // name and charset there (code page 0 means none), but the type parameter survives.
    e->getContentTypeParams(type, name, protocol, micalg, got, boundary, smime, typeParam);
    EXPECT_EQ(str(type), "");
    EXPECT_EQ(str(name), "");
    EXPECT_EQ(got.getCodePage(), 0);
    EXPECT_EQ(str(typeParam), "text/x");
    EXPECT_FALSE(e->getHeader().hasField("Content-Type"));
}

TEST(Email2Fields, ContentTypeValues)
{
    Charset utf8;
    utf8.setByName("utf-8");
    const Charset none;
    // Shows which parameters are written for which type. The multipart and image rows are given a
    // charset too, yet it appears only for text/plain, and there only when one is set.
    const struct {
        const char* type;
        const char* name;
        const Charset* cs;
        const char* boundary;
        const char* expected;
    } cases[] = {
        {"text/plain", nullptr, &utf8, nullptr, "text/plain; charset=\"utf-8\""},
        {"text/plain", "a.txt", &none, nullptr, "text/plain;\r\n\tname=\"a.txt\""},
        {"multipart/mixed", nullptr, &utf8, "BB", "multipart/mixed;\r\n\tboundary=\"BB\""},
        {"image/png", "p.png", &utf8, nullptr, "image/png;\r\n\tname=\"p.png\""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setContentType(c.type, c.name, nullptr, nullptr, c.cs, c.boundary, nullptr, nullptr);
        // Field values are held unfolded: the line break of a fold goes, its tab stays.
        std::string expected = c.expected;
        expected = std::regex_replace(expected, std::regex("\r\n"), "");
        EXPECT_EQ(field(*e, "Content-Type"), expected) << c.type;
    }
}

TEST(Email2Fields, FromSetsReturnPathOnce)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("John <john@example.com>");
    StringBuffer from, addr;
    e->getFrom(from);
    e->getFromAddress(addr);
    EXPECT_EQ(str(from), "\"John\" <john@example.com>");
    EXPECT_EQ(str(addr), "john@example.com");
    // setFrom also sets the return path, as the bare address without the name.
    EXPECT_EQ(field(*e, "return-path"), "john@example.com");
    e->setFrom("Jane <jane@example.org>");
    int returnPaths = 0;
    for (int i = 0; i < e->getNumHeaderFields(); ++i) {
        StringBuffer n;
        e->getHeaderFieldName(i, n);
        // A second setFrom must replace the return path and not add another. The count ignores
        // case, so a field in a different spelling would be noticed too.
        if (n.equalsIgnoreCase("return-path")) ++returnPaths;
    }
    EXPECT_EQ(returnPaths, 1);
    // Text without an address is refused, and the sender set before stays.
    e->setFrom("not an address");
    from.clear();
    e->getFrom(from);
    EXPECT_EQ(str(from), "\"Jane\" <jane@example.org>");
}

TEST(Email2Fields, FromNameBeforeAddress)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    // With no address yet, the name is only kept in the object. The From field appears once a
    // valid address follows, and a later change of name rewrites it with the same address.
    e->setFromName("Mary Major");
    StringBuffer pending;
    e->getFromName(pending);
    EXPECT_EQ(str(pending), "Mary Major");
    e->setFromAddress("no-at-sign");
    EXPECT_FALSE(e->hasFrom());
    e->setFromAddress("mary@example.com");
    EXPECT_EQ(field(*e, "From"), "\"Mary Major\" <mary@example.com>");
    e->setFromName("M. Major");
    EXPECT_EQ(field(*e, "From"), "\"M. Major\" <mary@example.com>");
}

TEST(Email2Fields, AddMultipleSkipsDuplicates)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    // The return value counts the addresses found in the list, not those added: the third equals
    // the first except for case, so 3 are reported and 2 are kept.
    EXPECT_EQ(e->addMultipleTo("a@x.com, B <b@y.com>, A@X.com", nullptr), 3);
    EXPECT_EQ(e->getNumTo(), 2);
    EXPECT_EQ(field(*e, "To"), "a@x.com, \"B\" <b@y.com>");
    EXPECT_EQ(e->addMultipleCc(nullptr, nullptr), 0);
    // Encoded words are decoded first; a comma inside a word stays in the name.
    EXPECT_EQ(e->addMultipleCc("=?utf-8?Q?Doe=2C_J?= <j@z.com>", nullptr), 1);
    StringBuffer name;
    e->getCcNameDecoded(0, name);
    EXPECT_EQ(str(name), "Doe, J");
}

TEST(Email2Fields, RecipientAccessorsAndLists)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    EXPECT_FALSE(e->addTo("n", ""));
    EXPECT_TRUE(e->addTo("Ann", "ann@x.com"));
    EXPECT_TRUE(e->addCc(nullptr, "cc@x.com"));
    EXPECT_TRUE(e->addBcc("Hidden", "h1@x.com"));
    EXPECT_TRUE(e->addBcc(nullptr, "h2@x.com"));
    // Bcc recipients are held only in the object. Their addresses have to be read through the
    // accessors, as no header field shows them.
    EXPECT_FALSE(e->getHeader().hasField("Bcc"));
    StringBuffer v;
    e->getBccAddrList(v);
    EXPECT_EQ(str(v), "h1@x.com,h2@x.com");
    v.clear();
    EXPECT_FALSE(e->getTo(1, v));
    EXPECT_TRUE(e->getToAddr(0, v));
    EXPECT_EQ(str(v), "ann@x.com");
    std::vector<std::string> all;
    e->getAllRecipientAddresses(all);
    // The hidden recipients are in this list as well, in the order To, Cc, Bcc.
    EXPECT_EQ(all, (std::vector<std::string>{"ann@x.com", "cc@x.com", "h1@x.com", "h2@x.com"}));
    e->clearTo();
    EXPECT_FALSE(e->getHeader().hasField("To"));
    // There is no such field to remove, and the recipients held in the object are not touched. For
    // To, clearTo above drops both the list and the field.
    e->removeHeaderField("bcc");
    EXPECT_EQ(e->getNumBcc(), 2);
}

TEST(Email2Fields, EnvelopeSenderFallsThrough)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("s@example.com");
    // An empty return path does not count as an address, so the sender from From is used.
    e->setHeaderField("return-path", "<>");
    StringBuffer out;
    e->getEnvelopeSender(out);
    EXPECT_EQ(str(out), "s@example.com");
    e->setHeaderField("return-path", "<bounce@example.com>");
    // The buffer is not cleared before this call, and the exact match below shows that the getter
    // replaces its content.
    e->getEnvelopeSender(out);
    EXPECT_EQ(str(out), "bounce@example.com");
}

TEST(Email2Fields, EncodeWordFormsAndByteOrderMark)
{
    // Big5 uses the B form even for plain ASCII: the bytes of "ab" become YWI=. The others use the
    // Q form, where a space is written as "_". A UTF-8 byte order mark is dropped, and if nothing
    // else is left the result is empty, not a word without content.
    const struct {
        const char* charset;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"big5", "ab", "=?big5?B?YWI=?="},
        {"iso-8859-1", "a b", "=?iso-8859-1?Q?a_b?="},
        {"utf-8", "\xEF\xBB\xBFhi", "=?utf-8?Q?hi?="},
        {"utf-8", "\xEF\xBB\xBF", ""},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        Email2::encodeWord(c.bytes.data(), static_cast<u32>(c.bytes.size()), c.charset, out);
        EXPECT_EQ(str(out), c.expected) << c.charset;
    }
}

TEST(Email2Fields, HeaderTextWordsNameTheirBytes)
{
    // The text is UTF-8: in a Latin-1 e-mail it is converted and labelled so; text that Latin-1
    // cannot hold stays UTF-8 and says so; no charset at all also means "utf-8".
    const struct {
        const char* charset;
        const char* text;
        const char* expectedLabel;
        std::string expectedDecoded;
    } cases[] = {
        {"iso-8859-1", "caf\xC3\xA9", "iso-8859-1", "caf\xC3\xA9"},
        {"iso-8859-1", "\xE2\x82\xAC 5", "utf-8", "\xE2\x82\xAC 5"},
        {"", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
        {"big5", "\xE4\xB8\xAD", "big5", "\xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        // The empty entry leaves the message with the charset state it was created with.
        if (*c.charset) e->setCharsetName(c.charset);
        StringBuffer out;
        e->encodeHeaderText(c.text, out);
        EXPECT_NE(str(out).find(std::string("=?") + c.expectedLabel + "?"), std::string::npos)
            << str(out);
        // Decoding shows that label and bytes agree: UTF-8 bytes under a Latin-1 label would pass
        // the search above but come back as a different text.
        ContentCoding().decodeRfc2047ToUtf8(out);
        EXPECT_EQ(str(out), c.expectedDecoded) << c.charset;
    }
}

TEST(Email2Fields, AddressDisplayNameEncodingKeepsLongNames)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setCharsetName("iso-8859-1");
    // 450 ASCII letters and one that needs encoding. An encoded word may have at most 75
    // characters, so the name has to be spread over several words with nothing cut off.
    const std::string longName = std::string(450, 'n') + "\xC3\xA9";
    StringBuffer out;
    e->encodeAddressDisplayName(("\"" + longName + "\" <x@y.com>").c_str(), out);
    const std::string s = str(out);
    // The address itself must stay readable, as only the display name may be encoded.
    EXPECT_NE(s.find(" <x@y.com>"), std::string::npos);
    StringBuffer decoded(out);
    ContentCoding().decodeRfc2047ToUtf8(decoded);
    EXPECT_EQ(str(decoded), longName + " <x@y.com>");
    StringBuffer plain;
    // Text with no address in angle brackets comes back unchanged.
    e->encodeAddressDisplayName("nobody", plain);
    EXPECT_EQ(str(plain), "nobody");
}

TEST(Email2Fields, MessageIdUsesSenderDomainOrSetting)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the
    // fourth with 8, 9, a or b. The capture holds the domain.
    const std::regex form("<VARNOCK-MID-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                          "[0-9a-f]{12}@([^>]+)>");
    std::smatch m;
    std::string id = field(*e, "Message-ID");
    ASSERT_TRUE(std::regex_match(id, m, form)) << id;
    EXPECT_EQ(m[1], "unknown");
    // The first sender gives the identifier a real domain in place of "unknown". A later sender
    // must not change it again, as the check on "before" shows.
    e->setFrom("a@sender.example");
    id = field(*e, "Message-ID");
    ASSERT_TRUE(std::regex_match(id, m, form)) << id;
    // m refers into id, so its captures have to be read before id is assigned again.
    EXPECT_EQ(m[1], "sender.example");
    const std::string before = id;
    e->setFrom("b@other.example");
    EXPECT_EQ(field(*e, "Message-ID"), before);

    Email2::setMessageIdDomain("mail.configured.example");
    std::unique_ptr<Email2> f = Email2::createNewEmail();
    id = field(*f, "Message-ID");
    // The domain is a setting shared by all messages. It is reset before the ASSERT, which could
    // otherwise leave the test early with the setting still in force for later tests.
    Email2::setMessageIdDomain("");
    ASSERT_TRUE(std::regex_match(id, m, form)) << id;
    EXPECT_EQ(m[1], "mail.configured.example");
}

TEST(Email2Fields, ContentIdsAreUnique)
{
    // A set drops duplicates, so 50 entries at the end mean 50 different identifiers.
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->generateContentId();
        StringBuffer id;
        e->getContentId(id);
        EXPECT_TRUE(std::regex_match(str(id), std::regex("<VARNOCK-CID-[0-9a-f-]{36}>")));
        ids.insert(str(id));
    }
    EXPECT_EQ(ids.size(), 50u);
}

TEST(Email2Fields, DateParsesOrKeepsText)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setDate("Tue, 1 Jul 2003 10:52:37 +0200");
    SYSTEMTIME d;
    e->getDate(d);
    EXPECT_EQ(d.wYear, 2003);
    // 10:52 at +0200 is 08:52 in UTC, the form getDate returns.
    EXPECT_EQ(d.wHour, 8);
    // Text that is not a date is still written to the field, but the date held in the object stays
    // the last one that could be parsed.
    e->setDate("garbage");
    e->getDate(d);
    EXPECT_EQ(d.wYear, 2003);
    EXPECT_EQ(field(*e, "Date"), "garbage");
}

TEST(Email2Fields, QueueFileNamesCountTo999)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    // An offset of zero, so the time in the file name has the same digits as the one given here.
    e->setDate("Tue, 1 Jul 2003 10:52:37 +0000");
    // The last three hex digits are the counter and are captured; the six before them are checked
    // only for their form.
    const std::regex form("e_20030701_105237_[0-9a-f]{6}([0-9a-f]{3})\\.eml");
    std::vector<int> counters;
    // The counter has 1000 values and may start anywhere, so 1001 names in a row are sure to
    // include the step from 999 to 0.
    for (int i = 0; i < 1001; ++i) {
        StringBuffer n;
        e->generateFilename(n);
        std::smatch m;
        const std::string s = str(n);
        ASSERT_TRUE(std::regex_match(s, m, form)) << s;
        // Read as base 16: "3e7" is 999.
        counters.push_back(std::stoi(m[1].str(), nullptr, 16));
    }
    // The counter runs 0..999 and then starts again, wherever it stood.
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], counters[i - 1] == 999 ? 0 : counters[i - 1] + 1);
}
