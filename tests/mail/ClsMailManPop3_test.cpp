// The mail manager's POP3 members against scripted servers: a transfer cut short or aborted
// deletes nothing, a refused DELE or an unconfirmed QUIT is a failure that the log names,
// another client changing the mailbox between calls never makes us fetch or delete the wrong
// message, the size limit holds on servers with UIDL, MaxCount, duplicate UIDLs, fields a message
// brings along are replaced by our own, the login stays off a connection that is not encrypted,
// and the argument checks.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/text/ClsStringArray.h>

#include "MailManTestUtil.h"
#include "support/AbortAtPercent.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using mailman_test::field;
using mailman_test::logOf;
using mailman_test::xs;
using varnock_test::ScriptedPeer;

namespace {

// Returns the peer so that a test can chain the rest of its session. The STAT reply need not agree
// with the listing that follows: several tests keep the default of 3 messages while UIDL lists one
// or two.
ScriptedPeer& login(ScriptedPeer& peer, const std::string& stat = "+OK 3 300\r\n")
{
    return peer.send("+OK ready\r\n")
        .expect("USER u\r\n")
        .send("+OK\r\n")
        .expect("PASS p\r\n")
        .send("+OK\r\n")
        .expect("STAT\r\n")
        .send(stat);
}

// The +OK to QUIT is what confirms the deletions of a POP3 session. Tests whose session ends in
// another way leave this out and script their own end.
ScriptedPeer& quit(ScriptedPeer& peer)
{
    return peer.expect("QUIT\r\n").send("+OK bye\r\n");
}

// A mail manager aimed at the peer, USER/PASS allowed in the clear (the scripted peer has no
// TLS), read time-out 1 s.
void aim(ClsMailMan& m, const ScriptedPeer& peer)
{
    XString host = xs("127.0.0.1"), user = xs("u"), password = xs("p");
    m.put_MailHostX(host);
    m.put_MailPort(peer.port());
    m.put_PopUsernameX(user);
    m.put_PopPasswordX(password);
    // These two settings belong together. With STLS allowed the client would ask for CAPA, which
    // the scripts built on login do not expect, and without the plaintext permission it would hold
    // back USER and PASS.
    m.put_Pop3StartTls(false);
    m.put_AllowPlaintextLogin(true);
    // Kept short because some peers fall silent with the connection held open, and the client then
    // has to wait for this time-out.
    m.put_ReadTimeout(1);
    m.put_ConnectTimeout(5);
}

// extra holds complete header lines with their own CRLF, because the empty line that ends the
// header follows directly. With "X: 1\r\n" the lines are "Subject: s", "X: 1", an empty one and
// "body of s".
std::string message(const std::string& subject, const std::string& extra = "")
{
    return "Subject: " + subject + "\r\n" + extra + "\r\nbody of " + subject + "\r\n";
}

// Adds the lone dot that ends a multi-line reply. text must end in CRLF, or the dot would not
// stand on a line of its own. Nothing is dot-stuffed here, so no line of text may begin with a
// dot.
std::string retr(const std::string& text)
{
    return "+OK\r\n" + text + ".\r\n";
}

std::vector<std::string> subjects(ClsEmailBundle& bundle)
{
    std::vector<std::string> out;
    for (int i = 0; i < bundle.get_MessageCount(); ++i)
        out.push_back(field(*bundle.getEmailAt(i)->getEmail2(), "Subject"));
    return out;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ClsMailManPop3, TransferCutShortMidRetrDeletesNothing)
{
    ScriptedPeer peer;
    // The whole script is laid down before start. Message 2 breaks off halfway and the connection
    // stays open without the closing dot, so the client has to run into its read time-out of one
    // second.
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 40\r\n2 40\r\n3 40\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send(retr(message("one")))
        .expect("RETR 2\r\n")
        .send("+OK\r\nSubject: two\r\n\r\nthe first half of the bo")
        .holdOpen();
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    std::unique_ptr<ClsEmailBundle> bundle(m.TransferMail());
    // What arrived whole is handed out, but it stays on the server: its session is gone.
    ASSERT_TRUE(bundle) << logOf(m);
    EXPECT_EQ(subjects(*bundle), std::vector<std::string>({"one"}));
    EXPECT_EQ(bundle->getEmailAt(0)->getEmail2()->getSourceKind(), 2);
    const std::string log = logOf(m);
    EXPECT_TRUE(has(log, "This message was not deleted from the POP3 server")) << log;
    EXPECT_TRUE(has(log, "numNotDeleted")) << log;
    peer.finish();
    // The fetches come before the first DELE, so a session lost while fetching has marked nothing
    // for deletion. QUIT is missing too, since the broken session is given up and not closed in
    // order.
    EXPECT_FALSE(has(peer.received(), "DELE")) << peer.received();
    EXPECT_FALSE(has(peer.received(), "QUIT")) << peer.received();
}

TEST(ClsMailManPop3, TransferDeletesWhatPassedTheFilterAndNamesARefusedDele)
{
    // The order of the script is part of the test: all three messages are fetched, as the filter
    // needs their subjects, and the deletions then run from the highest number down. Message 2
    // does not match "keep*" and gets no DELE.
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 40\r\n2 40\r\n3 40\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send(retr(message("keep one")))
        .expect("RETR 2\r\n")
        .send(retr(message("leave two")))
        .expect("RETR 3\r\n")
        .send(retr(message("keep three")))
        .expect("DELE 3\r\n")
        .send("+OK\r\n")
        .expect("DELE 1\r\n")
        .send("-ERR message is locked\r\n");
    quit(peer);
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    XString filter = xs("subject like \"keep*\"");
    m.put_FilterX(filter);
    std::unique_ptr<ClsEmailBundle> bundle(m.TransferMail());
    ASSERT_TRUE(bundle) << logOf(m);
    EXPECT_EQ(subjects(*bundle), std::vector<std::string>({"keep one", "keep three"}));
    EXPECT_EQ(field(*bundle->getEmailAt(1)->getEmail2(), "X-UIDL"), "c");
    const std::string log = logOf(m);
    EXPECT_TRUE(has(log, "message is locked")) << log;
    EXPECT_TRUE(has(log, "This message was not deleted from the POP3 server")) << log;
    // One of two deletions went through: c, number 3, was accepted and a, number 1, was refused.
    // The count is therefore 1 and the log names a, while the bundle still holds both messages.
    EXPECT_TRUE(has(log, "uidl: a")) << log;
    EXPECT_TRUE(has(log, "numDeleted: 1")) << log;
    // finish returns an empty string when the session went as scripted, so this also shows that
    // QUIT followed the refused DELE. Without it the accepted DELE 3 would not take effect.
    EXPECT_EQ(peer.finish(), "");
    EXPECT_FALSE(has(peer.received(), "DELE 2")) << peer.received();
}

TEST(ClsMailManPop3, ATransferWithProgressEndsAtOneHundredAndAnAbortDeletesNothing)
{
    struct Highest : varnock::ProgressEvent {
        int highest = 0;
        // Keeps the highest value seen, even if a later one were lower. The abort flag is left
        // alone, so the transfer runs to its end.
        void percentDone(s32 percent, bool*) override { highest = std::max(highest, percent); }
    };
    {
        ScriptedPeer peer;
        // With a progress event the session asks for LIST ahead of UIDL and once more after it.
        // The transfers scripted without one begin with UIDL.
        login(peer, "+OK 2 80\r\n")
            .expect("LIST\r\n")
            .send("+OK\r\n1 40\r\n2 40\r\n.\r\n")
            .expect("UIDL\r\n")
            .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
            .expect("LIST\r\n")
            .send("+OK\r\n1 40\r\n2 40\r\n.\r\n")
            .expect("RETR 1\r\n")
            .send(retr(message("one")))
            .expect("RETR 2\r\n")
            .send(retr(message("two")))
            .expect("DELE 2\r\n")
            .send("+OK\r\n")
            .expect("DELE 1\r\n")
            .send("+OK\r\n");
        quit(peer);
        peer.start();
        ClsMailMan m;
        aim(m, peer);
        Highest event;
        std::unique_ptr<ClsEmailBundle> bundle(m.TransferMail(&event));
        ASSERT_TRUE(bundle) << logOf(m);
        EXPECT_EQ(bundle->get_MessageCount(), 2);
        EXPECT_EQ(event.highest, 100);
        EXPECT_TRUE(has(logOf(m), "numDeleted: 2")) << logOf(m);
        EXPECT_EQ(peer.finish(), "");
    }
    ScriptedPeer peer;
    // QUIT follows the first LIST directly, so the abort at 10 percent must take effect before
    // UIDL and before any message is fetched, and the session is still closed in order.
    login(peer, "+OK 2 80\r\n").expect("LIST\r\n").send("+OK\r\n1 40\r\n2 40\r\n.\r\n");
    quit(peer);
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    varnock_test::AbortAtPercent stop(10);
    // An abort gives null, unlike the transfer that lost its connection and handed out what had
    // arrived. The unique_ptr frees the bundle should one come back after all.
    EXPECT_FALSE(std::unique_ptr<ClsEmailBundle>(m.TransferMail(&stop)));
    EXPECT_TRUE(has(logOf(m), "Email reading aborted by application.")) << logOf(m);
    EXPECT_TRUE(has(logOf(m), "Failed to get mail.")) << logOf(m);
    EXPECT_EQ(peer.finish(), "");
    EXPECT_FALSE(has(peer.received(), "RETR"));
    EXPECT_FALSE(has(peer.received(), "DELE"));
}

TEST(ClsMailManPop3, MaxCountLimitsACopyAndGetUidlsKeepsDuplicates)
{
    ClsMailMan m;
    {
        ScriptedPeer peer;
        // Two messages share a UIDL. The list keeps an entry for each message, so the count is 3
        // and position i still stands for message i + 1; merging duplicates would break that.
        login(peer).expect("UIDL\r\n").send("+OK\r\n1 same\r\n2 same\r\n3 other\r\n.\r\n");
        quit(peer);
        peer.start();
        aim(m, peer);
        std::unique_ptr<ClsStringArray> uidls(m.GetUidls());
        ASSERT_TRUE(uidls) << logOf(m);
        ASSERT_EQ(uidls->get_Count(), 3);
        EXPECT_STREQ(uidls->getStringPtr(1), "same");
        EXPECT_TRUE(has(logOf(m), "NumUidls: 3")) << logOf(m);
        EXPECT_EQ(peer.finish(), "");
    }
    ScriptedPeer peer;
    // MaxCount limits the fetches and not the listing: UIDL and LIST still cover all five
    // messages, then numbers 1 and 2 are fetched.
    login(peer, "+OK 5 200\r\n")
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 40\r\n2 40\r\n3 40\r\n4 40\r\n5 40\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send(retr(message("one")))
        .expect("RETR 2\r\n")
        .send(retr(message("two")));
    quit(peer);
    peer.start();
    aim(m, peer);
    m.put_MaxCount(2);
    std::unique_ptr<ClsEmailBundle> bundle(m.CopyMail());
    ASSERT_TRUE(bundle) << logOf(m);
    EXPECT_EQ(subjects(*bundle), std::vector<std::string>({"one", "two"}));
    EXPECT_EQ(peer.finish(), "");
    EXPECT_FALSE(has(peer.received(), "RETR 3"));
    EXPECT_FALSE(has(peer.received(), "DELE"));
}

TEST(ClsMailManPop3, ARefusedDeleFailsEveryDeleteMember)
{
    enum Member { ByUidl, Email, Multiple, Bundle };
    for (Member member : {ByUidl, Email, Multiple, Bundle}) {
        SCOPED_TRACE(member);
        // One session per call: the members that take many UIDLs delete a first.
        const bool many = member == Multiple || member == Bundle;
        ScriptedPeer peer;
        login(peer).expect("UIDL\r\n").send("+OK\r\n1 a\r\n2 b\r\n.\r\n");
        if (many) peer.expect("DELE 1\r\n").send("+OK\r\n");
        peer.expect("DELE 2\r\n").send("-ERR no\r\n");
        quit(peer);
        peer.start();
        ClsMailMan m;
        aim(m, peer);
        std::unique_ptr<ClsEmail> a(new ClsEmail()), b(new ClsEmail());
        a->getEmail2()->setHeaderField("X-UIDL", "a");
        b->getEmail2()->setHeaderField("X-UIDL", "b");
        ClsStringArray uidls;
        uidls.Append("a");
        uidls.Append("b");
        ClsEmailBundle bundle;
        // Starts as true, so a member that the switch did not handle would fail the check below.
        bool ok = true;
        switch (member) {
        case ByUidl:
            ok = m.DeleteByUidl("b") == 1;
            break;
        case Email:
            ok = m.DeleteEmail(b.get());
            break;
        case Multiple:
            ok = m.DeleteMultiple(&uidls);
            break;
        case Bundle:
            bundle.adoptEmail(std::move(a));
            bundle.adoptEmail(std::move(b));
            ok = m.DeleteBundle(&bundle);
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(has(logOf(m), "The server refused to delete the message.")) << logOf(m);
        EXPECT_TRUE(has(logOf(m), "uidl_to_delete: b")) << logOf(m);
        // One refusal makes the whole call fail, but what the server accepted stays deleted: with
        // two UIDLs a is removed and b refused, which gives 1. The members that take a single
        // message try b alone and give 0.
        EXPECT_TRUE(has(logOf(m), many ? "numDeleted: 1" : "numDeleted: 0")) << logOf(m);
        EXPECT_EQ(peer.finish(), "");
    }
}

TEST(ClsMailManPop3, DeletionsTheServerDoesNotCommitAtQuitAreNotReportedDone)
{
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer);
        ScriptedPeer peer;
        login(peer).expect("UIDL\r\n").send("+OK\r\n1 a\r\n.\r\n");
        if (transfer)
            peer.expect("LIST\r\n")
                .send("+OK\r\n1 40\r\n.\r\n")
                .expect("RETR 1\r\n")
                .send(retr(message("one")));
        // DELE just marks a message; the server removes it at QUIT. Here DELE is accepted and QUIT
        // refused, so the deletion is unconfirmed and must count as not done: numDeleted ends at 0
        // in spite of the +OK.
        peer.expect("DELE 1\r\n")
            .send("+OK\r\n")
            .expect("QUIT\r\n")
            .send("-ERR some deleted messages not removed\r\n");
        peer.start();
        ClsMailMan m;
        aim(m, peer);
        // The two members report this differently. TransferMail still returns the message it
        // fetched and tells of the failure in the log, while DeleteMultiple returns false.
        if (transfer) {
            std::unique_ptr<ClsEmailBundle> bundle(m.TransferMail());
            ASSERT_TRUE(bundle) << logOf(m);
            EXPECT_EQ(bundle->get_MessageCount(), 1);
            EXPECT_TRUE(has(logOf(m), "numNotDeleted: 1")) << logOf(m);
        } else {
            ClsStringArray uidls;
            uidls.Append("a");
            EXPECT_FALSE(m.DeleteMultiple(&uidls));
        }
        EXPECT_TRUE(has(logOf(m), "did not confirm the end of the session (QUIT)")) << logOf(m);
        EXPECT_TRUE(has(logOf(m), "numDeleted: 0")) << logOf(m);
        EXPECT_EQ(peer.finish(), "");
    }
}

TEST(ClsMailManPop3, DeletingAMessageAlreadyGoneSucceedsWithoutADele)
{
    ScriptedPeer peer;
    // The session lists the mailbox, and once more for a UIDL it does not know.
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n.\r\n")
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n.\r\n");
    quit(peer);
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    std::unique_ptr<ClsEmail> gone(new ClsEmail());
    gone->getEmail2()->setHeaderField("X-UIDL", "gone");
    // The message is absent, which is what the caller wants, so the call succeeds even though the
    // log says that the UIDL was not found.
    EXPECT_TRUE(m.DeleteEmail(gone.get())) << logOf(m);
    EXPECT_TRUE(has(logOf(m), "Failed to find UIDL after getAllUidls")) << logOf(m);
    EXPECT_EQ(peer.finish(), "");
    EXPECT_FALSE(has(peer.received(), "DELE")) << peer.received();
}

TEST(ClsMailManPop3, AnotherClientChangingTheMailboxNeverMakesUsFetchOrDeleteTheWrongMessage)
{
    // One manager serves all three sessions, so a message number remembered from an earlier one
    // would be wrong in the next. POP3 numbers hold for a single session; the UIDL is what lasts,
    // and the scripts expect a new UIDL listing after every login.
    ClsMailMan m;
    {
        ScriptedPeer first;
        login(first).expect("UIDL\r\n").send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
        quit(first);
        first.start();
        aim(m, first);
        std::unique_ptr<ClsStringArray> uidls(m.GetUidls());
        ASSERT_TRUE(uidls) << logOf(m);
        ASSERT_EQ(uidls->get_Count(), 3);
        EXPECT_EQ(first.finish(), "");
    }
    // Another client deleted a: c is now message 2.
    std::unique_ptr<ClsEmail> c;
    {
        ScriptedPeer second;
        login(second)
            .expect("UIDL\r\n")
            .send("+OK\r\n1 b\r\n2 c\r\n.\r\n")
            .expect("RETR 2\r\n")
            .send(retr(message("see")));
        quit(second);
        second.start();
        aim(m, second);
        c.reset(m.FetchEmail("c"));
        ASSERT_TRUE(c) << logOf(m);
        EXPECT_EQ(field(*c->getEmail2(), "Subject"), "see");
        EXPECT_EQ(field(*c->getEmail2(), "X-UIDL"), "c");
        EXPECT_EQ(second.finish(), "");
        EXPECT_FALSE(has(second.received(), "RETR 3"));
    }
    // Meanwhile b went too: c is message 1.
    {
        ScriptedPeer third;
        login(third)
            .expect("UIDL\r\n")
            .send("+OK\r\n1 c\r\n.\r\n")
            .expect("DELE 1\r\n")
            .send("+OK\r\n");
        quit(third);
        third.start();
        aim(m, third);
        // c carries the X-UIDL that FetchEmail gave it. DeleteEmail looks it up in the new listing
        // and finds number 1; number 2, under which it was fetched, no longer exists.
        EXPECT_TRUE(m.DeleteEmail(c.get())) << logOf(m);
        EXPECT_EQ(third.finish(), "");
        EXPECT_FALSE(has(third.received(), "DELE 2")) << third.received();
    }
}

TEST(ClsMailManPop3, SizeLimitHoldsOnAServerWithUidl)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 500\r\n2 5000\r\n3 1000\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send(retr(message("small")))
        .expect("RETR 3\r\n")
        .send(retr(message("at the limit")));
    quit(peer);
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    // The limit is inclusive: 500 and 1000 pass, 5000 is skipped without a RETR. What counts is
    // the size from LIST, since the texts actually sent are far shorter.
    m.put_SizeLimit(1000);
    std::unique_ptr<ClsEmailBundle> bundle(m.CopyMail());
    ASSERT_TRUE(bundle) << logOf(m);
    EXPECT_EQ(subjects(*bundle), std::vector<std::string>({"small", "at the limit"}));
    // A message from CopyMail has source kind 1, where the tests of TransferMail expect 2.
    EXPECT_EQ(bundle->getEmailAt(1)->getEmail2()->getSourceKind(), 1);
    EXPECT_EQ(peer.finish(), "");
    EXPECT_FALSE(has(peer.received(), "RETR 2"));
    EXPECT_FALSE(has(peer.received(), "DELE"));
}

TEST(ClsMailManPop3, FieldsAMessageBringsAlongAreReplacedByOurOwn)
{
    // The message arrives with fields that the manager itself writes or reads, each with a value
    // that would mislead it if it were kept.
    const std::string forged = message(
        "forged", "X-UIDL: other\r\nVNZ-HeaderOnly: true\r\nVNZ-Size: 1\r\nVNX-Bcc: e@x.test\r\n");
    ClsMailMan m;
    {
        ScriptedPeer peer;
        login(peer)
            .expect("UIDL\r\n")
            .send("+OK\r\n1 real\r\n.\r\n")
            .expect("RETR 1\r\n")
            .send(retr(forged));
        quit(peer);
        peer.start();
        aim(m, peer);
        ClsStringArray uidls;
        uidls.Append("real");
        // This session asks for no LIST, so there is no size to record: VNZ-Size must be empty and
        // not the 1 that came with the message. X-UIDL holds the server's value.
        std::unique_ptr<ClsEmailBundle> whole(m.FetchMultiple(&uidls));
        ASSERT_TRUE(whole) << logOf(m);
        ASSERT_EQ(whole->get_MessageCount(), 1);
        const Email2& full = *whole->getEmailAt(0)->getEmail2();
        EXPECT_EQ(field(full, "X-UIDL"), "real");
        EXPECT_EQ(field(full, "VNZ-HeaderOnly"), "");
        EXPECT_EQ(field(full, "VNZ-Size"), "");
        EXPECT_EQ(field(full, "VNX-Bcc"), "");
        EXPECT_EQ(peer.finish(), "");
    }
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 real\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 777\r\n.\r\n")
        .expect("TOP 1 1\r\n") // 0 body lines asks for 1
        .send(retr(forged));
    quit(peer);
    peer.start();
    aim(m, peer);
    std::unique_ptr<ClsEmailBundle> headers(m.GetAllHeaders(0));
    ASSERT_TRUE(headers) << logOf(m);
    ASSERT_EQ(headers->get_MessageCount(), 1) << logOf(m);
    // In a header the same fields are present, but with the manager's values: 777 is the figure
    // from LIST and not the length of the text sent. VNX-Bcc is gone here as it was from the whole
    // message.
    const Email2& header = *headers->getEmailAt(0)->getEmail2();
    EXPECT_EQ(field(header, "X-UIDL"), "real");
    EXPECT_EQ(field(header, "VNZ-HeaderOnly"), "true");
    EXPECT_EQ(field(header, "VNZ-Size"), "777");
    EXPECT_EQ(field(header, "VNX-Bcc"), "");
    EXPECT_EQ(header.getSourceKind(), 7);
    EXPECT_EQ(peer.finish(), "");
}

TEST(ClsMailManPop3, ALoginIsNeverSentOverAConnectionThatIsNotEncrypted)
{
    ScriptedPeer peer;
    // The CAPA reply offers no STLS, so the connection cannot be upgraded. The client has to stop
    // there, with neither the user name nor the password sent; the script expects nothing further
    // and holds the connection open.
    peer.send("+OK ready\r\n").expect("CAPA\r\n").send("+OK\r\nUSER\r\n.\r\n").holdOpen();
    peer.start();
    ClsMailMan m;
    aim(m, peer);
    // The defaults: STLS when offered (this server does not), no plaintext login.
    m.put_AllowPlaintextLogin(false);
    m.put_Pop3StartTls(true);
    EXPECT_TRUE(m.get_Pop3StartTls());
    EXPECT_EQ(m.CheckMail(), -1);
    EXPECT_TRUE(has(logOf(m), "Failed to query POP3 server for number of messages"));
    peer.finish();
    EXPECT_FALSE(has(peer.received(), "PASS")) << peer.received();
    EXPECT_FALSE(has(peer.received(), "USER")) << peer.received();
}

TEST(ClsMailManPop3, ArgumentChecksConnectToNothing)
{
    ClsMailMan m;
    XString host = xs("127.0.0.1");
    m.put_MailHostX(host);
    m.put_MailPort(1); // nothing listens there; a check that connected would fail differently
    ClsStringArray empty;
    ClsEmail noUidl;
    struct Case {
        const char* name;
        // A plain function pointer, to which a lambda without captures converts, so the manager,
        // the array and the e-mail come in as parameters. It returns true when the outcome is the
        // expected one, which in the two rows without a log text is a success.
        bool (*call)(ClsMailMan&, ClsStringArray&, ClsEmail&);
        const char* logText;
    };
    const Case cases[] = {
        {"FetchEmail empty",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.FetchEmail(""); },
         "UIDL parameter is empty."},
        {"FetchMime empty",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) {
             DataBuffer out;
             // One byte is put in first, so a size of 0 afterwards shows that the failing call
             // emptied the caller's buffer.
             out.append("x", 1);
             return !mm.FetchMime("", out) && out.getSize() == 0;
         },
         "UIDL parameter is empty."},
        {"DeleteByUidl empty",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return mm.DeleteByUidl("") == -3; },
         "UIDL parameter is empty"},
        {"FetchMultiple null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.FetchMultiple(nullptr); },
         "UIDL array input parameter is NULL"},
        {"FetchMultipleHeaders null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) {
             return !mm.FetchMultipleHeaders(nullptr, 0);
         },
         "UIDL array input parameter is NULL"},
        {"DeleteMultiple null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.DeleteMultiple(nullptr); },
         "UIDL array input parameter is NULL"},
        {"DeleteBundle null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.DeleteBundle(nullptr); },
         "Bundle input parameter is NULL"},
        {"GetFullEmail null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.GetFullEmail(nullptr); },
         "Null email reference"},
        {"GetFullEmail no UIDL",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail& e) { return !mm.GetFullEmail(&e); },
         "This email does not have a UIDL"},
        {"DeleteEmail null",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail&) { return !mm.DeleteEmail(nullptr); },
         "Null email reference"},
        {"DeleteEmail no UIDL",
         [](ClsMailMan& mm, ClsStringArray&, ClsEmail& e) { return !mm.DeleteEmail(&e); },
         "Cannot delete, message matching UIDL not found on server."},
        {"DeleteMultiple empty",
         [](ClsMailMan& mm, ClsStringArray& a, ClsEmail&) { return mm.DeleteMultiple(&a); },
         nullptr},
        {"FetchMultiple empty",
         [](ClsMailMan& mm, ClsStringArray& a, ClsEmail&) {
             // An empty array is no error, unlike a null one: the result is an empty bundle, and
             // no session is opened for it.
             std::unique_ptr<ClsEmailBundle> b(mm.FetchMultiple(&a));
             return b && b->get_MessageCount() == 0;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.call(m, empty, noUidl)) << logOf(m);
        const std::string log = logOf(m);
        if (c.logText) {
            EXPECT_TRUE(has(log, c.logText)) << log;
        }
        // The result alone would not prove this, because a call that tried to connect to this port
        // would fail too.
        EXPECT_FALSE(has(log, "Attempting to connect")) << log;
    }
}

TEST(ClsMailManPop3, AnUnreachableServerFailsEveryRetrieval)
{
    // The peer takes a port and gives it up at the end of the block, which leaves a valid number
    // with no scripted server behind it.
    int port = 0;
    {
        ScriptedPeer closed;
        port = closed.port();
    }
    ClsMailMan m;
    XString host = xs("127.0.0.1"), user = xs("u");
    m.put_MailHostX(host);
    m.put_MailPort(port);
    m.put_PopUsernameX(user);
    m.put_ConnectTimeout(2);
    // Failure is -1 because 0 is a valid count for an empty mailbox. The retrievals below report
    // it with null, and TransferMail does so too, as not one message had arrived.
    EXPECT_EQ(m.CheckMail(), -1);
    EXPECT_FALSE(std::unique_ptr<ClsStringArray>(m.GetUidls()));
    EXPECT_FALSE(std::unique_ptr<ClsEmailBundle>(m.TransferMail()));
    EXPECT_TRUE(has(logOf(m), "Failed to get mail.")) << logOf(m);
    EXPECT_FALSE(std::unique_ptr<ClsEmail>(m.FetchEmail("a")));
    EXPECT_TRUE(has(logOf(m), "Failed to fetch email from mail server")) << logOf(m);
    EXPECT_FALSE(m.VerifyPopConnection());
    EXPECT_FALSE(m.VerifyPopLogin());
}
