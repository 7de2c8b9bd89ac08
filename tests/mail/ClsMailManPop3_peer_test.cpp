// The mail manager's POP3 members against dovecot, over POP3S and over POP3 with STLS: the
// count, the UIDLs, headers with their sizes, single and multiple fetches, a copy that leaves
// the Maildir as it was, deletions, and a transfer after which the Maildir holds nothing of what
// was transferred and every transferred message, as the received-mail log recorded it, equals
// its file byte for byte.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/text/ClsStringArray.h>

#include "MailManTestUtil.h"
#include "support/MailServers.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using namespace varnock;
using mailman_test::field;
using mailman_test::logOf;
using mailman_test::unstuffed;
using mailman_test::xs;
using varnock_test::DovecotServer;

namespace {

// A message as it goes over the wire: every bare LF as CR LF (the seeded files already are).
std::string wireForm(const std::string& file)
{
    std::string out;
    for (size_t i = 0; i < file.size(); ++i) {
        // A CR is added just where none stands ahead of the LF: "a\nb\r\n" becomes "a\r\nb\r\n",
        // and text already in CRLF form comes out unchanged. The test for i == 0 comes first so
        // that nothing ahead of the string is read.
        if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) out += '\r';
        out += file[i];
    }
    return out;
}

// The messages between the received-mail log's markers, dot-stuffing undone.
std::multiset<std::string> receivedLogMessages(const std::string& path)
{
    // kEnd begins with the line feed ahead of the marker, so that byte is cut off with the marker
    // and the message keeps its own final CRLF.
    static const std::string kBegin = "--BEGIN RECEIVED VARNOCK EMAIL--\n";
    static const std::string kEnd = "\n--END RECEIVED VARNOCK EMAIL--\n";
    const std::string text = varnock_test::readFileBytes(path);
    std::multiset<std::string> out;
    size_t pos = 0;
    while ((pos = text.find(kBegin, pos)) != std::string::npos) {
        pos += kBegin.size();
        const size_t end = text.find(kEnd, pos);
        // A begin marker without an end marker stops the search. The unfinished record is not
        // counted, so it would show up as a message missing from the result.
        if (end == std::string::npos) break;
        out.insert(unstuffed(text.substr(pos, end - pos)));
        pos = end + kEnd.size();
    }
    return out;
}

std::string uidlOf(ClsEmail& e)
{
    StringBuffer uidl;
    e.get_Uidl(uidl);
    return uidl.getString();
}

// A large body: lines of 76 characters, some beginning with a dot.
std::string bigMessage()
{
    std::string m = "From: big@example.test\r\nTo: tester@example.test\r\nSubject: big one\r\n\r\n";
    for (int i = 0; i < 4000; ++i)
        m += (i % 7 == 0 ? "." : "x") + std::string(75, static_cast<char>('a' + i % 26)) + "\r\n";
    return m;
}

// The tests pick these by index: 0 has dot lines and closing empty lines, 1 brings its own X-UIDL
// and VNZ-HeaderOnly fields, 2 ends in an empty line, 3 is the big one. They must stay in CRLF
// form, since they also serve as keys into the map that uidlsByFile returns.
const std::string kSeeded[] = {
    "From: a@example.test\r\nTo: tester@example.test\r\nSubject: first seeded\r\n\r\n"
    "Hello.\r\n.leading dot\r\n..two dots\r\n\r\n\r\n",
    "From: b@example.test\r\nTo: tester@example.test\r\nSubject: second seeded\r\n"
    "X-UIDL: forged\r\nVNZ-HeaderOnly: true\r\n\r\nSecond body.\r\n",
    "From: c@example.test\r\nTo: tester@example.test\r\nSubject: third seeded\r\n\r\n"
    "Third body.\r\n\r\n",
    bigMessage(),
};

class MailManPop3Peer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        for (const std::string& m : kSeeded)
            ASSERT_TRUE(server.addMessage(DovecotServer::kUser, m));
        // Read back after the seeding, this is the state that later checks compare with. It holds
        // 5 messages although kSeeded has four, so the mailbox has one more than the loop adds. If
        // an ASSERT fails here, GoogleTest does not run the test body.
        files = server.messages(DovecotServer::kUser);
        ASSERT_EQ(files.size(), 5u);
    }

    void aim(ClsMailMan& m, const char* user = DovecotServer::kUser,
             const char* password = DovecotServer::kPassword)
    {
        // PopSsl and the port must change together: TLS from the first byte on one port, or a
        // plain connection on the other that STLS then upgrades. STLS is not switched on here, so
        // that half of the runs relies on the manager's default.
        const bool tls = GetParam();
        XString host = xs("127.0.0.1"), u = xs(user), p = xs(password), ca = xs(server.caFile());
        m.put_MailHostX(host);
        m.put_PopUsernameX(u);
        m.put_PopPasswordX(p);
        m.put_TrustedCaFileX(ca);
        m.put_PopSsl(tls);
        m.put_MailPort(tls ? server.pop3sPort : server.pop3Port);
        m.put_ReadTimeout(10);
        m.put_ConnectTimeout(10);
    }

    // The UIDL of every message file, through FetchMime and the wire form of the files.
    std::map<std::string, std::string> uidlsByFile(ClsMailMan& m)
    {
        // The key is the message text and the value its UIDL, so a test can go from a seeded text
        // to the UIDL the server gave it. Identical messages would share one entry, which a check
        // for 5 entries reveals. FetchMime's bytes still have their dots doubled, hence unstuffed.
        std::map<std::string, std::string> out;
        std::unique_ptr<ClsStringArray> uidls(m.GetUidls());
        EXPECT_TRUE(uidls) << logOf(m);
        if (!uidls) return out;
        for (int i = 0; i < uidls->get_Count(); ++i) {
            DataBuffer raw;
            EXPECT_TRUE(m.FetchMime(uidls->getStringPtr(i), raw)) << logOf(m);
            out[unstuffed(raw)] = uidls->getStringPtr(i);
        }
        return out;
    }

    DovecotServer server;
    std::multiset<std::string> files;
};

} // namespace

TEST_P(MailManPop3Peer, CountUidlsHeadersAndFetches)
{
    ClsMailMan m;
    aim(m);
    EXPECT_EQ(m.CheckMail(), 5) << logOf(m);
    if (!GetParam()) {
        EXPECT_NE(logOf(m).find("upgraded to TLS with STLS"), std::string::npos) << logOf(m);
    }
    EXPECT_TRUE(m.VerifyPopLogin()) << logOf(m);
    EXPECT_TRUE(m.VerifyPopConnection()) << logOf(m);

    // FetchMime gives every file's bytes as the server sends them, CRLF line ends.
    const std::map<std::string, std::string> byFile = uidlsByFile(m);
    ASSERT_EQ(byFile.size(), 5u);
    for (const std::string& f : files)
        EXPECT_EQ(byFile.count(wireForm(f)), 1u) << "not fetched byte for byte:\n" << f;
    const std::string second = byFile.at(kSeeded[1]);
    const std::string big = byFile.at(kSeeded[3]);

    // Headers carry the size LIST gives: that of the wire form.
    std::unique_ptr<ClsEmailBundle> headers(m.GetAllHeaders(2));
    ASSERT_TRUE(headers) << logOf(m);
    ASSERT_EQ(headers->get_MessageCount(), 5);
    std::unique_ptr<ClsStringArray> uidls(m.GetUidls());
    ASSERT_TRUE(uidls);
    for (int i = 0; i < 5; ++i) {
        ClsEmail& h = *headers->getEmailAt(i);
        EXPECT_EQ(uidlOf(h), uidls->getStringPtr(i));
        EXPECT_EQ(field(*h.getEmail2(), "VNZ-HeaderOnly"), "true");
        // byFile is sorted by text and not by message number, so the entry is searched by its
        // UIDL. The size is compared with the unstuffed text: dots doubled on the wire do not
        // count.
        std::string wire;
        for (const auto& entry : byFile)
            if (entry.second == uidlOf(h)) wire = entry.first;
        EXPECT_EQ(field(*h.getEmail2(), "VNZ-Size"), std::to_string(wire.size()));
    }
    // The last two arguments are zero-based positions, both included: 1 and 2 give two headers,
    // which match entries 1 and 2 of GetUidls.
    std::unique_ptr<ClsEmailBundle> range(m.GetHeaders(0, 1, 2));
    ASSERT_TRUE(range) << logOf(m);
    ASSERT_EQ(range->get_MessageCount(), 2);
    EXPECT_EQ(uidlOf(*range->getEmailAt(0)), uidls->getStringPtr(1));
    EXPECT_EQ(uidlOf(*range->getEmailAt(1)), uidls->getStringPtr(2));

    // The whole message of a header; the forged fields it brought are gone.
    ClsEmail* secondHeader = nullptr;
    // Searching by UIDL avoids assuming the order in which the server lists its files.
    // secondHeader points into headers, so that bundle must stay alive while the pointer is in
    // use.
    for (int i = 0; i < 5; ++i)
        if (uidlOf(*headers->getEmailAt(i)) == second) secondHeader = headers->getEmailAt(i);
    ASSERT_TRUE(secondHeader);
    std::unique_ptr<ClsEmail> full(m.GetFullEmail(secondHeader));
    ASSERT_TRUE(full) << logOf(m);
    EXPECT_EQ(field(*full->getEmail2(), "Subject"), "second seeded");
    EXPECT_EQ(uidlOf(*full), second);
    EXPECT_EQ(field(*full->getEmail2(), "VNZ-HeaderOnly"), "");
    EXPECT_EQ(field(*secondHeader->getEmail2(), "VNZ-HeaderOnly"), "true");

    std::unique_ptr<ClsEmail> bigOne(m.FetchEmail(big.c_str()));
    ASSERT_TRUE(bigOne) << logOf(m);
    EXPECT_EQ(field(*bigOne->getEmail2(), "Subject"), "big one");

    // The unknown UIDL in the middle is skipped and does not fail the call. The two others come
    // back in the order asked for, big and then second, whatever their message numbers.
    ClsStringArray wanted;
    wanted.Append(big.c_str());
    wanted.Append("no-such-uidl");
    wanted.Append(second.c_str());
    std::unique_ptr<ClsEmailBundle> several(m.FetchMultiple(&wanted));
    ASSERT_TRUE(several) << logOf(m);
    ASSERT_EQ(several->get_MessageCount(), 2);
    EXPECT_EQ(uidlOf(*several->getEmailAt(0)), big);
    EXPECT_EQ(uidlOf(*several->getEmailAt(1)), second);
    std::unique_ptr<ClsEmailBundle> severalHeaders(m.FetchMultipleHeaders(&wanted, 0));
    ASSERT_TRUE(severalHeaders) << logOf(m);
    ASSERT_EQ(severalHeaders->get_MessageCount(), 2);
    EXPECT_EQ(field(*severalHeaders->getEmailAt(1)->getEmail2(), "VNZ-HeaderOnly"), "true");
    EXPECT_EQ(field(*severalHeaders->getEmailAt(0)->getEmail2(), "VNZ-Size"),
              std::to_string(wireForm(kSeeded[3]).size()));

    // Nothing above deleted anything.
    EXPECT_EQ(server.messages(DovecotServer::kUser), files);
    EXPECT_EQ(logOf(m).find(DovecotServer::kPassword), std::string::npos);
}

TEST_P(MailManPop3Peer, CopyLeavesTheMaildirDeletesRemoveExactlyTheirMessagesTransferEmptiesIt)
{
    ClsMailMan m;
    aim(m);
    varnock_test::TempDir dir;
    const std::string received = dir.file("received.log");
    XString receivedX = xs(received);

    std::unique_ptr<ClsEmailBundle> copied(m.CopyMail());
    ASSERT_TRUE(copied) << logOf(m);
    EXPECT_EQ(copied->get_MessageCount(), 5);
    EXPECT_EQ(server.messages(DovecotServer::kUser), files);

    // DeleteEmail, then DeleteMultiple and DeleteBundle, each removes just its message.
    const std::map<std::string, std::string> byFile = uidlsByFile(m);
    std::multiset<std::string> left = files;
    // Erasing by iterator takes out one copy, where erasing by value would take out all equal
    // messages. The text must be in left, because erasing end() is undefined.
    auto removeFile = [&](const std::string& seeded) { left.erase(left.find(seeded)); };
    ClsEmail* first = nullptr;
    for (int i = 0; i < copied->get_MessageCount(); ++i)
        if (uidlOf(*copied->getEmailAt(i)) == byFile.at(kSeeded[0])) first = copied->getEmailAt(i);
    ASSERT_TRUE(first);
    EXPECT_TRUE(m.DeleteEmail(first)) << logOf(m);
    removeFile(kSeeded[0]);
    // The Maildir is compared as soon as the call returns. POP3 removes messages when the session
    // ends with QUIT, so DeleteEmail must have ended its session by then.
    EXPECT_EQ(server.messages(DovecotServer::kUser), left);

    ClsStringArray two;
    two.Append(byFile.at(kSeeded[1]).c_str());
    two.Append("already-gone");
    EXPECT_TRUE(m.DeleteMultiple(&two)) << logOf(m);
    removeFile(kSeeded[1]);
    EXPECT_EQ(server.messages(DovecotServer::kUser), left);

    ClsEmailBundle bundle;
    // An e-mail with nothing but an X-UIDL field is enough, which shows that DeleteBundle goes by
    // that field.
    std::unique_ptr<ClsEmail> third(new ClsEmail());
    third->getEmail2()->setHeaderField("X-UIDL", byFile.at(kSeeded[2]).c_str());
    bundle.adoptEmail(std::move(third));
    EXPECT_TRUE(m.DeleteBundle(&bundle)) << logOf(m);
    removeFile(kSeeded[2]);
    EXPECT_EQ(server.messages(DovecotServer::kUser), left);
    // This UIDL was deleted by the call before, and the result is still 1: a message already gone
    // counts as deleted. Five messages less three leaves the 2 that CheckMail reports.
    EXPECT_EQ(m.DeleteByUidl(byFile.at(kSeeded[2]).c_str()), 1) << logOf(m);
    EXPECT_EQ(m.CheckMail(), 2);

    // The transfer takes the rest: the Maildir is empty and the log holds each file's bytes.
    m.put_LogMailReceivedFilenameX(receivedX);
    std::unique_ptr<ClsEmailBundle> moved(m.TransferMail());
    ASSERT_TRUE(moved) << logOf(m);
    EXPECT_EQ(moved->get_MessageCount(), 2);
    EXPECT_EQ(moved->getEmailAt(0)->getEmail2()->getSourceKind(), 2);
    EXPECT_TRUE(server.messages(DovecotServer::kUser).empty());
    std::multiset<std::string> expected;
    for (const std::string& f : left)
        expected.insert(wireForm(f));
    EXPECT_EQ(receivedLogMessages(received), expected);

    std::unique_ptr<ClsEmailBundle> none(m.TransferMail());
    ASSERT_TRUE(none) << logOf(m);
    EXPECT_EQ(none->get_MessageCount(), 0);
    EXPECT_NE(logOf(m).find("No messages found on the POP3 server."), std::string::npos);
    EXPECT_EQ(m.CheckMail(), 0);
}

TEST_P(MailManPop3Peer, TheServerIsCheckedUnlessVerifyServerIsOff)
{
    ClsMailMan m;
    aim(m);
    // Replaces the CA file that aim set, so nothing vouches for the server's certificate and
    // CheckMail fails with -1 on both transports. With VerifyServer off the same server is
    // accepted and reports its 5 messages.
    XString none = xs("");
    m.put_TrustedCaFileX(none);
    EXPECT_EQ(m.CheckMail(), -1);
    EXPECT_NE(logOf(m).find("WinVerifyTrustError"), std::string::npos) << logOf(m);
    m.put_VerifyServer(false);
    EXPECT_EQ(m.CheckMail(), 5) << logOf(m);
    // Without STLS a plain session would carry the password in the clear: refused.
    if (!GetParam()) {
        m.put_Pop3StartTls(false);
        EXPECT_EQ(m.CheckMail(), -1);
        EXPECT_NE(logOf(m).find("Refusing to send the password"), std::string::npos) << logOf(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, MailManPop3Peer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in place of the index GoogleTest
                             // would use. Such a name must be unique and may hold just letters,
                             // digits and underscores.
                             return info.param ? std::string("Pop3s") : std::string("Pop3Stls");
                         });
