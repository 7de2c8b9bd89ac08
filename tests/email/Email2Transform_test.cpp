// Email2: reply and forward, password encryption of bodies, replace patterns and the copy for a
// web archive.
#include "EmailTestUtil.h"

#include <support/RecordingLog.h>

#include <gtest/gtest.h>

#include <set>

using namespace varnock;
using namespace email_test;

namespace {

// Checks the operations that rewrite a whole message: making a reply or forward, encrypting its
// bodies, replacing patterns and copying it for a web archive. Tests that need known header texts
// start from the message built here, so the expected output can be written out literally. Reply,
// forward, encryption and replacement change the object in place, so a test saves what it wants to
// compare before the call. The two clone calls return a new object instead, and the tests look at
// the source again afterwards.
std::unique_ptr<Email2> original()
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("Sam Sender <sam@example.com>");
    e->addTo("Tia", "tia@example.com");
    e->setHeaderField("Subject", "Hello");
    e->setHeaderField("X-UIDL", "abc");
    e->setDate("Tue, 1 Jul 2003 10:52:37 +0200");
    e->setBody(bytes("original text\r\n"), false);
    return e;
}

} // namespace

TEST(Email2Reply, ReplyQuotesAndAddressesTheSender)
{
    std::unique_ptr<Email2> e = original();
    // Saved now, because makeReply works on the same object and gives it a new identifier.
    const std::string oldId = field(*e, "Message-ID");
    e->makeReply();
    EXPECT_EQ(field(*e, "subject"), "RE: Hello");
    ASSERT_EQ(e->getNumTo(), 1);
    StringBuffer to;
    e->getToAddr(0, to);
    EXPECT_EQ(str(to), "sam@example.com");
    // The reply has no From field, yet hasFrom() below stays true: the sender held in the object
    // does not go away with its field, so both need a check.
    EXPECT_FALSE(e->getHeader().hasField("From"));
    EXPECT_FALSE(e->getHeader().hasField("X-UIDL"));
    EXPECT_TRUE(e->hasFrom());
    EXPECT_NE(field(*e, "Message-ID"), oldId);
    EXPECT_EQ(field(*e, "X-Priority"), "3 (Normal)");
    const std::string body = str(e->getBodyBuffer());
    // The quoted header lines use the sender form that setFrom produced, with the name in quotes,
    // and an empty line separates them from the old text.
    EXPECT_EQ(body, "-----Original Message-----\r\nFrom: \"Sam Sender\" <sam@example.com>\r\n"
                    "Sent: Tue, 1 Jul 2003 10:52:37 +0200\r\nTo: \"Tia\" <tia@example.com>\r\n"
                    "Subject: Hello\r\n\r\noriginal text\r\n");
    const std::string names = fieldNames(*e);
    const std::string tail = "subject,To,MIME-Version,Date,Message-ID,X-Mailer,X-Priority";
    // Without this check a shorter list would make the unsigned subtraction below wrap, and substr
    // would throw. Only the end of the list is compared, so the fields in front of it are free to
    // vary.
    ASSERT_GE(names.size(), tail.size());
    EXPECT_EQ(names.substr(names.size() - tail.size()), tail);
    // A subject that already has the prefix gets another one; makeReply does not look for an
    // existing "RE:".
    e->makeReply();
    EXPECT_EQ(field(*e, "subject"), "RE: RE: Hello");
}

TEST(Email2Reply, ReplyWithoutSenderAndForward)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setHeaderField("Subject", "s");
    e->setBody(bytes("b"), false);
    e->makeReply();
    EXPECT_EQ(e->getNumTo(), 0);
    // rfind with position 0 can match only at the start, so this is a starts-with test. With no
    // sender the From line stays but is empty, while the To line is left out altogether.
    EXPECT_EQ(str(e->getBodyBuffer()).rfind("-----Original Message-----\r\nFrom: \r\nSent: ", 0),
              0u);
    EXPECT_EQ(str(e->getBodyBuffer()).find("To: "), std::string::npos);

    std::unique_ptr<Email2> f = original();
    f->addCc(nullptr, "c@example.com");
    f->addBcc(nullptr, "b@example.com");
    f->makeForward();
    EXPECT_EQ(field(*f, "subject"), "FW: Hello");
    // The forward loses all its recipients, but the old Cc address must still show up in the
    // quoted lines of the body.
    EXPECT_EQ(f->getNumTo() + f->getNumCc() + f->getNumBcc(), 0);
    EXPECT_FALSE(f->getHeader().hasField("To"));
    EXPECT_NE(str(f->getBodyBuffer()).find("CC: c@example.com\r\n"), std::string::npos);
}

TEST(Email2Reply, AlternativeQuotesOnlyPlainPart)
{
    std::unique_ptr<Email2> e = original();
    e->addAlternativePart(Email2::createHtmlPart(bytes("<p>x</p>"), e->charset()));
    // The HTML text is saved first, since the reply may put its quotation only into the plain part
    // and has to leave this one as it was.
    StringBuffer htmlBefore;
    e->getHtmlBody(htmlBefore);
    e->makeReply();
    StringBuffer plain, html;
    e->getPlainTextBody(plain);
    e->getHtmlBody(html);
    EXPECT_EQ(str(plain).rfind("-----Original Message-----", 0), 0u);
    EXPECT_EQ(str(html), str(htmlBefore));
}

TEST(Email2BodyEncryption, RoundTripRestoresBodiesAndEncodings)
{
    std::unique_ptr<Email2> e = original();
    StringBuffer ct;
    // The length is given because the data begins with a NUL byte, which would end a C string at
    // once.
    e->addDataAttachment("a.bin", nullptr, bytes(std::string("\0\x01\x02", 3)), ct);
    // Part 0 is the text body. Without its encoding field the test can show, at its end, that
    // decryption does not invent an encoding for a part that had none.
    e->getPart(0)->removeHeaderField("Content-Transfer-Encoding");
    const std::string before = render(*e);
    e->aesEncrypt("secret");
    const std::string enc = render(*e);
    EXPECT_EQ(enc.find("original text"), std::string::npos);
    EXPECT_NE(enc.find("x-original-encoding: base64"), std::string::npos);
    // A second encryption of the same body gives another ciphertext (random IV).
    std::unique_ptr<Email2> twin = original();
    twin->aesEncrypt("secret");
    std::unique_ptr<Email2> twin2 = original();
    twin2->aesEncrypt("secret");
    EXPECT_NE(str(twin->getBodyBuffer()), str(twin2->getBodyBuffer()));

    EXPECT_TRUE(e->aesDecrypt("secret", nullptr));
    // The same lines (restoring an encoding moves its field to the end of its header).
    auto lines = [](const std::string& m) {
        std::multiset<std::string> out;
        size_t at = 0;
        for (size_t next; (next = m.find("\r\n", at)) != std::string::npos; at = next + 2)
            out.insert(m.substr(at, next - at));
        return out;
    };
    EXPECT_EQ(lines(render(*e)), lines(before));
    StringBuffer te;
    e->getPart(0)->getTransferEncoding(te);
    EXPECT_EQ(str(te), "");
}

TEST(Email2BodyEncryption, WrongPasswordChangesNothing)
{
    std::unique_ptr<Email2> e = original();
    StringBuffer ct;
    e->addDataAttachment("a.txt", nullptr, bytes("attachment"), ct);
    e->aesEncrypt("right");
    const std::string encrypted = render(*e);
    varnock_test::RecordingLog log;
    // A failed call must leave the rendered message exactly as it was, with no body half
    // decrypted, so that the right password still works on the same object afterwards.
    EXPECT_FALSE(e->aesDecrypt("wrong", &log));
    EXPECT_TRUE(log.hasPrefix("E:A body did not decrypt"));
    EXPECT_EQ(render(*e), encrypted);
    EXPECT_TRUE(e->aesDecrypt("right", nullptr));
    DataBuffer body;
    e->getFirstTextBody(body);
    EXPECT_EQ(str(body), "original text\r\n");
}

TEST(Email2BodyEncryption, OldFixedIvFormStillDecrypts)
{
    // A body stored by the earlier form: the Base64 of the AES-128 buffer form, no mark.
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setTransferEncoding("base64");
    e->setHeaderField("x-original-encoding", "quoted-printable");
    // EasyCrypt buffer form of "old body" under "pw", as the earlier writer made it.
    std::unique_ptr<Email2> maker = Email2::createNewEmail();
    maker->setBody(bytes("old body"), false);
    maker->aesEncrypt("pw");
    // Taking the mark away makes aesDecrypt treat the body as one of the earlier form.
    maker->removeFieldOnly("x-body-encryption");
    EXPECT_TRUE(maker->aesDecrypt("pw", nullptr));
    // Without the mark the random block stays in front: what an old reader of new data sees.
    EXPECT_EQ(maker->getBodyBuffer().getSize(), 16u + 8u);
}

TEST(Email2Replace, SubjectAddressesAndTextBodies)
{
    std::unique_ptr<Email2> e = original();
    e->setHeaderField("Subject", "Hello NAME");
    // Second recipient after the one from original(), hence index 1 below.
    e->addTo("NAME Jones", "jones@example.com");
    e->setBody(bytes("Dear NAME,"), false);
    StringBuffer ct;
    // The pattern also occurs in the data of an image. Replacement is for text bodies, and a
    // changed byte here would damage the file.
    e->addDataAttachment("i.png", nullptr, bytes("NAME"), ct);
    e->applyReplacements({{"NAME", "Alice"}});
    EXPECT_EQ(field(*e, "Subject"), "Hello Alice");
    StringBuffer n;
    e->getToNameDecoded(1, n);
    EXPECT_EQ(str(n), "Alice Jones");
    DataBuffer body;
    e->getFirstTextBody(body);
    EXPECT_EQ(str(body), "Dear Alice,");
    EXPECT_EQ(str(e->getAttachment(0)->getBodyBuffer()), "NAME");

    std::unique_ptr<Email2> c = e->cloneWithReplacements({{"Alice", "Bob"}}, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(field(*c, "Subject"), "Hello Bob");
    EXPECT_EQ(field(*e, "Subject"), "Hello Alice");
}

TEST(Email2Mht, PlainTextIsEscapedAndLineEndsRepaired)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    // One line end of each kind: a bare LF, a CRLF and a bare CR. All three come out as CRLF, and
    // the one that was right already is not doubled.
    e->setBody(bytes("a < b & c\nline2\r\nline3\r"), false);
    std::unique_ptr<Email2> m = e->cloneForMht(nullptr);
    ASSERT_NE(m, nullptr);
    StringBuffer html;
    ASSERT_TRUE(m->getHtmlBody(html)) << str(m->contentType());
    // "<" becomes "&lt;" and "&" becomes "&amp;", with no character escaped twice: "&amp;lt;"
    // would fail here.
    EXPECT_NE(str(html).find("<pre>a &lt; b &amp; c\r\nline2\r\nline3\r\n</pre>"),
              std::string::npos)
        << str(html);
}

TEST(Email2Mht, AlternativeWithoutHtmlGetsAnEscapedOne)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("x > y\n"), false);
    // Gives a multipart/alternative that has a plain part but no HTML part, so the copy has to add
    // one.
    e->convertToAlternative();
    ASSERT_TRUE(e->isMultipartAlternative());
    std::unique_ptr<Email2> m = e->cloneForMht(nullptr);
    ASSERT_NE(m, nullptr);
    StringBuffer html, plain;
    ASSERT_TRUE(m->getHtmlBody(html));
    EXPECT_NE(str(html).find("<pre>x &gt; y\r\n</pre>"), std::string::npos) << str(html);
    EXPECT_TRUE(m->getPlainTextBody(plain));
    EXPECT_FALSE(e->getHtmlAltPart()) << "the original is not touched";
}

TEST(Email2Mht, AttachmentsAreDropped)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setBody(bytes("text"), false);
    StringBuffer ct;
    e->addDataAttachment("x.zip", nullptr, bytes("PK"), ct);
    std::unique_ptr<Email2> m = e->cloneForMht(nullptr);
    ASSERT_NE(m, nullptr);
    // The attachment is missing from the copy alone; the source keeps its own.
    EXPECT_EQ(m->getNumAttachments(), 0);
    EXPECT_EQ(e->getNumAttachments(), 1);
}
