// The POP3 session cache against scripted servers: whole-mailbox fetches and their received-mail
// log, header caching, the fields a fetched message may not bring, fetches cut short (nothing is
// deleted), refused DELEs, and another client changing the mailbox between two sessions (no
// stale message number is ever sent).
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailBundle.h>
#include <varnock/mail/PopCache.h>

#include "support/RecordingLog.h"
#include "support/ScriptedPeer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::ScriptedPeer;
using varnock_test::TempDir;

namespace {

// A POP3 server speaks first, so the scripted peer sends this line before it expects a command.
constexpr const char* kGreeting = "+OK ready\r\n";

// Queues the exchange that opens a session: USER, PASS, then the STAT that ends the login. It
// returns the same peer, so a test can chain the commands of its own case behind it. The STAT
// reply stays at 2 messages even where a test goes on to list three, so the cache must take its
// entries from the listings and not from this count.
ScriptedPeer& login(ScriptedPeer& peer)
{
    return peer.send(kGreeting)
        .expect("USER u\r\n")
        .send("+OK\r\n")
        .expect("PASS p\r\n")
        .send("+OK\r\n")
        .expect("STAT\r\n")
        .send("+OK 2 100\r\n");
}

// Both switches are needed for the script in login(): with STLS on, the client would ask for CAPA,
// which no script here expects, and without leave for plaintext logins it would refuse to send the
// password. The password is a parameter so that one test can change this setting alone.
void configure(PopCache& cache, const ScriptedPeer& peer, const char* password = "p")
{
    cache.setStartTls(false);
    cache.setAllowPlaintextLogin(true);
    cache.configure(false, "127.0.0.1", "u", password, false, peer.port(), 1, 5);
}

// The lookup's result is not checked, so a field that is missing and one that is empty both come
// back as "". The tests use that to show that a field was dropped.
std::string field(Email2& email, const char* name)
{
    StringBuffer value;
    email.getHeaderField(name, value);
    return value.getString();
}

// Each UIDL becomes a heap object that the list owns, in the order given. deleteUidls() works
// through them in that order, which the scripts rely on.
void addUidls(OwnedPtrArray<StringBuffer>& list, std::initializer_list<const char*> uidls)
{
    for (const char* u : uidls)
        list.append(std::unique_ptr<StringBuffer>(new StringBuffer(u)));
}

// Carries fields that only the client itself may set: an X-UIDL that contradicts the server's
// listing, and private fields whose prefix comes in upper and in lower case. Only the Subject
// should survive as it was sent.
const std::string kMessageOne = "Subject: one\r\nX-UIDL: forged\r\nVNX-Bcc: evil@example.test\r\n"
                                "VNZ-HeaderOnly: true\r\nvnx-Other: x\r\n\r\nbody one\r\n";
// Kept in wire form: "..dotted" stands for the line ".dotted", and the text ends in a blank line
// that must not be lost. The terminating ".\r\n" is not part of either constant; the scripts add
// it.
const std::string kMessageTwo = "Subject: two\r\n\r\n..dotted\r\n\r\n";

} // namespace

// fetchAll() logs in by itself, lists the UIDLs once and then retrieves the messages by number.
// The UIDLs stamped on the e-mails can therefore come only from the listing.
TEST(PopCache, FetchAllStampsUidlsDropsForgedFieldsAndLogsTheRawText)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 uid-one\r\n2 uid-two\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send("+OK\r\n" + kMessageOne + ".\r\n")
        .expect("RETR 2\r\n")
        .send("+OK\r\n" + kMessageTwo + ".\r\n")
        .expect("QUIT\r\n")
        .send("+OK\r\n");
    peer.start();
    TempDir dir;
    const std::string logFile = dir.file("received.log");
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    std::unique_ptr<MailBundle> bundle =
        cache.fetchAll(999999999, 999999, logFile.c_str(), false, nullptr, false, &log);
    ASSERT_TRUE(bundle) << log.all();
    ASSERT_EQ(bundle->getCount(), 2) << log.all();
    Email2& one = *bundle->emailAt(0);
    // The listing gave message 1 the name "uid-one", and that replaces the "forged" value the
    // message brought along.
    EXPECT_EQ(field(one, "X-UIDL"), "uid-one");
    EXPECT_EQ(field(one, "Subject"), "one");
    EXPECT_EQ(field(one, "VNX-Bcc"), "");
    EXPECT_EQ(field(one, "VNZ-HeaderOnly"), "");
    // The message spelled this prefix in lower case and that of VNX-Bcc in upper case, so the
    // dropping must not depend on case.
    EXPECT_EQ(field(one, "vnx-other"), "");
    EXPECT_EQ(one.getPopMsgNum(), 1);
    EXPECT_EQ(field(*bundle->emailAt(1), "X-UIDL"), "uid-two");
    // This sends the QUIT the script still waits for, so it has to come before finish().
    cache.closeConnections();
    EXPECT_EQ(peer.finish(), "");
    // The log gets the text as it came off the wire: the forged fields are still there, "..dotted"
    // keeps both dots, and the terminating ".\r\n" is included, followed by one more "\n" before
    // the end marker.
    EXPECT_EQ(varnock_test::readFileBytes(logFile),
              "--BEGIN RECEIVED VARNOCK EMAIL--\n" + kMessageOne +
                  ".\r\n\n--END RECEIVED VARNOCK EMAIL--\n--BEGIN RECEIVED VARNOCK EMAIL--\n" +
                  kMessageTwo + ".\r\n\n--END RECEIVED VARNOCK EMAIL--\n");
}

TEST(PopCache, RawFetchKeepsEveryByte)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
        .expect("RETR 2\r\n")
        .send("+OK\r\n" + kMessageTwo + ".\r\n")
        .expect("QUIT\r\n")
        .send("+OK\r\n");
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    int number = 0;
    // No session exists yet, so this call logs in and fetches the UIDL listing before it can turn
    // "b" into 2.
    ASSERT_TRUE(cache.msgNumForUidl("b", number));
    EXPECT_EQ(number, 2);
    DataBuffer raw;
    ASSERT_TRUE(cache.fetchRaw(number, nullptr, &log, raw)) << log.all();
    // The raw bytes include the dot stuffing and the terminating line. Building the string from
    // pointer and size compares the whole buffer, even if it held a NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.getData2()), raw.getSize()),
              kMessageTwo + ".\r\n");
    StringBuffer asText, plain;
    asText.appendN(raw.getData2(), static_cast<int>(raw.getSize()));
    // Undoing the stuffing takes one dot off "..dotted" and removes the final "." line, but leaves
    // the blank line before it.
    Email2::undoDotStuffing(asText, false, plain);
    EXPECT_EQ(std::string(plain.getString()), "Subject: two\r\n\r\n.dotted\r\n\r\n");
    cache.closeConnections();
    EXPECT_EQ(peer.finish(), "");
}

// The peer stops in the middle of message 2 but keeps the connection open, so the fetch ends
// because the client gives up waiting, not because it sees a close.
TEST(PopCache, AStallMidRetrFetchesNothingFurtherAndDeletesNothing)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send("+OK\r\n" + kMessageOne + ".\r\n")
        .expect("RETR 2\r\n")
        .send("+OK\r\nSubject: two\r\n\r\nhalf")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    std::unique_ptr<MailBundle> bundle =
        cache.fetchAll(999999999, 999999, nullptr, false, nullptr, false, &log);
    // A fetch cut short still returns a bundle, holding the messages that arrived whole. Message 1
    // is in it; the half of message 2 is not, so a caller must not take a non-null bundle for the
    // complete mailbox.
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->getCount(), 1);
    EXPECT_TRUE(log.has("E:Failed to fetch message data.")) << log.all();
    // The fetch-then-delete path: the session is gone, nothing is deleted or committed.
    EXPECT_FALSE(cache.deleteMsg(bundle->emailAt(0)->getPopMsgNum(), nullptr, &log));
    EXPECT_TRUE(log.has("E:Cannot delete from POP3 server because connection has been lost."));
    EXPECT_FALSE(cache.deleteMsg(2, nullptr, &log));
    cache.closeAll(nullptr, &log);
    peer.finish();
    // A POP3 server carries out deletions only at QUIT. With neither DELE nor QUIT received, the
    // mailbox is sure to be unchanged, even though closeAll() ran.
    EXPECT_EQ(peer.received().find("DELE"), std::string::npos) << peer.received();
    EXPECT_EQ(peer.received().find("QUIT"), std::string::npos) << peer.received();
}

// Two kinds of failed deletion: message 2 is refused by the cache itself, before anything is sent,
// while message 1 was fetched whole and is refused by the server.
TEST(PopCache, OnlyMessagesFetchedWholeInTheSessionAreDeletedByNumber)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
        .expect("RETR 1\r\n")
        .send("+OK\r\n" + kMessageOne + ".\r\n")
        .expect("DELE 1\r\n")
        .send("-ERR not today\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    // This listing also serves the fetchFull() that follows: the script holds a single UIDL, then
    // goes straight to RETR 1.
    ASSERT_TRUE(cache.refreshUidls(&log)) << log.all();
    ASSERT_TRUE(cache.fetchFull(1, nullptr, false, nullptr, false, &log, true)) << log.all();
    // Message 2 is listed and its number is valid, but being listed is not enough to make it
    // deletable.
    EXPECT_FALSE(cache.deleteMsg(2, nullptr, &log));
    EXPECT_TRUE(log.has("E:Refusing to delete a message that was not fetched whole in this POP3 "
                        "session."))
        << log.all();
    // A refused DELE is a failure.
    EXPECT_FALSE(cache.deleteMsg(1, nullptr, &log));
    EXPECT_TRUE(log.has("DELE_response=-ERR not today")) << log.all();
    cache.closeAll(nullptr, &log);
    peer.finish();
    EXPECT_EQ(peer.received().find("DELE 2"), std::string::npos);
}

// The connection closes inside "2 2", which might be the start of a longer size. The listing
// counts only once its "." line has come, so even the complete entry for message 1 is not kept.
// The cache held no UIDLs beforehand, so LIST goes out without a UIDL before it.
TEST(PopCache, ACloseMidListFailsTheListing)
{
    ScriptedPeer peer;
    login(peer).expect("LIST\r\n").send("+OK\r\n1 100\r\n2 2").close();
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    EXPECT_FALSE(cache.loadSizes(&log));
    EXPECT_TRUE(log.has("E:The LIST listing ended before its terminating line.")) << log.all();
    EXPECT_EQ(cache.entries().count(), 0);
    EXPECT_FALSE(cache.isConnected());
    peer.finish();
}

// One cache lives through two sessions with different servers' scripts. Message numbers hold for
// one session only, while UIDLs last, so the cache has to find its numbers anew after each login.
TEST(PopCache, AnotherClientsDeletionsNeverMakeUsUseAStaleNumber)
{
    // Session one lists a, b, c.
    PopCache cache;
    RecordingLog log;
    {
        ScriptedPeer first;
        login(first)
            .expect("UIDL\r\n")
            .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
            .expect("QUIT\r\n")
            .send("+OK\r\n");
        first.start();
        configure(cache, first);
        OwnedPtrArray<StringBuffer> uidls;
        ASSERT_TRUE(cache.getUidls(uidls.fillTarget(), &log)) << log.all();
        ASSERT_EQ(uidls.getSize(), 3);
        cache.closeConnections();
        EXPECT_EQ(first.finish(), "");
    }
    // Entries outlive the connection, and so do their numbers, which are out of date as soon as
    // the mailbox changes.
    ASSERT_EQ(cache.entries().findByUidl("c")->getNumber(), 3);
    // Meanwhile another client deleted a: session two numbers b and c as 1 and 2.
    ScriptedPeer second;
    login(second)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 b\r\n2 c\r\n.\r\n")
        .expect("DELE 2\r\n")
        .send("+OK\r\n")
        .expect("QUIT\r\n")
        .send("+OK\r\n");
    second.start();
    configure(cache, second);
    // Number 2 named b in session one: it is not fetched as if it still did.
    EXPECT_FALSE(cache.fetchFull(2, nullptr, false, nullptr, false, &log, true));
    // The failed call logged in and listed again, found that 2 now names c where the cache had b,
    // and gave up without sending RETR.
    EXPECT_TRUE(log.has("E:The message number no longer names the same message on the server "
                        "(the mailbox changed since it was listed); it is not used."))
        << log.all();
    OwnedPtrArray<StringBuffer> toDelete;
    addUidls(toDelete, {"c"});
    // The UIDL c is looked up in the new listing, so DELE 2 goes out and not the old number 3. No
    // further UIDL is needed. The call also ends the session: the script's QUIT arrives although
    // nothing here closes the connection.
    EXPECT_TRUE(cache.deleteUidls(toDelete.fillTarget(), nullptr, true, &log)) << log.all();
    EXPECT_TRUE(log.has("deleting_msgID=2")) << log.all();
    EXPECT_EQ(second.finish(), "");
    EXPECT_EQ(second.received().find("RETR"), std::string::npos) << second.received();
    EXPECT_EQ(second.received().find("DELE 3"), std::string::npos);
}

// The script allows each TOP once, so a header that was not served from the cache would send a
// command the peer does not expect. The LIST reply leaves out message 2 on purpose, to give an
// entry with a UIDL but no size.
TEST(PopCache, HeadersAreCachedPerBodyLineCount)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 10\r\n3 300\r\n.\r\n")
        .expect("TOP 3 1\r\n")
        .send("+OK\r\nSubject: three\r\nX-UIDL: other\r\n\r\nline\r\n.\r\n")
        .expect("TOP 3 5\r\n")
        .send("+OK\r\nSubject: three again\r\n\r\n.\r\n")
        .expect("TOP 2 1\r\n")
        .send("+OK\r\nSubject: two\r\n\r\n.\r\n")
        .expect("QUIT\r\n")
        .send("+OK\r\n");
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    ASSERT_TRUE(cache.loadUidls(&log)) << log.all();
    ASSERT_TRUE(cache.loadSizes(&log)) << log.all();
    // Asking for 0 body lines goes out as "TOP 3 1". The second call sends nothing and is answered
    // from the cache.
    std::unique_ptr<Email2> first = cache.fetchHeader(3, 0, nullptr, &log);
    std::unique_ptr<Email2> again = cache.fetchHeader(3, 0, nullptr, &log);
    ASSERT_TRUE(first && again) << log.all();
    EXPECT_EQ(field(*again, "Subject"), "three");
    EXPECT_EQ(field(*again, "X-UIDL"), "c");
    EXPECT_EQ(field(*again, "VNZ-HeaderOnly"), "true");
    // The size is the one LIST gave for message 3, not the length of the shortened text that TOP
    // returned.
    EXPECT_EQ(field(*again, "VNZ-Size"), "300");
    // The copy cached for one body line cannot answer a request for five, so this sends "TOP 3 5"
    // and gets the other subject.
    std::unique_ptr<Email2> five = cache.fetchHeader(3, 5, nullptr, &log);
    ASSERT_TRUE(five);
    EXPECT_EQ(field(*five, "Subject"), "three again");
    // UIDL b is message 2, which has no size from LIST, so no size is stamped.
    std::unique_ptr<Email2> noSize = cache.fetchHeaderByUidl("b", 1, nullptr, &log);
    ASSERT_TRUE(noSize) << log.all();
    EXPECT_EQ(field(*noSize, "VNZ-Size"), "");
    // Number 9 is not in the listing, so the call fails without a command; the next one the script
    // expects is QUIT.
    EXPECT_FALSE(cache.fetchHeader(9, 1, nullptr, &log));
    EXPECT_TRUE(log.has("E:Cannot fetch header by msgNum. Message number not found."));
    cache.closeConnections();
    EXPECT_EQ(peer.finish(), "");
}

// The unknown UIDL stands between two known ones. After DELE 1, "gone" causes one new UIDL listing
// and is logged as not found; the work still goes on to b, whose DELE 2 the server refuses.
TEST(PopCache, DeleteUidlsRefreshesOnceForAnUnknownUidlAndStopsAtARefusal)
{
    ScriptedPeer peer;
    login(peer)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
        .expect("DELE 1\r\n")
        .send("+OK\r\n")
        .expect("UIDL\r\n")
        .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
        .expect("DELE 2\r\n")
        .send("-ERR locked\r\n")
        .holdOpen();
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    OwnedPtrArray<StringBuffer> uidls;
    addUidls(uidls, {"a", "gone", "b"});
    // The first listing is the session's own; "gone" is looked for once more.
    EXPECT_FALSE(cache.deleteUidls(uidls.fillTarget(), nullptr, false, &log));
    EXPECT_TRUE(log.has("E:Failed to find UIDL after getAllUidls")) << log.all();
    EXPECT_TRUE(log.has("E:The server refused to delete the message."));
    cache.closeAll(nullptr, &log);
    peer.finish();
}

// The login's STAT says 2 messages and the one getStat() sends says 5, so the count of 5 shows
// that the server is asked again and the login's figures are not reused.
TEST(PopCache, ConfigureKeepsTheSessionOnlyForTheSameSettings)
{
    ScriptedPeer peer;
    login(peer).expect("STAT\r\n").send("+OK 5 50\r\n").expect("QUIT\r\n").send("+OK\r\n");
    peer.start();
    RecordingLog log;
    PopCache cache;
    configure(cache, peer);
    u32 count = 0, size = 0;
    ASSERT_TRUE(cache.getStat(count, size, &log)) << log.all();
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(size, 50u);
    configure(cache, peer);
    EXPECT_TRUE(cache.isConnected());
    // A new password alone is enough to end the session, and it ends with the QUIT that the script
    // expects. Otherwise later commands would run under a login made with the old settings.
    configure(cache, peer, "other");
    EXPECT_FALSE(cache.isConnected());
    EXPECT_EQ(peer.finish(), "");
}

TEST(PopCache, ConnectionSettingsAreChecked)
{
    struct Case {
        bool tls;
        const char* host;
        const char* user;
        const char* logged;
    } cases[] = {
        {false, "", "u", "E:Hostname is missing for POP connection"},
        {false, "127.0.0.1", "", "E:User name is missing for POP connection"},
        {true, "", "u", "E:Hostname is missing for POP3/SSL connection"},
        {true, "127.0.0.1", "", "E:User name is missing for POP3/SSL connection"},
    };
    // Each case has its own cache and log, so a message from one case cannot satisfy the check of
    // the next. The wording depends on whether TLS was asked for.
    for (const Case& c : cases) {
        RecordingLog log;
        PopCache cache;
        cache.configure(c.tls, c.host, c.user, "p", false, 1, 1, 1);
        EXPECT_FALSE(cache.ensureConnected(&log, false));
        EXPECT_TRUE(log.has(c.logged)) << log.all();
    }
    // A NUL inside the stored password would cut it short on the wire.
    RecordingLog log;
    PopCache cache;
    const std::string password("pa\0ss", 5);
    cache.configure(false, "127.0.0.1", "u", password.c_str(), false, 1, 1, 1);
    EXPECT_TRUE(cache.ensureConnected(&log, false) == false);
}

// LIST gives numbers and sizes but no UIDLs. In a new session the cache therefore has to fetch
// UIDL before LIST: by the old numbering 2 was b, and b would have been given the 30 bytes that
// belong to c.
TEST(PopCache, SizesListedInANewSessionRenumberTheCacheThroughItsUidls)
{
    PopCache cache;
    RecordingLog log;
    {
        ScriptedPeer first;
        login(first)
            .expect("UIDL\r\n")
            .send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n")
            .expect("QUIT\r\n")
            .send("+OK\r\n");
        first.start();
        configure(cache, first);
        ASSERT_TRUE(cache.refreshUidls(&log)) << log.all();
        cache.closeConnections();
        EXPECT_EQ(first.finish(), "");
    }
    // a was deleted by another client: b and c are now 1 and 2.
    ScriptedPeer second;
    login(second)
        .expect("UIDL\r\n")
        .send("+OK\r\n1 b\r\n2 c\r\n.\r\n")
        .expect("LIST\r\n")
        .send("+OK\r\n1 20\r\n2 30\r\n.\r\n")
        .expect("QUIT\r\n")
        .send("+OK\r\n");
    second.start();
    configure(cache, second);
    ASSERT_TRUE(cache.loadSizes(&log)) << log.all();
    // The new listing replaces the old entries: a is gone, and b and c have moved from 2 and 3 to
    // 1 and 2.
    ASSERT_EQ(cache.entries().count(), 2);
    EXPECT_FALSE(cache.entries().findByUidl("a"));
    EXPECT_EQ(cache.entries().findByUidl("c")->getNumber(), 2);
    EXPECT_EQ(cache.entries().findByUidl("c")->getSize(), 30u);
    OwnedPtrArray<StringBuffer> uidls;
    addUidls(uidls, {"b", "c", "a"});
    // b adds 20 and c adds 30; a is no longer in the cache and adds nothing, without making the
    // call fail.
    EXPECT_EQ(cache.totalSizeOfUidls(uidls.fillTarget()), 50u);
    cache.closeConnections();
    EXPECT_EQ(second.finish(), "");
}
