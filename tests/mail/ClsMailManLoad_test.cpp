// The mail manager's loaders: each member's result and failure texts, the mbox splitting (separator
// lines, quoted ">From " lines, text ahead of the first separator, NUL and 8-bit bytes, line
// ends), the reverse order of the bundles, ResetDateOnLoad, the filter (applied by LoadMbx and
// LoadXmlString, not by LoadXmlFile) and S/MIME unwrapped by a manager with default settings.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/mail/MailMan.h>

#include "MailManTestUtil.h"
#include "support/RecordingLog.h"
#include "support/SmimeEnv.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace mailman_test;
using varnock_test::RecordingLog;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

// Lines end in a bare LF, so what the loaders return shows whether they turned the line ends into
// CRLF. The fixed default date in 2001 lets the ResetDateOnLoad test tell a stored date from the
// current one by the year alone.
std::string message(const std::string& subject, const std::string& body,
                    const std::string& date = "Mon, 01 Jan 2001 10:00:00 +0000")
{
    return "From: a@example.test\nSubject: " + subject + "\nDate: " + date +
           "\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + body;
}

// Builds the string from pointer and size, not as a C string, so a NUL byte in the body would not
// cut a comparison short.
std::string bodyOf(Email2& e)
{
    return std::string(reinterpret_cast<const char*>(e.getBodyBuffer().getData2()),
                       e.getBodyBuffer().getSize());
}

std::vector<std::string> subjectsOf(ClsEmailBundle& b)
{
    std::vector<std::string> out;
    for (int i = 0; i < b.get_MessageCount(); ++i)
        out.push_back(field(*b.getEmailAt(i)->getEmail2(), "Subject"));
    return out;
}

// The message texts the splitter hands out.
std::vector<std::string> split(const std::string& bytes)
{
    // The text is copied inside the callback, so nothing refers to the splitter's buffer after the
    // callback returns. The messages come in file order; the reversed order seen in a loaded
    // bundle arises outside the splitter.
    std::vector<std::string> out;
    MailMan::splitMbox(bytes.data(), bytes.size(),
                       [&](StringBuffer& text) { out.push_back(str(text)); });
    return out;
}

// A bundle's XML form holding e-mails with the given subjects, in that order when loaded back.
std::string bundleXml(const std::vector<std::string>& subjects)
{
    ClsEmailBundle b;
    for (const std::string& s : subjects) {
        StringBuffer mime;
        mime.setString(message(s, "Body of " + s + ".\n").c_str());
        // Created straight from the MIME text and not through a ClsMailMan, so neither the filter
        // nor ResetDateOnLoad of the fixture's manager touches it: the XML keeps the date of 2001
        // even while that option is on.
        std::unique_ptr<Email2> e = Email2::createFromMimeText(mime, false, false, nullptr);
        b.adoptEmail(std::unique_ptr<ClsEmail>(new ClsEmail(std::move(e))));
    }
    StringBuffer xml;
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions need a function that returns
    // void. A failure is still reported, and whatever text there is gets returned.
    EXPECT_TRUE(b.GetXml(xml));
    return str(xml);
}

int yearOf(Email2& e)
{
    SYSTEMTIME t;
    e.getDate(t);
    return t.wYear;
}

// GoogleTest builds a new fixture for each test, so a filter, a ResetDateOnLoad setting or a file
// left by one test does not reach the next.
class MailManLoadTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_dir.file(name);
        writeFileBytes(path, bytes);
        return path;
    }
    // The file name is fixed, so a second call in the same test overwrites the first box. The
    // pointer LoadMbxX returns belongs to the caller and is wrapped at once, so a failing
    // assertion cannot leak it.
    std::unique_ptr<ClsEmailBundle> loadMbx(const std::string& bytes)
    {
        XString path = xs(write("box.mbx", bytes));
        return std::unique_ptr<ClsEmailBundle>(m_mail.LoadMbxX(path));
    }

    TempDir m_dir;
    ClsMailMan m_mail;
};

} // namespace

TEST(MboxSplit, MessagesAsMboxWritersMeanThem)
{
    struct Case {
        const char* what;
        std::string bytes;
        // In the spacing row two empty lines stand between "body" and "From b": one is the
        // writer's and is dropped, the other stays, which leaves "body" CRLF CRLF. The NUL row
        // states its lengths because a literal alone would end at the NUL: from 31 bytes the
        // separator line takes 7 and the lone CR 1, and three line ends gain a CR, which gives 26.
        std::vector<std::string> expected;
    } cases[] = {
        {"separators dropped, line ends made CRLF",
         "From a@x Mon Jan  1 00:00:00 2001\nA: 1\n\none\n\nFrom b@x\r\nB: 2\r\n\r\ntwo\r\n",
         {"A: 1\r\n\r\none\r\n", "B: 2\r\n\r\ntwo\r\n"}},
        {"one empty line ahead of a separator or the end is the writer's spacing",
         "From a\nX: 1\n\nbody\n\n\nFrom b\nY: 2\n\n\n",
         {"X: 1\r\n\r\nbody\r\n\r\n", "Y: 2\r\n\r\n"}},
        {"text ahead of the first separator is kept whole",
         "Subject: first\n\nbody\nFrom b@x\nSubject: second\n\n",
         {"Subject: first\r\n\r\nbody\r\n", "Subject: second\r\n"}},
        {"blank lines ahead of the first separator are no message",
         "\n\r\nFrom a\nX: 1\n",
         {"X: 1\r\n"}},
        {"quoted separators lose one '>'",
         "From a\nX: 1\n\n>From here\n>>From there\n>From\n> From x\nFrom: kept\n",
         {"X: 1\r\n\r\nFrom here\r\n>From there\r\n>From\r\n> From x\r\nFrom: kept\r\n"}},
        {"NUL and 8-bit bytes stay, lone CR goes",
         std::string("From a\nX: 1\n\nnul\0byte caf\xC3\xA9\rx\xFF\n", 31),
         {std::string("X: 1\r\n\r\nnul\0byte caf\xC3\xA9x\xFF\r\n", 26)}},
        {"a separator line is found with CRs stripped",
         "From a\nX: 1\n\rFrom b\nY: 2",
         {"X: 1\r\n", "Y: 2"}},
        {"a separator with nothing after it gives an empty message",
         "From a\nFrom b\nY: 2\n",
         {"", "Y: 2\r\n"}},
        {"a separator at the end without a line break gives none",
         "From a\nX: 1\nFrom b",
         {"X: 1\r\n"}},
        {"CRs after the last line break are nothing", "From a\nX: 1\n\n\r\r", {"X: 1\r\n"}},
        {"empty input", "", {}},
        {"only a separator without a line break", "From ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the quoted row ">From here" becomes "From here" and ">>From there" keeps one '>'.
        // ">From" with no space after it and "> From x" are not quoted separators and stay as they
        // are, and "From: kept" has a colon where a separator has a space.
        EXPECT_EQ(split(c.bytes), c.expected);
    }
}

TEST_F(MailManLoadTest, MbxGivesTheFileInReverseOrder)
{
    const std::string box = "From x\n" + message("one", "1\n") + "\nFrom x\n" +
                            message("two", "2\n>From quoted\n") + "\nFrom x\n" +
                            message("three", "caf\xC3\xA9\n");
    std::unique_ptr<ClsEmailBundle> b = loadMbx(box);
    ASSERT_NE(b, nullptr);
    // The last message of the file comes first in the bundle. The checks below depend on this:
    // index 1 is "two" with the quoted line, index 0 is "three" with the 8-bit bytes.
    EXPECT_EQ(subjectsOf(*b), (std::vector<std::string>{"three", "two", "one"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b->getEmailAt(i)->getEmail2()->getSourceKind(), Email2::kSourceMbox);
    // The CRLF in the search text matters: it shows that "From quoted" begins a line, so the '>'
    // is gone. A search without it would also match a line that still reads ">From quoted".
    EXPECT_NE(bodyOf(*b->getEmailAt(1)->getEmail2()).find("\r\nFrom quoted"), std::string::npos);
    EXPECT_NE(bodyOf(*b->getEmailAt(0)->getEmail2()).find("caf\xC3\xA9"), std::string::npos);
}

TEST_F(MailManLoadTest, MbxWithoutLeadingSeparatorKeepsItsFirstMessage)
{
    std::unique_ptr<ClsEmailBundle> b =
        loadMbx(message("first", "a\n") + "\nFrom x\n" + message("second", "b\n"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(subjectsOf(*b), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(field(*b->getEmailAt(1)->getEmail2(), "From"), "a@example.test");
}

TEST_F(MailManLoadTest, FailuresAndTheirLogTexts)
{
    const std::string missing = m_dir.file("missing");
    const std::string notXml = write("not.xml", "this is no XML <<<");
    // failed runs a loader and tells whether the outcome is the expected one. texts are the pieces
    // the log must then hold; for the single e-mail loaders that read a file, its path is among
    // them. An empty list leaves just the check shared by all rows at the end of the loop.
    struct Case {
        const char* what;
        std::function<bool()> failed;
        std::vector<std::string> texts;
    } cases[] = {
        {"EML file missing",
         [&] { return std::unique_ptr<ClsEmail>(m_mail.LoadEml(missing.c_str())) == nullptr; },
         {"Failed to load EML file to create email object.", missing}},
        {"XML e-mail file missing",
         [&] { return std::unique_ptr<ClsEmail>(m_mail.LoadXmlEmail(missing.c_str())) == nullptr; },
         {"Failed to load XML email", missing}},
        {"XML e-mail file that is not XML",
         [&] { return std::unique_ptr<ClsEmail>(m_mail.LoadXmlEmail(notXml.c_str())) == nullptr; },
         {"Failed to load XML email", notXml}},
        {"XML e-mail text that is not XML",
         [&] {
             StringBuffer text("no xml at all");
             return std::unique_ptr<ClsEmail>(m_mail.LoadXmlEmailString(text)) == nullptr;
         },
         {"Failed to load XML email"}},
        {"bundle text that is not XML",
         [&] {
             StringBuffer text("no xml at all");
             return std::unique_ptr<ClsEmailBundle>(m_mail.LoadXmlString(text)) == nullptr;
         },
         {}},
        {"bundle file missing",
         [&] {
             return std::unique_ptr<ClsEmailBundle>(m_mail.LoadXmlFile(missing.c_str())) == nullptr;
         },
         {}},
        {"bundle file that is not XML",
         [&] {
             return std::unique_ptr<ClsEmailBundle>(m_mail.LoadXmlFile(notXml.c_str())) == nullptr;
         },
         {}},
        {"mbox file missing: an empty bundle",
         [&] {
             // LoadMbx differs from the other loaders here: a missing file gives a bundle without
             // messages and not null, so a null check by the caller does not reveal it.
             std::unique_ptr<ClsEmailBundle> b(m_mail.LoadMbx(missing.c_str()));
             return b && b->get_MessageCount() == 0;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.failed());
        const std::string log = logOf(m_mail);
        for (const std::string& t : c.texts)
            EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
        EXPECT_EQ(log.find("Failed to create email object"), std::string::npos) << log;
    }
}

TEST_F(MailManLoadTest, EachSingleLoaderGivesTheStoredEmail)
{
    // One message is put into four forms: a MIME file, an XML file, MIME text and XML text.
    // Whichever way it is loaded, the same subject, body and year must come out, and the body's
    // bare LF must have become CRLF.
    StringBuffer mime(message("single", "text\n").c_str());
    std::unique_ptr<Email2> source = Email2::createFromMimeText(mime, false, false, nullptr);
    StringBuffer xml;
    source->getXml(xml, false, nullptr);
    const std::string eml = write("one.eml", str(mime));
    const std::string xmlFile = write("one.xml", str(xml));
    XString emlX = xs(eml), xmlFileX = xs(xmlFile), mimeX = xs(str(mime)), xmlX = xs(str(xml));
    struct Case {
        const char* what;
        std::function<ClsEmail*()> load;
    } cases[] = {
        {"LoadEml", [&] { return m_mail.LoadEml(eml.c_str()); }},
        {"LoadEmlX", [&] { return m_mail.LoadEmlX(emlX); }},
        {"LoadMime", [&] { return m_mail.LoadMime(mime); }},
        {"LoadMimeX", [&] { return m_mail.LoadMimeX(mimeX); }},
        {"LoadXmlEmail", [&] { return m_mail.LoadXmlEmail(xmlFile.c_str()); }},
        {"LoadXmlEmailX", [&] { return m_mail.LoadXmlEmailX(xmlFileX); }},
        {"LoadXmlEmailString", [&] { return m_mail.LoadXmlEmailString(xml); }},
        {"LoadXmlEmailStringX", [&] { return m_mail.LoadXmlEmailStringX(xmlX); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClsEmail> e(c.load());
        ASSERT_NE(e, nullptr) << logOf(m_mail);
        EXPECT_EQ(field(*e->getEmail2(), "Subject"), "single");
        EXPECT_EQ(bodyOf(*e->getEmail2()), "text\r\n");
        EXPECT_EQ(yearOf(*e->getEmail2()), 2001);
    }
}

TEST_F(MailManLoadTest, BundleLoadersKeepASavedBundlesOrder)
{
    const std::string xml = bundleXml({"first", "second", "third"});
    const std::string path = write("bundle.xml", xml);
    StringBuffer text(xml.c_str());
    XString pathX = xs(path), textX = xs(xml);
    struct Case {
        const char* what;
        std::function<ClsEmailBundle*()> load;
    } cases[] = {
        {"LoadXmlString", [&] { return m_mail.LoadXmlString(text); }},
        {"LoadXmlStringX", [&] { return m_mail.LoadXmlStringX(textX); }},
        {"LoadXmlFile", [&] { return m_mail.LoadXmlFile(path.c_str()); }},
        {"LoadXmlFileX", [&] { return m_mail.LoadXmlFileX(pathX); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClsEmailBundle> b(c.load());
        ASSERT_NE(b, nullptr) << logOf(m_mail);
        EXPECT_EQ(subjectsOf(*b), (std::vector<std::string>{"first", "second", "third"}));
        EXPECT_EQ(b->getEmailAt(0)->getEmail2()->getSourceKind(), Email2::kSourceXml);
    }
    // The static readers add to a bundle that already holds e-mails.
    ClsEmailBundle b;
    RecordingLog log;
    // These members are static: they write to the log passed in, and no manager's filter or date
    // option takes part. Three e-mails from the file and three from the text make 6, and the two
    // failing calls below must leave that count as it is.
    ASSERT_TRUE(ClsMailMan::xmlFileToBundle(path.c_str(), b, log));
    ASSERT_TRUE(ClsMailMan::xmlStringToBundle(text, b, log));
    EXPECT_EQ(b.get_MessageCount(), 6);
    EXPECT_FALSE(ClsMailMan::xmlFileToBundle(m_dir.file("missing").c_str(), b, log));
    StringBuffer junk("<<<");
    EXPECT_FALSE(ClsMailMan::xmlStringToBundle(junk, b, log));
    EXPECT_EQ(b.get_MessageCount(), 6);
}

TEST_F(MailManLoadTest, ResetDateOnLoadDatesTheLoadedEmailsNow)
{
    m_mail.put_ResetDateOnLoad(true);
    StringBuffer mime(message("dated", "x\n").c_str());
    std::unique_ptr<ClsEmail> e(m_mail.LoadMime(mime));
    ASSERT_NE(e, nullptr);
    EXPECT_GT(yearOf(*e->getEmail2()), 2020);

    std::unique_ptr<ClsEmailBundle> mbx = loadMbx("From x\n" + message("dated", "x\n"));
    ASSERT_EQ(mbx->get_MessageCount(), 1);
    EXPECT_GT(yearOf(*mbx->getEmailAt(0)->getEmail2()), 2020);

    const std::string xml = bundleXml({"dated"});
    StringBuffer text(xml.c_str());
    std::unique_ptr<ClsEmailBundle> fromText(m_mail.LoadXmlString(text));
    ASSERT_EQ(fromText->get_MessageCount(), 1);
    EXPECT_GT(yearOf(*fromText->getEmailAt(0)->getEmail2()), 2020);

    // A bundle file is read as it was stored.
    const std::string path = write("dated.xml", xml);
    std::unique_ptr<ClsEmailBundle> fromFile(m_mail.LoadXmlFile(path.c_str()));
    ASSERT_EQ(fromFile->get_MessageCount(), 1);
    EXPECT_EQ(yearOf(*fromFile->getEmailAt(0)->getEmail2()), 2001);

    // The option counts at the time of the load. The same MIME text that gave the current year
    // above gives 2001 once it is off, which also shows that the earlier load did not change the
    // date in the caller's buffer.
    m_mail.put_ResetDateOnLoad(false);
    e.reset(m_mail.LoadMime(mime));
    EXPECT_EQ(yearOf(*e->getEmail2()), 2001);
}

TEST_F(MailManLoadTest, FilterAppliesToMbxAndXmlTextNotToXmlFile)
{
    const std::string box = "From x\n" + message("keep one", "1\n") + "\nFrom x\n" +
                            message("drop", "2\n") + "\nFrom x\n" + message("keep two", "3\n");
    const std::string xml = bundleXml({"keep one", "drop", "keep two"});
    const std::string path = write("bundle.xml", xml);
    StringBuffer text(xml.c_str());
    // The expected subjects stand in two lists because LoadMbx returns the box backwards while
    // LoadXmlString keeps the stored order: with "keep*" that is "keep two", "keep one" against
    // "keep one", "keep two". A filter that nothing matches gives an empty bundle, not null.
    struct Case {
        const char* filter;
        std::vector<std::string> mbx, xmlText;
    } cases[] = {
        {"Subject like \"keep*\"", {"keep two", "keep one"}, {"keep one", "keep two"}},
        {"Subject = \"nothing\"", {}, {}},
        {"", {"keep two", "drop", "keep one"}, {"keep one", "drop", "keep two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        XString f = xs(c.filter);
        m_mail.put_FilterX(f);
        std::unique_ptr<ClsEmailBundle> b = loadMbx(box);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(subjectsOf(*b), c.mbx);
        // The log must mention the filter just when c.filter has text. The last row follows two
        // rows that did filter, so it passes only if their lines are no longer in the log.
        EXPECT_EQ(logOf(m_mail).find("filter") != std::string::npos, c.filter[0] != 0)
            << logOf(m_mail);
        b.reset(m_mail.LoadXmlString(text));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(subjectsOf(*b), c.xmlText);
        b.reset(m_mail.LoadXmlFile(path.c_str()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(subjectsOf(*b), (std::vector<std::string>{"keep one", "drop", "keep two"}));
    }
}

namespace {

class MailManLoadSecureTest : public varnock_test::SmimeEnvTest {};

} // namespace

TEST_F(MailManLoadSecureTest, DefaultManagerUnwrapsSignedMime)
{
    // Alice's certificate is issued under root, so root goes into the ROOT store, and her key is
    // installed because signing needs it. This must stand before RenderToMime, since the sender is
    // not handed a certificate directly.
    const varnock_test::Party root = makeRoot("Load Root");
    const varnock_test::Party alice = makeMailParty("Alice", "alice@example.com", root);
    addToSystemStore(root, true, "ROOT");
    installWithKey(alice);
    ClsMailMan sender;
    // Opaque signing wraps the content in one pkcs7-mime part, where clear signing would leave a
    // readable body beside a detached signature. The search for "pkcs7-mime" below makes sure that
    // the loads meet a layer which has to be opened before the body can be read.
    sender.put_OpaqueSigning(true);
    std::unique_ptr<ClsEmail> e(new ClsEmail());
    e->getEmail2()->setFrom("Alice <alice@example.com>");
    e->getEmail2()->addTo("", "bob@example.com");
    e->getEmail2()->setHeaderField("Subject", "Signed");
    StringBuffer body("The signed text.\r\n");
    e->getEmail2()->setBodyText(body);
    e->put_SendSigned(true);
    StringBuffer mime;
    ASSERT_TRUE(sender.RenderToMime(e.get(), mime)) << logOf(sender);
    ASSERT_NE(str(mime).find("pkcs7-mime"), std::string::npos);

    ClsMailMan m;
    std::unique_ptr<ClsEmail> loaded(m.LoadMime(mime));
    ASSERT_NE(loaded, nullptr) << logOf(m);
    EXPECT_TRUE(loaded->getEmail2()->getReceivedSigned());
    StringBuffer plain;
    EXPECT_TRUE(loaded->getEmail2()->getPlainTextBody(plain)) << logOf(m);
    EXPECT_EQ(str(plain), "The signed text.\r\n");

    // With unwrapping off the signed layer stays as it came.
    m.put_AutoUnwrapSecurity(false);
    // The same MIME text is loaded again. The mark for a received signature goes with the
    // unwrapping, so it is now false although the message is signed.
    loaded.reset(m.LoadMime(mime));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->getEmail2()->getReceivedSigned());
    EXPECT_NE(field(*loaded->getEmail2(), "Content-Type").find("pkcs7-mime"), std::string::npos);
}
