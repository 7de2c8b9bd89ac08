// The Email object's attached messages and its decomposition into Mime objects.
#include "AttachedPartsTestUtil.h"

#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include <support/ClsMimeText.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// The text always ends in a line break. Both bounce and digest rely on that: they append the next
// boundary directly, and a boundary counts only at the start of a line.
std::string message(const std::string& subject, const std::string& body)
{
    return "From: a@example.com\r\nTo: b@example.com\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n";
}

// A delivery report whose third part is the returned message.
std::string bounce()
{
    // Of the three parts only the last is message/rfc822. The delivery-status part also has a
    // message type, but it must not be counted as an attached message, so the expected number is
    // one.
    return "From: MAILER-DAEMON@example.com\r\nTo: a@example.com\r\n"
           "Subject: Undelivered Mail Returned to Sender\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\r\n\r\n"
           "--r\r\nContent-Type: text/plain\r\n\r\nThe mail could not be delivered.\r\n"
           "--r\r\nContent-Type: message/delivery-status\r\n\r\n"
           "Reporting-MTA: dns; example.com\r\n\r\nFinal-Recipient: rfc822; b@example.com\r\n"
           "Action: failed\r\nStatus: 5.1.1\r\n"
           "--r\r\nContent-Type: message/rfc822; name=\"returned.eml\"\r\n"
           "Content-Disposition: attachment; filename=\"returned.eml\"\r\n\r\n" +
           message("Quarterly figures", "The figures are attached.") + "--r--\r\n";
}

// A digest of three messages: each message/rfc822 part counts at its own position.
std::string digest()
{
    // The messages are marked inline, not attachment, so they are found by their content type and
    // not by their disposition.
    std::string out = "From: list@example.com\r\nSubject: Digest\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n";
    // Subject and file name carry the same number, m0.eml with "Issue 0" and so on. A wrong
    // position or a mixed-up order therefore shows in both values.
    for (int i = 0; i < 3; ++i)
        out += "--d\r\nContent-Type: message/rfc822\r\n"
               "Content-Disposition: inline; filename=\"m" +
               std::to_string(i) + ".eml\"\r\n\r\n" +
               message("Issue " + std::to_string(i), "Text.");
    return out + "--d--\r\n";
}

std::string subjectOf(ClsEmail& email)
{
    return field(*email.getEmail2(), "Subject");
}

// A function that returns a value cannot use ASSERT, so a missing header field is recorded as a
// failure and the test goes on.
std::string typeOf(ClsMime& mime)
{
    StringBuffer type;
    EXPECT_TRUE(mime.GetHeaderField("Content-Type", type));
    return str(type);
}

} // namespace

TEST(ClsEmailMessages, AttachedMessagesAreFoundNamedAndHandedOut)
{
    // Subjects and filenames run in parallel, one entry for each attached message, and must have
    // the same length. The length of subjects is also the expected count.
    struct Case {
        const char* what;
        std::string mime;
        std::vector<std::string> subjects;
        std::vector<std::string> filenames;
    } cases[] = {
        {"bounce", bounce(), {"Quarterly figures"}, {"returned.eml"}},
        {"digest", digest(), {"Issue 0", "Issue 1", "Issue 2"}, {"m0.eml", "m1.eml", "m2.eml"}},
        {"none", message("Plain", "No message inside."), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto email = emailFromMime(c.mime);
        const int n = static_cast<int>(c.subjects.size());
        // The count is asserted because the loop below uses it to index both vectors and to ask
        // for messages.
        ASSERT_EQ(email->get_NumAttachedMessages(), n);
        for (int i = 0; i < n; ++i) {
            std::unique_ptr<ClsEmail> inner(email->GetAttachedMessage(i));
            ASSERT_NE(inner, nullptr) << logOf(*email);
            EXPECT_EQ(subjectOf(*inner), c.subjects[static_cast<size_t>(i)]);
            XString name;
            EXPECT_TRUE(email->GetAttachedMessageFilenameX(i, name)) << logOf(*email);
            EXPECT_EQ(std::string(name.getUtf8()), c.filenames[static_cast<size_t>(i)]);
        }
        // Past the last one, and before the first: the index error, nothing handed out.
        for (int bad : {n, n + 4, -1}) {
            // The bad indexes follow from the count. For the digest they are 3, 7 and -1; for the
            // message without attachments they are 0, 4 and -1, so even index 0 is refused there.
            SCOPED_TRACE(bad);
            EXPECT_EQ(email->GetAttachedMessage(bad), nullptr);
            std::string log = logOf(*email);
            EXPECT_NE(log.find("GetAttachedMessage"), std::string::npos) << log;
            // The expected text ends in a full stop right after the number, so a message about
            // index 30 could not pass for one about index 3.
            const std::string error =
                "Index out of range: no attached message at index = " + std::to_string(bad) + ".";
            EXPECT_NE(log.find(error), std::string::npos) << log;
            EXPECT_NE(log.find("index: " + std::to_string(bad)), std::string::npos) << log;
            EXPECT_NE(log.find("num_attached_msgs: " + std::to_string(n)), std::string::npos)
                << log;

            XString name;
            // The name starts with a value so that the check below proves the failing call empties
            // it. A variable that was empty from the start would prove nothing.
            name.setFromUtf8("stale");
            EXPECT_FALSE(email->GetAttachedMessageFilenameX(bad, name));
            EXPECT_TRUE(name.isEmpty());
            // The variable still holds the log of the first call and has to be read again before
            // the second one is checked.
            log = logOf(*email);
            EXPECT_NE(log.find("GetAttachedMessageFilename"), std::string::npos) << log;
            EXPECT_NE(log.find(error), std::string::npos) << log;
            EXPECT_NE(log.find("num_attached_msgs: " + std::to_string(n)), std::string::npos)
                << log;
        }
    }
}

TEST(ClsEmailMessages, AnAttachedMessageIsAnIndependentCopy)
{
    auto email = emailFromMime(bounce());
    // The outer message is rendered before the inner one is changed. If the two shared any data,
    // the new subject would appear in the second rendering, and the message fetched again at the
    // end would carry it too.
    const std::string before = render(*email->getEmail2());
    std::unique_ptr<ClsEmail> inner(email->GetAttachedMessage(0));
    ASSERT_NE(inner, nullptr);
    inner->getEmail2()->setHeaderField("Subject", "Changed");
    EXPECT_EQ(render(*email->getEmail2()), before);
    std::unique_ptr<ClsEmail> again(email->GetAttachedMessage(0));
    EXPECT_EQ(subjectOf(*again), "Quarterly figures");
}

TEST(ClsEmailMessages, DecomposeHandsOutEveryLeafPart)
{
    // Two levels of nesting: a mixed body holds an alternative body and a PDF, and the alternative
    // holds plain text and HTML. Of these five parts only the three without children are expected,
    // in the order in which they appear.
    const std::string alternativeWithAttachment =
        "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
        "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nplain words\r\n"
        "--a\r\nContent-Type: text/html\r\n\r\n<p>html words</p>\r\n--a--\r\n"
        "--m\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"r.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n--m--\r\n";
    struct Case {
        const char* what;
        std::string mime;
        // For the attached message the list names the text inside it and not the message/rfc822
        // part itself, because the decomposition goes down into it.
        std::vector<std::pair<std::string, std::string>> parts; // type prefix, text in the part
    } cases[] = {
        {"alternative and attachment",
         alternativeWithAttachment,
         {{"text/plain", "plain words"},
          {"text/html", "html words"},
          {"application/pdf", "r.pdf"}}},
        {"single part", message("One", "just this"), {{"text/plain", "just this"}}},
        {"attached message descended into",
         bounce(),
         {{"text/plain", "could not be delivered"},
          {"message/delivery-status", "Action: failed"},
          {"text/plain", "The figures are attached."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto email = emailFromMime(c.mime);
        // The start value is one that no result can have, so a call that forgets to set the count
        // fails the comparison below.
        int count = -1;
        // The array owns its Mime objects, and all of them are freed at the end of each round of
        // the loop. The references taken below must not outlive it.
        std::unique_ptr<std::unique_ptr<ClsMime>[]> parts = email->Decompose(count);
        ASSERT_NE(parts, nullptr);
        ASSERT_EQ(count, static_cast<int>(c.parts.size()));
        for (int i = 0; i < count; ++i) {
            ClsMime& part = *parts[static_cast<size_t>(i)];
            const auto& [type, text] = c.parts[static_cast<size_t>(i)];
            // Only the start of the type is compared, since the field may go on with parameters
            // such as a name or a charset.
            EXPECT_EQ(typeOf(part).rfind(type, 0), 0u) << typeOf(part);
            // The search covers the part's header as well as its body. That is how "r.pdf" is
            // found: it stands in the header fields, while the body is base64.
            EXPECT_NE(mimeOf(part).find(text), std::string::npos) << mimeOf(part);
        }
    }
}
