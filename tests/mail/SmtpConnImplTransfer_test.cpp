// Mail transfer over a scripted SMTP server: refused recipients, all-or-none, the envelope reset
// that keeps the session usable, DSN parameters and their encoding, dot-stuffing, servers that
// give up in the middle, and the sent-mail log.
#include <varnock/email/DistributionList.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/SmtpConnImpl.h>

#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;

namespace {

// Plays fixed SMTP dialogues with the client and checks what it returned, logged and put on the
// wire. The helpers append steps to a peer's script and return the peer, so that they chain; the
// script has to be complete before start(). A dialogue test then connects, sends, closes the
// client and calls finish(), whose empty result the tests take for a script played to its end,
// while received() gives the bytes for further checks. The dot-stuffing test calls dotStuff
// directly and needs no peer.
std::unique_ptr<Email2> message(std::initializer_list<const char*> to, const char* body = "Hi.\r\n")
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("Sender <sender@example.test>");
    e->setHeaderField("Subject", "transfer test");
    for (const char* a : to)
        e->addTo("", a);
    StringBuffer text;
    text.setString(body);
    e->setBodyText(text);
    return e;
}

// A peer that greets and answers EHLO with the given extension lines, then plays the rest.
ScriptedPeer& greeted(ScriptedPeer& peer, const std::string& extensions = "250 SIZE 1000000\r\n")
{
    // A reply line with a hyphen after the code announces another line, so extensions has to end
    // with a line of the form "250 DSN", with a space; otherwise the client would wait for more.
    return peer.send("220 mx ESMTP\r\n").expect("EHLO ").send("250-mx\r\n" + extensions);
}

// MAIL FROM and one RCPT TO accepted, whatever they name.
ScriptedPeer& envelopeAccepted(ScriptedPeer& peer)
{
    return peer.expect("MAIL FROM:").send("250 ok\r\n").expect("RCPT TO:").send("250 ok\r\n");
}

// DATA taken and the text read up to its end mark; the reply to the end mark is the caller's.
ScriptedPeer& dataUpToEnd(ScriptedPeer& peer)
{
    // The end mark includes the CR LF of the last text line, so a stuffed lone dot inside the
    // text, which is CR LF and two dots, does not match it.
    return peer.expect("DATA\r\n").send("354 go\r\n").expect("\r\n.\r\n");
}

// Client and log for one connection. connect gives neither user nor password, so no AUTH exchange
// follows EHLO and the scripts go straight on to MAIL FROM.
struct Session {
    SmtpConnImpl smtp;
    RecordingLog log;
    bool connect(ScriptedPeer& peer)
    {
        return smtp.SMTP_Connect(peer.host().c_str(), peer.port(), nullptr, nullptr, nullptr,
                                 nullptr, 5, 3000, log);
    }
};

} // namespace

TEST(SmtpTransfer, DotStuffingIsOnePassOverEveryLineStart)
{
    // A line end becomes CR LF, and a dot right after one, or at the very start, is doubled; a CR
    // at the end of the input is a line end by itself. The last input has 9 bytes, its NULs and
    // the literal's own terminator counted. The dot after the first NUL is inside a line and stays
    // single, while one added CR and one added dot make 11 bytes.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {".leading dot\r\n", "..leading dot\r\n"},
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n"},
        {"bare\nlf\n.x", "bare\r\nlf\r\n..x"},
        {"bare\rcr.\r.", "bare\r\ncr.\r\n.."},
        {"no dot. in. middle\r\n", "no dot. in. middle\r\n"},
        {"", ""},
        {"\n\n.\r\n\r\n..", "\r\n\r\n..\r\n\r\n..."},
        {"last\r", "last\r\n"},
        {std::string("nul\0.\n.\0", 9), std::string("nul\0.\r\n..\0", 11)},
    };
    for (const Case& c : cases) {
        // Appended after what the buffer already holds.
        StringBuffer out("kept|");
        // The line start is judged from the input alone: ".leading dot" gets its second dot
        // although "kept|" stands before it in the buffer.
        EXPECT_TRUE(SmtpConnImpl::dotStuff(c.in.data(), static_cast<u32>(c.in.size()), out));
        EXPECT_EQ(std::string(out.getString(), out.getSize()), "kept|" + c.out) << c.in;
    }
}

TEST(SmtpTransfer, ARefusedRecipientIsReportedAndTheOthersGetTheMessage)
{
    ScriptedPeer peer;
    greeted(peer)
        .expect("MAIL FROM:<sender@example.test>\r\n")
        .send("250 ok\r\n")
        .expect("RCPT TO:<a@example.test>\r\n")
        .send("250 ok\r\n")
        .expect("RCPT TO:<b@example.test>\r\n")
        .send("550 5.1.1 no such user\r\n");
    dataUpToEnd(peer).send("250 queued\r\n").holdOpen();
    peer.start();
    Session s;
    ASSERT_TRUE(s.connect(peer)) << s.log.all();
    auto e = message({"a@example.test", "b@example.test"});
    // Start values the call must overwrite: if it left one of them alone, the checks below would
    // fail.
    int accepted = -1, tried = -1;
    bool fatal = true;
    DistributionList bad;
    // The result is false even though one recipient got the message, so a caller has to look at
    // accepted to tell a partial send from none.
    EXPECT_FALSE(s.smtp.sendMessage(e.get(), nullptr, nullptr, s.log, nullptr, accepted, tried,
                                    fatal, &bad));
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(tried, 2);
    EXPECT_FALSE(fatal);
    EXPECT_TRUE(s.log.has("E:Failed when sending RCPT TO:<b@example.test>")) << s.log.all();
    EXPECT_TRUE(s.log.has("bad_address=b@example.test"));
    EXPECT_TRUE(s.log.has("E:Warning: failed to send to 1 recipient(s), continuing to send to 1 "
                          "recipient(s)"));
    EXPECT_TRUE(bad.contains("b@example.test"));
    s.smtp.closeConnection();
    EXPECT_EQ(peer.finish(), "");
}

TEST(SmtpTransfer, AnAbandonedEnvelopeIsResetAndTheSessionCarriesTheNextMessage)
{
    for (bool allOrNone : {true, false}) {
        SCOPED_TRACE(allOrNone ? "one refused under all-or-none" : "every recipient refused");
        ScriptedPeer peer;
        greeted(peer).expect("MAIL FROM:").send("250 ok\r\n").expect("RCPT TO:<a@example.test>");
        if (allOrNone)
            peer.send("250 ok\r\n");
        else
            peer.send("550 no\r\n");
        // Without RSET the first MAIL FROM would still be open on the server, and the second
        // message would start inside it.
        peer.expect("RCPT TO:<b@example.test>")
            .send("550 no\r\n")
            .expect("RSET\r\n")
            .send("250 reset\r\n")
            .expect("MAIL FROM:")
            .send("250 ok\r\n")
            .expect("RCPT TO:<c@example.test>")
            .send("250 ok\r\n");
        dataUpToEnd(peer).send("250 queued\r\n").holdOpen();
        peer.start();
        Session s;
        s.smtp.setAllOrNone(allOrNone);
        ASSERT_TRUE(s.connect(peer)) << s.log.all();
        auto first = message({"a@example.test", "b@example.test"});
        int accepted = 0, tried = 0;
        bool fatal = true;
        EXPECT_FALSE(s.smtp.sendMessage(first.get(), nullptr, nullptr, s.log, nullptr, accepted,
                                        tried, fatal, nullptr));
        EXPECT_EQ(accepted, 0);
        EXPECT_FALSE(fatal);
        EXPECT_EQ(s.log.has("E:One or more RCPT TO commands failed."), allOrNone) << s.log.all();
        auto second = message({"c@example.test"});
        EXPECT_TRUE(s.smtp.sendMessage(second.get(), nullptr, nullptr, s.log, nullptr, accepted,
                                       tried, fatal, nullptr))
            << s.log.all();
        EXPECT_EQ(accepted, 1);
        s.smtp.closeConnection();
        EXPECT_EQ(peer.finish(), "");
        // The abandoned envelope never reached DATA.
        const std::string sent = peer.received();
        // First and last occurrence are the same, and the second message needed a DATA of its own,
        // so there was exactly one.
        EXPECT_EQ(sent.find("DATA"), sent.rfind("DATA"));
    }
}

TEST(SmtpTransfer, DsnParametersGoOnlyToServersThatOfferDsnAndAreEncoded)
{
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "DSN offered" : "DSN not offered");
        ScriptedPeer peer;
        // SIZE 10 is smaller than the message, so this case also shows that an announced size does
        // not stop the send.
        greeted(peer, offered ? "250 DSN\r\n" : "250 SIZE 10\r\n");
        // ENVID travels as xtext, where a special character is written as a plus sign and two hex
        // digits: in "id one+two=" the space becomes +20, the plus +2B and the equals sign +3D.
        if (offered)
            peer.expect("MAIL FROM:<sender@example.test> RET=HDRS ENVID=id+20one+2Btwo+3D\r\n")
                .send("250 ok\r\n")
                .expect("RCPT TO:<a@example.test> NOTIFY=SUCCESS,FAILURE\r\n");
        else
            peer.expect("MAIL FROM:<sender@example.test>\r\n")
                .send("250 ok\r\n")
                .expect("RCPT TO:<a@example.test>\r\n");
        dataUpToEnd(peer.send("250 ok\r\n")).send("250 queued\r\n").holdOpen();
        peer.start();
        Session s;
        // The spaces around the NOTIFY value are not sent, as the expected RCPT TO line shows.
        s.smtp.setDsnSettings(" SUCCESS,FAILURE ", "id one+two=", "HDRS");
        ASSERT_TRUE(s.connect(peer)) << s.log.all();
        EXPECT_EQ(s.smtp.isDsnCapable(), offered);
        auto e = message({"a@example.test"});
        int accepted = 0, tried = 0;
        bool fatal = false;
        EXPECT_TRUE(s.smtp.sendMessage(e.get(), nullptr, nullptr, s.log, nullptr, accepted, tried,
                                       fatal, nullptr))
            << s.log.all();
        s.smtp.closeConnection();
        EXPECT_EQ(peer.finish(), "");
    }
}

TEST(SmtpTransfer, ValuesThatWouldAddCommandsOrParametersAreRefused)
{
    ScriptedPeer peer;
    // The parser keeps only the address between the last angle brackets.
    greeted(peer, "250 DSN\r\n").expect("MAIL FROM:<other@example.test>\r\n").send("550 no\r\n");
    peer.holdOpen();
    peer.start();
    Session s;
    ASSERT_TRUE(s.connect(peer)) << s.log.all();
    int accepted = 0, tried = 0;
    bool fatal = false;
    // A NOTIFY value that smuggles in another parameter.
    s.smtp.setDsnSettings("NEVER ORCPT=rfc822;x@y", "", "");
    auto e = message({"a@example.test"});
    EXPECT_FALSE(s.smtp.sendMessage(e.get(), nullptr, nullptr, s.log, nullptr, accepted, tried,
                                    fatal, nullptr));
    EXPECT_TRUE(s.log.has("E:The DSN NOTIFY and RET settings may hold only letters and commas."));
    // The setting is checked before the envelope is opened, so the peer still waits for MAIL FROM
    // and the same session can serve the second half of the test.
    EXPECT_EQ(peer.received().find("MAIL"), std::string::npos);
    // A sender whose text would end the command early and add one of its own.
    s.smtp.setDsnSettings("", "", "");
    StringBuffer from, to, mime;
    from.setString("evil@example.test>\r\nRCPT TO:<other@example.test");
    to.setString("a@example.test");
    mime.setString("Subject: s\r\n\r\nbody\r\n");
    EXPECT_FALSE(s.smtp.sendMime(from, to, mime, s.log, nullptr));
    s.smtp.closeConnection();
    peer.finish();
    const std::string sent = peer.received();
    EXPECT_EQ(sent.find("\nRCPT TO:<other"), std::string::npos) << sent;
}

TEST(SmtpTransfer, ServersThatGiveUpMidwayMakeTheSessionFatal)
{
    struct Case {
        const char* name;
        bool replyToEnd;
        std::string afterData;
    } cases[] = {
        {"421 to the end of data", true, "421 4.3.2 shutting down\r\n"},
        {"silence after the data", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        dataUpToEnd(envelopeAccepted(greeted(peer)));
        if (c.replyToEnd) peer.send(c.afterData).close();
        else peer.holdOpen();
        peer.start();
        SmtpConnImpl smtp;
        RecordingLog log;
        // Connects without Session to pass 500 in place of its 3000, since in the silent case the
        // client has to run into its timeout before the call returns.
        ASSERT_TRUE(smtp.SMTP_Connect(peer.host().c_str(), peer.port(), nullptr, nullptr, nullptr,
                                      nullptr, 5, 500, log))
            << log.all();
        auto e = message({"a@example.test"});
        int accepted = 0, tried = 0;
        bool fatal = false;
        EXPECT_FALSE(smtp.sendMessage(e.get(), nullptr, nullptr, log, nullptr, accepted, tried,
                                      fatal, nullptr));
        EXPECT_TRUE(fatal);
        // The server had accepted the recipient, but it counts only once the end of the data is
        // acknowledged.
        EXPECT_EQ(accepted, 0);
        EXPECT_TRUE(log.has("E:Failed when sending end-of-body")) << log.all();
        smtp.closeConnection();
        peer.finish();
    }
}

TEST(SmtpTransfer, TheSentMailLogHoldsTheStuffedTextBetweenMarkers)
{
    varnock_test::TempDir dir;
    const std::string logFile = dir.file("sent.log");
    ScriptedPeer peer;
    greeted(peer);
    // Both messages go over one connection, so the script has the greeting once and the envelope
    // twice.
    for (int i = 0; i < 2; ++i)
        dataUpToEnd(envelopeAccepted(peer)).send("250 queued\r\n");
    peer.holdOpen();
    peer.start();
    Session s;
    ASSERT_TRUE(s.connect(peer)) << s.log.all();
    StringBuffer mime;
    mime.setString("Subject: s\r\n\r\n.dot line\r\n");
    auto e = message({"a@example.test"});
    int accepted = 0, tried = 0;
    bool fatal = false;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(s.smtp.sendMessage(e.get(), &mime, logFile.c_str(), s.log, nullptr, accepted,
                                       tried, fatal, nullptr))
            << s.log.all();
    s.smtp.closeConnection();
    EXPECT_EQ(peer.finish(), "");
    // The text keeps its own CR LF, the markers use a bare LF, and a further LF stands between the
    // text and the end marker. Two sends give two records because the file is appended to.
    const std::string record =
        "--BEGIN SENT VARNOCK EMAIL--\nSubject: s\r\n\r\n..dot line\r\n\n--END SENT VARNOCK EMAIL--\n";
    EXPECT_EQ(varnock_test::readFileBytes(logFile), record + record);
    // The message ended in CR LF, so the end of data adds no empty line.
    EXPECT_NE(peer.received().find("..dot line\r\n.\r\n"), std::string::npos);
}

TEST(SmtpTransfer, TheEndOfDataFollowsTheTextAndAnEmptyTextIsStillAMessage)
{
    ScriptedPeer peer;
    greeted(peer);
    // A text that does not end in CR LF gets one from the end mark, which is why the empty text
    // produces an empty line before the dot. The two expectations stand in the order of the texts
    // below.
    for (const char* data : {"\r\n.\r\n", "no line end\r\n.\r\n"})
        peer.expect("MAIL FROM:")
            .send("250 ok\r\n")
            .expect("RCPT TO:")
            .send("250 ok\r\n")
            .expect("DATA\r\n")
            .send("354 go\r\n")
            .expect(data)
            .send("250 queued\r\n");
    peer.holdOpen();
    peer.start();
    Session s;
    ASSERT_TRUE(s.connect(peer)) << s.log.all();
    const StringBuffer from("sender@example.test"), to("a@example.test");
    for (const char* text : {"", "no line end"})
        EXPECT_TRUE(s.smtp.sendMime(from, to, StringBuffer(text), s.log, nullptr)) << s.log.all();
    s.smtp.closeConnection();
    EXPECT_EQ(peer.finish(), "");
    // The transcript has the text, then the end of data, as they went out.
    const std::string transcript(s.smtp.transcript().getString(), s.smtp.transcript().getSize());
    EXPECT_NE(transcript.find("354 go\r\n\r\n.\r\n250 queued"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("354 go\r\nno line end\r\n.\r\n250 queued"), std::string::npos)
        << transcript;
}

TEST(SmtpTransfer, EightBitTextIsDeclaredToServersThatTakeIt)
{
    // BODY=8BITMIME needs both a server that offers it and a byte above 127 in the text; the third
    // case sends 8-bit text undeclared. The literal is split before the e because e is a hex digit
    // and would be read as part of the \x9f escape.
    struct Case {
        const char* extensions;
        const char* text;
        const char* mailFrom;
    } cases[] = {
        {"250 8BITMIME\r\n", "Subject: s\r\n\r\nGr\xc3\xbc\xc3\x9f" "e\r\n",
         "MAIL FROM:<x@example.test> BODY=8BITMIME\r\n"},
        {"250 8BITMIME\r\n", "Subject: s\r\n\r\nplain\r\n", "MAIL FROM:<x@example.test>\r\n"},
        {"250 SIZE 100\r\n", "Subject: s\r\n\r\nGr\xc3\xbc\xc3\x9f" "e\r\n",
         "MAIL FROM:<x@example.test>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mailFrom);
        ScriptedPeer peer;
        // The expected command includes its CR LF, so a parameter the case does not list would not
        // match.
        greeted(peer, c.extensions).expect(c.mailFrom).send("250 ok\r\n").expect("RCPT TO:").send(
            "250 ok\r\n");
        dataUpToEnd(peer).send("250 queued\r\n").holdOpen();
        peer.start();
        Session s;
        ASSERT_TRUE(s.connect(peer)) << s.log.all();
        StringBuffer from, to, mime;
        from.setString("x@example.test");
        to.setString("y@example.test");
        mime.setString(c.text);
        EXPECT_TRUE(s.smtp.sendMime(from, to, mime, s.log, nullptr)) << s.log.all();
        s.smtp.closeConnection();
        EXPECT_EQ(peer.finish(), "");
        const std::string sent = peer.received();
        EXPECT_NE(sent.find(c.mailFrom), std::string::npos) << sent;
    }
}
