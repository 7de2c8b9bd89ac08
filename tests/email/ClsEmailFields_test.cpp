// The Email object's header fields, subject and identifiers, and the charset it adopts for new
// non-ASCII text.
#include "ClsEmailFieldsUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/platform/FileTime.h>

#include <gtest/gtest.h>

#include <regex>

using namespace varnock;
using namespace email_test;

namespace {

// 日本語のテスト: kana make it Japanese (ideographs alone read as Chinese).
const char kJapanese[] =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
const char kGreek[] = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";    // Ελλάδα
const char kCyrillic[] = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"; // Москва
const char kLatin[] = "Gr\xC3\xBC\xC3\x9F"
                      "e";         // Grüße
const char kEAcute[] = "\xC3\xA9"; // é

std::unique_ptr<ClsEmail> newEmailWithCharset(const char* charset)
{
    auto email = std::make_unique<ClsEmail>();
    if (charset) email->getEmail2()->setCharsetName(charset);
    return email;
}

// Every header line is a field "Name: value" with an RFC 5322 name or the fold of one (a line
// starting with a blank or tab), and no CR or LF stands outside a CRLF pair.
::testing::AssertionResult headerIsWellFormed(const std::string& mime)
{
    const std::string head = headerOf(mime);
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n'))
            return ::testing::AssertionFailure() << "bare CR at " << i << " in\n" << head;
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            return ::testing::AssertionFailure() << "bare LF at " << i << " in\n" << head;
    }
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return ::testing::AssertionFailure() << "not a field: [" << line << "]";
        for (size_t k = 0; k < colon; ++k)
            if (line[k] < 33 || line[k] > 126)
                return ::testing::AssertionFailure() << "bad field name: [" << line << "]";
    }
    return ::testing::AssertionSuccess();
}

std::string headerField(ClsEmail& email, const char* name)
{
    StringBuffer out;
    email.GetHeaderField(name, out);
    return str(out);
}

} // namespace

// ---- The charset-adoption rule, as each setter of this family applies it

TEST(ClsEmailCharsetAdoption, SettersPickACharsetOnlyWhenNoneIsSet)
{
    enum Setter { Subject, HeaderValue, From, FromName };
    struct Case {
        const char* what;
        const char* startCharset; // null: a new e-mail without charset
        Setter setter;
        std::string text;
        int expectedCodePage;
    };
    const Case cases[] = {
        {"Japanese subject", nullptr, Subject, kJapanese, 932},
        {"ASCII subject", nullptr, Subject, "Plain words", 0},
        {"Greek subject on iso-8859-1", "iso-8859-1", Subject, kGreek, 28591},
        {"Greek subject", nullptr, Subject, kGreek, 28597},
        {"Cyrillic header value", nullptr, HeaderValue, kCyrillic, 28595},
        {"ASCII header value", nullptr, HeaderValue, "ascii", 0},
        {"Latin From text", nullptr, From, std::string(kLatin) + " <g@example.com>", 28591},
        {"Latin From name, blanks around", nullptr, FromName, std::string("  ") + kLatin + " ",
         28591},
        {"Japanese From name on utf-8", "utf-8", FromName, kJapanese, 65001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClsEmail> email = newEmailWithCharset(c.startCharset);
        XString text = x(c.text);
        switch (c.setter) {
        case Subject:
            email->put_SubjectX(text);
            break;
        case HeaderValue: {
            XString name = x("X-Note");
            email->AddHeaderFieldX(name, text);
            break;
        }
        case From:
            email->put_FromX(text);
            break;
        case FromName:
            email->put_FromNameX(text);
            break;
        }
        EXPECT_EQ(codePageOf(*email), c.expectedCodePage);
    }
}

TEST(ClsEmailCharsetAdoption, ShiftJisSubjectIsWrittenInShiftJis)
{
    ClsEmail email;
    XString subject = x(kJapanese);
    email.put_SubjectX(subject);
    ASSERT_EQ(codePageOf(email), 932);
    const std::string mime = mimeOf(email);
    EXPECT_NE(mime.find("charset=\"shift_jis\""), std::string::npos) << mime;
    EXPECT_NE(headerOf(mime).find("=?shift_jis?B?"), std::string::npos) << mime;
    XString back;
    email.get_SubjectX(back);
    EXPECT_EQ(utf8(back), kJapanese);
}

// ---- Header fields by name

TEST(ClsEmailHeaderFields, GetHeaderFieldTrimsTheNameAndExplainsAMissingOne)
{
    std::unique_ptr<ClsEmail> email =
        emailFrom("Subject: Hello there\r\nX-Count: 42\r\nX-Empty:\r\n\r\nbody\r\n");
    ASSERT_TRUE(email);
    struct Case {
        const char* name;
        bool found;
        const char* value;
        bool nameMissingLogged;
    };
    const Case cases[] = {
        {"  Subject \t", true, "Hello there", false},
        {"subject", true, "Hello there", false},
        {"X-Absent", false, "", false},
        {"", false, "", true},
        {"   ", false, "", true},
        {nullptr, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        StringBuffer out;
        EXPECT_EQ(email->GetHeaderField(c.name, out), c.found);
        EXPECT_EQ(str(out), c.value);
        EXPECT_EQ(logOf(*email).find("Field name is missing") != std::string::npos,
                  c.nameMissingLogged)
            << logOf(*email);
    }

    XString name = x("X-Absent"), out = x("stale");
    EXPECT_FALSE(email->GetHeaderFieldX(name, out));
    EXPECT_EQ(utf8(out), "");

    EXPECT_TRUE(email->HasHeaderField("x-count"));
    EXPECT_FALSE(email->HasHeaderField("X-Absent"));
    EXPECT_EQ(email->GetHeaderFieldInt("X-Count"), 42);
    EXPECT_EQ(email->GetHeaderFieldInt("X-Absent"), 0);
    EXPECT_EQ(email->GetHeaderFieldInt("Subject"), 0);
}

TEST(ClsEmailHeaderFields, AddHeaderFieldReplacesAndRoutes)
{
    ClsEmail email;
    const auto add = [&](const char* n, const char* v) {
        XString name = x(n), value = x(v);
        email.AddHeaderFieldX(name, value);
    };
    add("X-Tag", "first");
    add("x-tag", "second");
    EXPECT_EQ(headerField(email, "X-Tag"), "second");
    int tags = 0;
    for (int i = 0; i < email.NumHeaderFields(); ++i) {
        StringBuffer n;
        email.GetHeaderFieldName(i, n);
        if (StringBuffer(n).equalsIgnoreCase("x-tag")) ++tags;
    }
    EXPECT_EQ(tags, 1);

    // Date and From go to their setters: the date and the sender follow.
    add("Date", "Tue, 02 Jan 2024 03:04:05 +0000");
    SYSTEMTIME d{};
    email.get_EmailDate(d);
    EXPECT_EQ(d.wYear, 2024);
    EXPECT_EQ(d.wMonth, 1);
    EXPECT_EQ(d.wDay, 2);
    EXPECT_EQ(d.wHour, 3);
    add("From", "Ann <ann@example.com>");
    XString fromAddr;
    email.get_FromAddressX(fromAddr);
    EXPECT_EQ(utf8(fromAddr), "ann@example.com");

    // An empty value removes the field.
    add("X-Tag", "");
    EXPECT_FALSE(email.HasHeaderField("X-Tag"));
}

TEST(ClsEmailHeaderFields, FieldNamesOutsideRfc5322AreRefused)
{
    const char* const badNames[] = {"X-Evil\r\nBcc", "Bad Name", "A:B", "X-\x01", "X-Caf\xC3\xA9"};
    for (const char* bad : badNames) {
        SCOPED_TRACE(bad);
        ClsEmail email;
        const int before = email.NumHeaderFields();
        email.AddHeaderField(bad, kCyrillic);
        EXPECT_EQ(email.NumHeaderFields(), before);
        EXPECT_EQ(codePageOf(email), 0) << "a refused call must not adopt a charset";
        EXPECT_NE(logOf(email).find("not an RFC 5322 field name"), std::string::npos)
            << logOf(email);
        EXPECT_TRUE(headerIsWellFormed(mimeOf(email)));
    }
    ClsEmail email;
    const int before = email.NumHeaderFields();
    email.AddHeaderField("", "value");
    email.AddHeaderField(nullptr, "value");
    EXPECT_EQ(email.NumHeaderFields(), before);
}

TEST(ClsEmailHeaderFields, LineBreaksInValuesNeverStartAField)
{
    const std::string evil = "hello\r\nBcc: victim@example.com\r\n\r\nInjected body";
    struct Case {
        const char* what;
        void (*set)(ClsEmail&, XString&);
    };
    const Case cases[] = {
        {"AddHeaderField",
         [](ClsEmail& e, XString& v) {
             XString n = x("X-Note");
             e.AddHeaderFieldX(n, v);
         }},
        {"Subject", [](ClsEmail& e, XString& v) { e.put_SubjectX(v); }},
        {"Mailer", [](ClsEmail& e, XString& v) { e.put_MailerX(v); }},
        {"FileDistList", [](ClsEmail& e, XString& v) { e.put_FileDistListX(v); }},
        {"Charset", [](ClsEmail& e, XString& v) { e.put_CharsetX(v); }},
        {"Content-ID",
         [](ClsEmail& e, XString& v) {
             XString n = x("Content-ID");
             e.AddHeaderFieldX(n, v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsEmail email;
        XString value = x(evil);
        c.set(email, value);
        const std::string mime = mimeOf(email);
        EXPECT_FALSE(headerHasLine(mime, "Bcc")) << mime;
        EXPECT_TRUE(headerIsWellFormed(mime));
        EXPECT_EQ(mime.find("\r\n\r\nInjected body"), std::string::npos) << mime;
    }

    // The text stays, its line breaks as blanks.
    ClsEmail email;
    XString value = x(evil);
    email.put_SubjectX(value);
    XString subject;
    email.get_SubjectX(subject);
    EXPECT_EQ(utf8(subject).find('\n'), std::string::npos);
    EXPECT_NE(utf8(subject).find("Bcc: victim@example.com"), std::string::npos);
}

TEST(ClsEmailHeaderFields, RemoveHeaderFieldRemovesEveryFieldOfTheName)
{
    std::unique_ptr<ClsEmail> email =
        emailFrom("X-A: 1\r\nSubject: s\r\nx-a: 2\r\nTo: t@example.com\r\n\r\nbody\r\n");
    ASSERT_TRUE(email);
    ASSERT_EQ(email->get_NumTo(), 1);
    email->RemoveHeaderField("X-A");
    EXPECT_FALSE(email->HasHeaderField("x-a"));
    XString to = x("TO");
    email->RemoveHeaderFieldX(to);
    EXPECT_EQ(email->get_NumTo(), 0) << "removing To drops the list it came from";
    EXPECT_EQ(headerField(*email, "Subject"), "s");
}

TEST(ClsEmailHeaderFields, MultibyteFieldInTheNamedCharset)
{
    ClsEmail email;
    XString subject = x(std::string("caf") + kEAcute);
    email.put_SubjectX(subject);
    struct Case {
        const char* name;
        const char* charset;
        bool ok;
        std::string bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"Subject", "", true, std::string("caf") + kEAcute, nullptr},
        {" subject ", "UTF-8", true, std::string("caf") + kEAcute, nullptr},
        {"Subject", "iso-8859-1", true, "caf\xE9", nullptr},
        {"Subject", "x-no-such-charset", false, "", "Unknown charset"},
        {"X-Absent", "iso-8859-1", true, "", nullptr},
        {"  ", "iso-8859-1", true, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.charset);
        XString name = x(c.name), cs = x(c.charset);
        DataBuffer out;
        EXPECT_EQ(email.GetMbHeaderFieldX(name, cs, out), c.ok);
        EXPECT_EQ(str(out), c.bytes);
        if (c.logged) {
            EXPECT_NE(logOf(email).find(c.logged), std::string::npos) << logOf(email);
        }
    }
}

TEST(ClsEmailHeaderFields, FieldsByPosition)
{
    std::unique_ptr<ClsEmail> email =
        emailFrom("Subject: one\r\nX-Two: two\r\nX-Three: three\r\n\r\nbody\r\n");
    ASSERT_TRUE(email);
    const int n = email->NumHeaderFields();
    ASSERT_GE(n, 3);
    std::string names;
    for (int i = 0; i < n; ++i) {
        XString name, value;
        EXPECT_TRUE(email->GetHeaderFieldNameX(i, name));
        EXPECT_TRUE(email->GetHeaderFieldValueX(i, value));
        names += utf8(name) + "=" + utf8(value) + ";";
    }
    EXPECT_NE(names.find("Subject=one;X-Two=two;X-Three=three;"), std::string::npos) << names;
    for (int bad : {-1, n, n + 100}) {
        XString name = x("stale"), value = x("stale");
        EXPECT_TRUE(email->GetHeaderFieldNameX(bad, name));
        EXPECT_TRUE(email->GetHeaderFieldValueX(bad, value));
        EXPECT_EQ(utf8(name), "");
        EXPECT_EQ(utf8(value), "");
    }
    XString raw;
    email->get_RawHeaderX(raw);
    EXPECT_NE(utf8(raw).find("X-Two: two"), std::string::npos) << utf8(raw);
}

// ---- Subject, mailer, bounce address, requests

TEST(ClsEmailHeaderFields, MailerIsTrimmedBounceAddressIsNot)
{
    ClsEmail email;
    XString mailer = x("  My Mailer 2.0 \t");
    email.put_MailerX(mailer);
    XString back;
    email.get_MailerX(back);
    EXPECT_EQ(utf8(back), "My Mailer 2.0");

    XString bounce = x("bounces@example.com");
    email.put_BounceAddressX(bounce);
    email.get_BounceAddressX(back);
    EXPECT_EQ(utf8(back), "bounces@example.com");
    EXPECT_EQ(headerField(email, "Return-Path"), "bounces@example.com");
}

TEST(ClsEmailHeaderFields, BounceAddressWithLineBreakOrNulIsRefused)
{
    XString withCrLf = x("bounce@example.com\r\nRCPT TO:<victim@example.com>");
    const char16_t nulUnits[] = u"bounce@example.com\0evil";
    XString withNul;
    withNul.setFromUnicode2(nulUnits, 23);
    for (XString* bad : {&withCrLf, &withNul}) {
        ClsEmail email;
        XString good = x("old@example.com");
        email.put_BounceAddressX(good);
        email.put_BounceAddressX(*bad);
        EXPECT_NE(logOf(email).find("line break or a NUL"), std::string::npos) << logOf(email);
        EXPECT_EQ(headerField(email, "return-path"), "old@example.com");
    }
}

TEST(ClsEmailHeaderFields, ReturnReceiptAndDistributionList)
{
    ClsEmail email;
    EXPECT_FALSE(email.get_ReturnReceipt());
    email.put_ReturnReceipt(true);
    EXPECT_TRUE(email.get_ReturnReceipt());
    EXPECT_EQ(headerField(email, "VNX-ReturnReceipt"), "YES");
    email.put_ReturnReceipt(false);
    EXPECT_FALSE(email.get_ReturnReceipt());
    EXPECT_FALSE(email.HasHeaderField("VNX-ReturnReceipt"));

    std::unique_ptr<ClsEmail> loaded =
        emailFrom("Disposition-Notification-To: <a@example.com>\r\n\r\nbody\r\n");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->get_ReturnReceipt());
    loaded->put_ReturnReceipt(false);
    EXPECT_TRUE(loaded->get_ReturnReceipt()) << "the received request stays";

    XString path = x("/var/lists/staff.txt");
    email.put_FileDistListX(path);
    XString back;
    email.get_FileDistListX(back);
    EXPECT_EQ(utf8(back), "/var/lists/staff.txt");
    EXPECT_EQ(headerField(email, "VNX-FileDistList"), "/var/lists/staff.txt");
}

// ---- Identifiers, date, size, charset

TEST(ClsEmailIdentifiers, UidlAndSameUidl)
{
    std::unique_ptr<ClsEmail> a = emailFrom("X-UIDL: Abc123\r\n\r\nx\r\n");
    std::unique_ptr<ClsEmail> same = emailFrom("X-UIDL: Abc123\r\n\r\ny\r\n");
    std::unique_ptr<ClsEmail> otherCase = emailFrom("X-UIDL: abc123\r\n\r\nz\r\n");
    std::unique_ptr<ClsEmail> none = emailFrom("Subject: none\r\n\r\nz\r\n");
    ASSERT_TRUE(a && same && otherCase && none);
    StringBuffer uidl;
    EXPECT_TRUE(a->get_Uidl(uidl));
    EXPECT_EQ(str(uidl), "Abc123");
    StringBuffer empty;
    EXPECT_FALSE(none->get_Uidl(empty));
    XString u;
    a->get_UidlX(u);
    EXPECT_EQ(utf8(u), "Abc123");

    EXPECT_TRUE(a->sameUidl(*same));
    EXPECT_FALSE(a->sameUidl(*otherCase));
    EXPECT_FALSE(a->sameUidl(*none));
    EXPECT_FALSE(none->sameUidl(*none)) << "two e-mails without UIDL are not the same";
}

TEST(ClsEmailIdentifiers, LocalDateIsTheSameMomentInTheLocalZone)
{
    // The tests run with TZ=Europe/Berlin: +1 hour in winter, +2 in summer.
    struct Case {
        const char* date;
        int utcHour, localHour, localDay;
    };
    const Case cases[] = {
        {"Mon, 15 Jan 2024 12:00:00 +0000", 12, 13, 15},
        {"Mon, 15 Jul 2024 23:30:00 +0000", 23, 1, 16},
        {"Mon, 15 Jul 2024 10:00:00 -0500", 15, 17, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        std::unique_ptr<ClsEmail> email =
            emailFrom(std::string("Date: ") + c.date + "\r\n\r\nbody\r\n");
        ASSERT_TRUE(email);
        SYSTEMTIME utc{}, local{};
        email->get_EmailDate(utc);
        email->get_LocalDate(local);
        EXPECT_EQ(utc.wHour, c.utcHour);
        EXPECT_EQ(local.wHour, c.localHour);
        EXPECT_EQ(local.wDay, c.localDay);
        EXPECT_EQ(local.wMinute, utc.wMinute);
    }
}

TEST(ClsEmailIdentifiers, SizeAndGeneratedFileName)
{
    std::unique_ptr<ClsEmail> email =
        emailFrom("Date: Tue, 02 Jan 2024 03:04:05 +0000\r\nSubject: s\r\n\r\nbody text\r\n");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->get_Size(), email->getEmail2()->getSize());
    EXPECT_GT(email->get_Size(), 0);
    std::unique_ptr<ClsEmail> headerOnly =
        emailFrom("VNZ-HeaderOnly: YES\r\nVNZ-Size: 98765\r\n\r\n");
    ASSERT_TRUE(headerOnly);
    EXPECT_EQ(headerOnly->get_Size(), headerOnly->getEmail2()->getSize());

    XString a, b;
    email->GenerateFilenameX(a);
    email->GenerateFilenameX(b);
    const std::regex form("e_20240102_030405_[0-9a-f]{6}[0-9a-f]{3}\\.eml");
    EXPECT_TRUE(std::regex_match(utf8(a), form)) << utf8(a);
    EXPECT_TRUE(std::regex_match(utf8(b), form)) << utf8(b);
    EXPECT_NE(utf8(a), utf8(b));
}

TEST(ClsEmailIdentifiers, CharsetGetterAdoptsTheBodysCharset)
{
    std::unique_ptr<ClsEmail> email =
        emailFrom("MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
                  "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html</p>\r\n--b--\r\n");
    ASSERT_TRUE(email);
    ASSERT_EQ(codePageOf(*email), 0);
    XString cs;
    email->get_CharsetX(cs);
    EXPECT_EQ(utf8(cs), "utf-8");
    EXPECT_EQ(codePageOf(*email), 65001);

    ClsEmail fresh;
    fresh.get_CharsetX(cs);
    EXPECT_EQ(utf8(cs), "");
    XString name = x("iso-8859-2");
    fresh.put_CharsetX(name);
    fresh.get_CharsetX(cs);
    EXPECT_EQ(utf8(cs), "iso-8859-2");
    EXPECT_NE(mimeOf(fresh).find("charset=\"iso-8859-2\""), std::string::npos);
}

// ---- Encoded words

TEST(ClsEmailEncodedWords, WordsOfTextAndBytes)
{
    ClsEmail email;
    struct Case {
        const char* what;
        bool bytes; // the input goes in as bytes already in the charset
        bool bForm;
        std::string input;
        const char* charset;
        const char* expected;
    };
    const Case cases[] = {
        {"B of e-acute in Latin-1", false, true, kEAcute, "iso-8859-1", "=?iso-8859-1?B?6Q==?="},
        {"Q of e-acute in Latin-1", false, false, kEAcute, "iso-8859-1", "=?iso-8859-1?Q?=E9?="},
        {"B of e-acute in utf-8", false, true, kEAcute, "utf-8", "=?utf-8?B?w6k=?="},
        {"unknown charset keeps UTF-8", false, true, kEAcute, "x-unknown", "=?x-unknown?B?w6k=?="},
        {"Q of Latin-1 bytes", true, false, "caf\xE9", "ISO-8859-1", "=?ISO-8859-1?Q?caf=E9?="},
        {"B of bytes", true, true, "\xE9", "iso-8859-1", "=?iso-8859-1?B?6Q==?="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XString cs = x(c.charset), out = x("stale");
        bool ok;
        if (c.bytes) {
            DataBuffer in = email_test::bytes(c.input);
            ok = c.bForm ? email.BEncodeBytes(in, cs, out) : email.QEncodeBytes(in, cs, out);
        } else {
            XString in = x(c.input);
            ok = c.bForm ? email.BEncodeString(in, cs, out) : email.QEncodeString(in, cs, out);
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(utf8(out), c.expected);
    }
}
