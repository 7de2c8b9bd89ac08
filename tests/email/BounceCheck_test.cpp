// The bounce classifier: its phrase tables, the one-pass phrase matcher under it, the subject,
// sender and body steps, and the Bounce object around it.
#include <varnock/email/BounceCheck.h>
#include <varnock/email/BouncePhraseMatcher.h>
#include <varnock/email/BounceTables.h>
#include <varnock/email/ClsBounce.h>
#include <varnock/email/ClsEmail.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include "EmailTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace varnock;

namespace {

struct Result {
    int kind = -1;
    std::string address;
    std::string data;
};

Result classify(const std::string& mime)
{
    std::unique_ptr<Email2> e = email_test::load(mime);
    EXPECT_NE(e, nullptr);
    Result r;
    if (!e) return r;
    StringBuffer address;
    StringBuffer data;
    r.kind = BounceCheck().checkEmail(*e, address, data);
    r.address = email_test::str(address);
    r.data = email_test::str(data);
    return r;
}

// A single-part text message.
std::string message(const std::string& subject, const std::string& from, const std::string& body,
                    const std::string& extraHeaders = "")
{
    return "From: " + from + "\r\nTo: sender@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: 8bit\r\n" +
           extraHeaders + "\r\n" + body;
}

// A two-part message of the given multipart type; the second part's header is given whole.
std::string twoParts(const std::string& type, const std::string& subject, const std::string& first,
                     const std::string& secondHeader, const std::string& second)
{
    return "From: MAILER-DAEMON@mx.example.org\r\nTo: sender@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nContent-Type: " + type +
           "; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n" + first +
           "\r\n--b1\r\n" + secondHeader + "\r\n\r\n" + second + "\r\n--b1--\r\n";
}

const char* kDaemon = "MAILER-DAEMON@mx.example.org";

// Puts the provider settings back however the test ends.
struct SettingsRestored {
    BounceCheck::ProviderSettings saved = BounceCheck::getProviderSettings();
    ~SettingsRestored() { BounceCheck::setProviderSettings(saved); }
};
const char* kFriend = "alice@example.org";

} // namespace

TEST(BounceTables, EveryTableHasTheRowsItIsMeantToHave)
{
    struct Case {
        const char* name;
        const BounceTable& table;
        unsigned rows;
    };
    const Case cases[] = {
        {"subject", BounceTables::subject, 208},
        {"sender", BounceTables::sender, 8},
        {"recipientMarker", BounceTables::recipientMarker, 194},
        {"overLimit", BounceTables::overLimit, 3},
        {"challengeResponse", BounceTables::challengeResponse, 4},
        {"autoReplyBody", BounceTables::autoReplyBody, 15},
        {"autoReplySubject", BounceTables::autoReplySubject, 11},
        {"mailboxFull", BounceTables::mailboxFull, 14},
        {"unsubscribe", BounceTables::unsubscribe, 2},
        {"virus", BounceTables::virus, 62},
        {"noSuchUser", BounceTables::noSuchUser, 1},
        {"delayed", BounceTables::delayed, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table.count, c.rows) << c.name;
        for (unsigned i = 0; i < c.table.count; ++i) {
            const BounceRow& row = c.table.rows[i];
            if (row.text)
                EXPECT_GT(std::strlen(row.text), 0u) << c.name << " row " << i + 1;
            else
                EXPECT_NE(row.setting, BounceSetting::None) << c.name << " row " << i + 1;
        }
    }
    // The provider rows sit where they belong: sender rows 1, 2, 6, 8; marker row 141; the
    // verification services as rows 2 and 3 of the challenge table and 8 and 9 of the body table.
    EXPECT_EQ(BounceTables::sender.rows[0].setting, BounceSetting::SenderProvider1);
    EXPECT_EQ(BounceTables::sender.rows[1].setting, BounceSetting::SenderProvider2);
    EXPECT_STREQ(BounceTables::sender.rows[2].text, "*Mailer-Daemon@*");
    EXPECT_EQ(BounceTables::sender.rows[5].setting, BounceSetting::SenderProvider3);
    EXPECT_STREQ(BounceTables::sender.rows[6].text, "POSTMASTER@");
    EXPECT_EQ(BounceTables::sender.rows[7].setting, BounceSetting::SenderProvider4);
    EXPECT_STREQ(BounceTables::recipientMarker.rows[139].text, "Delivery failed 5 attempts:");
    EXPECT_EQ(BounceTables::recipientMarker.rows[140].setting, BounceSetting::MarkerServiceHost);
    EXPECT_EQ(BounceTables::challengeResponse.rows[1].setting, BounceSetting::VerifyService1);
    EXPECT_EQ(BounceTables::challengeResponse.rows[2].setting, BounceSetting::VerifyService2);
    EXPECT_STREQ(BounceTables::autoReplyBody.rows[6].text, "Your e-mail has been received.");
    EXPECT_EQ(BounceTables::autoReplyBody.rows[7].setting, BounceSetting::VerifyService1);
    EXPECT_EQ(BounceTables::autoReplyBody.rows[8].setting, BounceSetting::VerifyService2);
    EXPECT_STREQ(BounceTables::autoReplyBody.rows[9].text, "Thank you for your message.");
}

TEST(BounceTables, RowsWithLettersBeyondAsciiAreWholeUtf8)
{
    auto has = [](const BounceTable& t, const char* text) {
        for (unsigned i = 0; i < t.count; ++i)
            if (t.rows[i].text && std::strcmp(t.rows[i].text, text) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(BounceTables::subject, "Atenci\xC3\xB3n: Virus detectado en e-mail"));
    EXPECT_TRUE(has(BounceTables::subject, "Notification d'\xC3\xA9tat de la distribution"));
    EXPECT_TRUE(has(BounceTables::recipientMarker, "transmettre votre message \xC3\xA0 :"));
    EXPECT_TRUE(has(BounceTables::autoReplySubject, "Automatisk svar ved frav\xC3\xA6r"));
    EXPECT_TRUE(has(BounceTables::autoReplyBody, "Resposta Autom\xC3\xA1tica"));
    // Nothing is left of the damaged forms, and every row is valid UTF-8.
    const BounceTable* all[] = {&BounceTables::subject,           &BounceTables::sender,
                                &BounceTables::recipientMarker,   &BounceTables::overLimit,
                                &BounceTables::challengeResponse, &BounceTables::autoReplyBody,
                                &BounceTables::autoReplySubject,  &BounceTables::mailboxFull,
                                &BounceTables::unsubscribe,       &BounceTables::virus,
                                &BounceTables::noSuchUser,        &BounceTables::delayed};
    for (const BounceTable* t : all) {
        for (unsigned i = 0; i < t->count; ++i) {
            const char* row = t->rows[i].text;
            if (!row) continue;
            EXPECT_EQ(std::strstr(row, "Atencin"), nullptr) << row;
            EXPECT_EQ(std::strstr(row, "d'*tat"), nullptr) << row;
            XString x;
            x.setFromUtf8(row);
            XString back;
            back.setFromUnicode(x.getUnicode());
            EXPECT_STREQ(back.getUtf8(), row) << "not UTF-8: " << row;
        }
    }
}

// The matcher against a plain search, over random phrases and texts from a small alphabet in
// which case, NUL and multi-byte letters all occur, so overlaps, shared suffixes and phrases that
// differ only in case are common.
TEST(BouncePhraseMatcher, FindsTheFirstOccurrenceOfEveryPhraseLikeAPlainSearch)
{
    const std::string alphabet = std::string("aAbB c", 6) + std::string("\0", 1) + "\xC3\xA9";
    std::mt19937 rng(12345);
    auto randomText = [&](size_t maxLen) {
        std::string s;
        const size_t n = rng() % (maxLen + 1);
        for (size_t i = 0; i < n; ++i)
            s.push_back(alphabet[rng() % alphabet.size()]);
        return s;
    };
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        BouncePhraseMatcher m;
        std::vector<std::string> phrases;
        for (int k = 0; k < 12; ++k) {
            std::string p = randomText(5);
            if (p.empty()) {
                EXPECT_EQ(m.add(p), -1);
                continue;
            }
            const int id = m.add(p);
            ASSERT_GE(id, 0);
            if (id == static_cast<int>(phrases.size())) phrases.push_back(p);
            EXPECT_EQ(m.phrase(id), p);
        }
        m.build();
        const std::string text = randomText(60);
        BouncePhraseMatcher::Hits hits;
        m.scan(text.data(), text.size(), hits);
        ASSERT_EQ(hits.firstExact.size(), phrases.size());
        for (size_t id = 0; id < phrases.size(); ++id) {
            const size_t exact = text.find(phrases[id]);
            const size_t anyCase = fold(text).find(fold(phrases[id]));
            EXPECT_EQ(hits.firstExact[id], exact == std::string::npos ? m.npos : exact)
                << "round " << round << " phrase " << id;
            EXPECT_EQ(hits.firstAnyCase[id], anyCase == std::string::npos ? m.npos : anyCase)
                << "round " << round << " phrase " << id;
        }
    }
}

// The Subjects that name the bounced address themselves: type 1 at once, no examined text.
TEST(BounceCheck, SubjectsThatNameTheAddress)
{
    struct Case {
        const char* subject;
        std::string extra;
        int kind;
        const char* address;
    };
    const Case cases[] = {
        {"Returned mail: User unknown: <frank@example.com>", "", 1, "frank@example.com"},
        {"Delivery failure (bob@example.com)", "", 1, "bob@example.com"},
        {"  Delivery failure ( bob+AEA-example.com ) ", "", 1, "bob@example.com"},
        {"Unable to deliver to grace@example.com today", "", 1, "grace@example.com"},
        {"Unable to deliver to grace at example.com", "", 1, ""},
        {"DELIVERY FAILURE: User henry (henry@example.com) not listed", "", 1, "henry@example.com"},
        {"DELIVERY FAILURE: User henry not listed", "", 1, ""},
        {"Invalid E-Mail Address", "Original-Recipient: rfc822;ivan@example.com\r\n", 1,
         "ivan@example.com"},
    };
    for (const Case& c : cases) {
        const Result r = classify(message(c.subject, kFriend, "no text needed\r\n", c.extra));
        EXPECT_EQ(r.kind, c.kind) << c.subject;
        EXPECT_EQ(r.address, c.address) << c.subject;
        EXPECT_EQ(r.data, "") << c.subject;
    }
    // Without the field the Subject is an ordinary subject row, and the body decides.
    const Result r = classify(message("Invalid E-Mail Address", kFriend, "nothing here\r\n"));
    EXPECT_EQ(r.kind, 11);
    EXPECT_NE(r.data.find("nothing here"), std::string::npos);
}

// The examples of the classifier's documentation and the other paths through the body steps.
TEST(BounceCheck, ClassifiesBySubjectSenderAndBody)
{
    const std::string pad(4000, 'x');
    struct Case {
        const char* name;
        std::string mime;
        int kind;
        const char* address;
    };
    const Case cases[] = {
        {"ordinary mail", message("Lunch on Friday", kFriend, "See you at noon.\r\n"), 0, ""},
        {"status notice with a final recipient",
         message("Delivery Status Notification (Failure)", kFriend,
                 "Reporting-MTA: dns; mx.example.org\r\nFinal-Recipient: rfc822; "
                 "carol@example.com\r\nAction: failed\r\n"),
         1, "carol@example.com"},
        {"the same with a full mailbox",
         message("Delivery Status Notification (Failure)", kFriend,
                 "Final-Recipient: rfc822; carol@example.com\r\nStatus: mailbox full\r\n"),
         2, "carol@example.com"},
        {"address in UTF-7 form",
         message("Delivery Status Notification", kFriend,
                 "Final-Recipient: rfc822; dave+AF8-x+AEA-example.com\r\n"),
         1, "dave_x@example.com"},
        {"bounce subject, nothing in the body",
         message("Undeliverable Mail", kFriend, "Something went wrong.\r\n"), 11, ""},
        {"sender row with a wildcard, any case",
         message("Your note", "mailer-daemon@mx.example.org",
                 "The following address(es) failed:\r\n\r\n  erin@example.net\r\n"),
         1, "erin@example.net"},
        {"POSTMASTER@ is a case-sensitive prefix",
         message("Your note", "postmaster@mx.example.org",
                 "The following address(es) failed:\r\n\r\n  erin@example.net\r\n"),
         0, ""},
        {"quoted display name is skipped",
         message("Returned mail", kDaemon, "Unknown user: \"Kim Lee\" <kim@example.com>.\r\n"), 1,
         "kim@example.com"},
        {"address after '<' on the marker's line",
         message("Returned mail", kDaemon, "RCPT To: Kim Lee <kim@example.com>\r\n"), 1,
         "kim@example.com"},
        {"marker without an address falls through",
         message("Returned mail", kDaemon, "RCPT To: nobody here\r\nhelp\r\n"), 11, ""},
        {"context must be present",
         message("Returned mail", kDaemon, "Recipient address: zed@example.com\r\n"), 11, ""},
        {"context present",
         message("Returned mail", kDaemon,
                 "Your message cannot be delivered to the following recipients:\r\n"
                 "Recipient address: zed@example.com\r\n"),
         1, "zed@example.com"},
        {"double bracket looks after the context",
         message("Returned mail", kDaemon,
                 "To: first@example.com\r\nThe server was unavailable to take delivery of the "
                 "message.\r\nTo: second@example.com\r\n"),
         1, "second@example.com"},
        {"marker found in any case for the cursor",
         message("Returned mail", kDaemon,
                 "Final-recipient: RFC822; early@example.com\r\n"
                 "Final-Recipient: rfc822; late@example.com\r\n"),
         1, "early@example.com"},
        {"delayed",
         message("Delivery Status Notification (Delay)", kDaemon,
                 "Delivery to the following recipients has been delayed.\r\n\r\n"
                 "     jim@example.com\r\n"),
         7, "jim@example.com"},
        {"challenge-response",
         message("Returned mail", kDaemon,
                 "Failed to deliver to 'kay@example.com'\r\nHe is using a "
                 "new anti-spam system.\r\n"),
         12, "kay@example.com"},
        {"virus phrase in the body",
         message("Returned mail", kDaemon, "Our virus checker found W32/Netsky in it.\r\n"), 10,
         ""},
        {"virus phrase quoted with 'protect urself'",
         message("Returned mail", kDaemon,
                 "Our virus checker found W32/Netsky in it. protect urself!\r\n"),
         11, ""},
        {"virus phrase in the Subject counts even when quoted",
         message("VIRUS IN YOUR MAIL to x", kDaemon, "protect urself\r\n"), 10, ""},
        {"virus with an address",
         message("Returned mail", kDaemon,
                 "Final-Recipient: rfc822; lou@example.com\r\nvirus was detected\r\n"),
         10, "lou@example.com"},
        {"virus wildcard row matches the whole text, any case",
         message("Returned mail", kDaemon,
                 "the mail message (ref 7) you sent to Mo contains a virus"),
         10, ""},
        {"over limit",
         message("Returned mail", kDaemon,
                 "(The name was not found at the remote site. Check that the name\r\n"),
         3, ""},
        {"auto-reply by body, address from the sender",
         message("Out of Office", "nina@example.com", "I will be out of the office until May.\r\n"),
         6, "nina@example.com"},
        {"auto-reply by Subject",
         message("Out of Office AutoReply: away", "olga@example.com", "Back soon.\r\n"), 6,
         "olga@example.com"},
        {"unsubscribe", message("Unsubscribe", kFriend, "You unsubscribed from your list.\r\n"), 9,
         ""},
        {"no-such-user phrase and a short text",
         message("Returned mail", kDaemon,
                 "pat - no such user here.\r\nOriginal to:\r\n<pat@example.com>;\r\n"),
         1, "pat@example.com"},
        {"4,000 bytes or more are not split",
         message("Returned mail", kDaemon,
                 "pat - no such user here.\r\n<pat@example.com>\r\n" + pad + "\r\n"),
         11, ""},
        {"leading '@' of the address is dropped",
         message("Delivery failure (@quin@example.com)", kFriend, ""), 1, "quin@example.com"},
    };
    for (const Case& c : cases) {
        const Result r = classify(c.mime);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.address, c.address) << c.name;
        if (c.kind == 0) {
            EXPECT_EQ(r.data, "") << c.name;
        }
    }
}

// Rows with letters beyond ASCII match the decoded (UTF-8) Subject and body.
TEST(BounceCheck, Utf8RowsMatchDecodedText)
{
    struct Case {
        std::string subject;
        std::string from;
        std::string body;
        int kind;
        const char* address;
    };
    const Case cases[] = {
        {"=?UTF-8?Q?Atenci=C3=B3n:_Virus_detectado_en_e-mail?=", kFriend,
         "Final-Recipient: rfc822; rita@example.es\r\n", 1, "rita@example.es"},
        {"=?UTF-8?Q?Notification_d'=C3=A9tat_de_la_distribution_(=C3=A9chec)?=", kFriend,
         "Final-Recipient: rfc822; sam@example.fr\r\n", 1, "sam@example.fr"},
        {"Message non remis", kFriend,
         "Impossible de transmettre votre message \xC3\xA0 : luc@example.fr\r\n", 1,
         "luc@example.fr"},
        {"Out of Office", "tom@example.com", "Resposta Autom\xC3\xA1tica\r\n", 6,
         "tom@example.com"},
        {"=?UTF-8?Q?Automatisk_svar_ved_frav=C3=A6r?=", "POSTMASTER@example.no", "Ferie.\r\n", 6,
         "POSTMASTER@example.no"},
    };
    for (const Case& c : cases) {
        const Result r = classify(message(c.subject, c.from, c.body));
        EXPECT_EQ(r.kind, c.kind) << c.subject;
        EXPECT_EQ(r.address, c.address) << c.subject;
    }
    // The damaged spelling is no row: a Subject that only it would match is not a notice.
    EXPECT_EQ(classify(message("Atencin: Virus detectado en e-mail", kFriend, "x\r\n")).kind, 0);
}

TEST(BounceCheck, ExaminedTextIsTheFirstPartAndTheReportOrReturnedMessage)
{
    struct Case {
        const char* name;
        std::string type;
        std::string secondHeader;
        bool appended;
    };
    const Case cases[] = {
        {"report", "multipart/report; report-type=delivery-status",
         "Content-Type: message/delivery-status", true},
        {"mixed with a returned message", "multipart/mixed", "Content-Type: message/rfc822", true},
        {"mixed with a text part", "multipart/mixed", "Content-Type: text/plain", true},
        {"mixed with other data", "multipart/mixed", "Content-Type: application/x-report", false},
        {"alternative", "multipart/alternative", "Content-Type: text/html", false},
    };
    for (const Case& c : cases) {
        const Result r =
            classify(twoParts(c.type, "Returned mail", "Your mail came back.", c.secondHeader,
                              "Final-Recipient: rfc822; uma@example.com"));
        EXPECT_EQ(r.data.find("Your mail came back."), 0u) << c.name;
        EXPECT_EQ(r.data.find("\r\nFinal-Recipient") != std::string::npos, c.appended) << c.name;
        EXPECT_EQ(r.kind, c.appended ? 1 : 11) << c.name;
        EXPECT_EQ(r.address, c.appended ? "uma@example.com" : "") << c.name;
    }
}

TEST(BounceCheck, ProviderSettingsAreConsultedAtTheirRowsAndEmptyOnesAreLeftOut)
{
    const SettingsRestored restore;
    const BounceCheck::ProviderSettings saved = restore.saved;
    const std::string body = "Please confirm at https://verify.example.test/?id=1\r\nFailed "
                             "address: vic@example.com\r\n";
    // Defaults name reserved domains only.
    EXPECT_EQ(classify(message("Hello", "robot@sender-check.example.test", body)).kind, 0);

    BounceCheck::ProviderSettings s = saved;
    s.senderProvider2 = "*@sender-check.example.test*";
    s.verifyService1 = "https://verify.example.test/";
    s.markerServiceHost = "";
    BounceCheck::setProviderSettings(s);
    EXPECT_EQ(BounceCheck::getProviderSettings().senderProvider2, s.senderProvider2);
    Result r = classify(message("Hello", "robot@sender-check.example.test", body));
    EXPECT_EQ(r.kind, 12);
    EXPECT_EQ(r.address, "vic@example.com");

    s.autoReplySender1 = "away@example.test";
    s.senderProvider1 = "away@*";
    BounceCheck::setProviderSettings(s);
    r = classify(message("Hello", "away@example.test", "Gone fishing.\r\n"));
    EXPECT_EQ(r.kind, 6);
    EXPECT_EQ(r.address, "away@example.test");

    s.markerServiceHost = "confirm.example.test/ask?who=";
    BounceCheck::setProviderSettings(s);
    r = classify(message("Returned mail", kDaemon,
                         "Go to confirm.example.test/ask?who=wes@example.com\r\n"));
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.address, "wes@example.com");

    BounceCheck::setProviderSettings(saved);
    EXPECT_EQ(classify(message("Hello", "away@example.test", "Gone fishing.\r\n")).kind, 0);
}

// Settings may change while other threads classify: each classification keeps the tables it began
// with, so every one sees a whole table set (run under ASan, a freed table would show).
TEST(BounceCheck, SettingsChangeWhileOtherThreadsClassify)
{
    const SettingsRestored restore;
    const std::unique_ptr<Email2> e = email_test::load(
        message("Hello", "robot@sender-check.example.test", "Failed address: vic@example.com\r\n"));
    ASSERT_NE(e, nullptr);
    BounceCheck::ProviderSettings on = restore.saved;
    on.senderProvider2 = "*@sender-check.example.test*";
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!stop) {
                StringBuffer address;
                StringBuffer data;
                const int kind = BounceCheck().checkEmail(*e, address, data);
                const bool whole = (kind == 0 && address.getSize() == 0) ||
                                   (kind == 1 && address.equals("vic@example.com"));
                if (!whole) ++wrong;
            }
        });
    }
    for (int i = 0; i < 40; ++i)
        BounceCheck::setProviderSettings(i % 2 ? restore.saved : on);
    stop = true;
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ClsBounce, KeepsTheResultOfTheLastExamination)
{
    ClsBounce bounce;
    EXPECT_EQ(bounce.get_BounceType(), 0);

    XString mime = XString::fromUtf8(message("Delivery Status Notification (Failure)", kDaemon,
                                             "Final-Recipient: rfc822; carol@example.com\r\n")
                                         .c_str());
    EXPECT_TRUE(bounce.CheckMime(mime));
    EXPECT_EQ(bounce.get_BounceType(), 1);
    XString addr;
    XString data;
    bounce.get_BounceAddr(addr);
    bounce.get_BounceData(data);
    EXPECT_STREQ(addr.getUtf8(), "carol@example.com");
    EXPECT_NE(std::strstr(data.getUtf8(), "Final-Recipient: rfc822; carol@example.com"), nullptr);

    // The next examination replaces everything.
    ClsEmail plain(email_test::load(message("Lunch", kFriend, "Noon?\r\n")));
    EXPECT_TRUE(bounce.CheckEmail(plain));
    EXPECT_EQ(bounce.get_BounceType(), 0);
    bounce.get_BounceAddr(addr);
    bounce.get_BounceData(data);
    EXPECT_STREQ(addr.getUtf8(), "");
    EXPECT_STREQ(data.getUtf8(), "");

    ClsEmail returned(email_test::load(message("Delivery failure (x@example.com)", kFriend, "")));
    EXPECT_TRUE(bounce.CheckEmail(returned));
    EXPECT_EQ(bounce.get_BounceType(), 1);

    // Text that is no message at all classifies as an empty e-mail.
    XString junk = XString::fromUtf8("\x01\x02\x03 not a message");
    EXPECT_TRUE(bounce.CheckMime(junk));
    EXPECT_EQ(bounce.get_BounceType(), 0);
    XString empty;
    EXPECT_TRUE(bounce.CheckMime(empty));
    EXPECT_EQ(bounce.get_BounceType(), 0);
}
