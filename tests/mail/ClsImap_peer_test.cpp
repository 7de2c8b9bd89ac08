// The Imap facade against dovecot, over STARTTLS and over IMAPS: select, examine, search, the
// fetches (single, as MIME, bundles, headers with their BODYSTRUCTURE attachments), flags and
// custom keywords, append, copy, expunge, and mailboxes whose names hold blanks and non-ASCII
// letters. Python's imaplib, a client of its own, reads back what the facade stored (flags, the
// mailbox names on the wire), and doveadm gives the modified UTF-7 those names must have.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsImap.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/text/ClsStringArray.h>

#include "ImapTestUtil.h"
#include "support/MailServers.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

using namespace varnock;
using imap_test::header;
using imap_test::logOf;
using varnock_test::DovecotServer;
using varnock_test::readFileBytes;
using varnock_test::requirePeer;
using varnock_test::runCommand;
using varnock_test::TempDir;
using varnock_test::writeFileBytes;

namespace {

const char kPython[] = "/usr/bin/python3";

const std::string kPlain = "From: Sender <sender@example.test>\r\nTo: tester@example.test\r\n"
                           "Subject: Plain one\r\nMessage-ID: <p1@example.test>\r\n\r\n"
                           "Hello over IMAP.\r\n";
const std::string kWithFiles =
    "From: sender@example.test\r\nTo: tester@example.test\r\nSubject: Two files\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nline one\r\nline two\r\n"
    "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\nAAECAwQFBgcICQ==\r\n"
    "--b1--\r\n";
// A sender's attempt to steer the library: a UID and flag state written into the message.
const std::string kForged = "From: mallory@example.test\r\nTo: tester@example.test\r\n"
                            "Subject: Forged fields\r\nvnx-imap-uid: 1\r\nvnx-imap-flagged: YES\r\n"
                            "vnx-imap-totalSize: 5\r\n\r\nNothing to see.\r\n";

// Reads back, as an independent client over IMAPS, the flags of a UID or the raw LIST names.
const char kReader[] = R"PY(
import imaplib, ssl, sys
port, ca, what = int(sys.argv[1]), sys.argv[2], sys.argv[3]
ctx = ssl.create_default_context(cafile=ca)
m = imaplib.IMAP4_SSL("127.0.0.1", port, ssl_context=ctx)
m.login("tester", "tester-secret")
if what == "flags":
    m.select('"%s"' % sys.argv[4], readonly=True)
    typ, data = m.uid("FETCH", sys.argv[5], "(FLAGS)")
    print(data[0].decode())
elif what == "list":
    typ, data = m.list()
    for line in data:
        print(line.decode())
m.logout()
)PY";

XString x(const std::string& utf8)
{
    return XString::fromUtf8(utf8.c_str());
}

class ClsImapPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("dovecot"));
        ASSERT_TRUE(requirePeer("doveadm"));
        ASSERT_TRUE(requirePeer("python3"));
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        for (const std::string* m : {&kPlain, &kWithFiles, &kForged})
            ASSERT_TRUE(server.addMessage(DovecotServer::kUser, *m));
        writeFileBytes(dir.file("reader.py"), kReader);
        XString ca = x(server.caFile());
        imap.put_TrustedCaFileX(ca);
    }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << logOf(imap) << server.log();
    }
    void connectAndLogin(bool ssl)
    {
        imap.put_Ssl(ssl);
        imap.put_Port(ssl ? server.imapsPort : server.imapPort);
        XString host = x("127.0.0.1"), user = x(DovecotServer::kUser),
                password = x(DovecotServer::kPassword);
        ASSERT_TRUE(imap.Connect(host)) << logOf(imap);
        ASSERT_TRUE(imap.Login(user, password)) << logOf(imap);
        ASSERT_TRUE(imap.get_IsLoggedIn());
    }
    std::string reader(const std::string& args)
    {
        std::string out;
        EXPECT_EQ(runCommand(std::string(kPython) + " " + dir.file("reader.py") + " " +
                                 std::to_string(server.imapsPort) + " " + server.caFile() + " " +
                                 args,
                             &out),
                  0)
            << out;
        return out;
    }
    std::string mutf7(const std::string& utf8)
    {
        std::string out;
        runCommand("doveadm mailbox mutf7 '" + utf8 + "'", &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // The UID of the INBOX message with that subject (0 when none).
    int uidOf(const std::string& subject)
    {
        XString criteria = x("SUBJECT \"" + subject + "\"");
        std::unique_ptr<ClsMessageSet> set(imap.Search(criteria, true));
        return set && set->GetCount() == 1 ? set->GetId(0) : 0;
    }

    DovecotServer server;
    TempDir dir;
    ClsImap imap;
};

} // namespace

TEST_F(ClsImapPeer, FetchesOverStartTls)
{
    connectAndLogin(false);
    XString inbox = x("INBOX");
    ASSERT_TRUE(imap.ExamineMailbox(inbox)) << logOf(imap);
    EXPECT_TRUE(imap.get_PeekMode());
    ASSERT_TRUE(imap.SelectMailbox(inbox)) << logOf(imap);
    EXPECT_FALSE(imap.get_PeekMode());

    XString all = x("ALL");
    std::unique_ptr<ClsMessageSet> uids(imap.Search(all, true));
    ASSERT_NE(uids, nullptr);
    // The account holds one message of its own beside the three seeded here.
    ASSERT_EQ(uids->GetCount(), 4);
    const int plainUid = uidOf("Plain one"), filesUid = uidOf("Two files"),
              forgedUid = uidOf("Forged fields");
    ASSERT_TRUE(plainUid && filesUid && forgedUid);

    // As MIME: the stored bytes.
    imap.put_PeekMode(true);
    XString mime;
    ASSERT_TRUE(imap.FetchSingleAsMime(plainUid, true, mime)) << logOf(imap);
    EXPECT_EQ(std::string(mime.getAnsi()), kPlain);

    // Whole e-mails: the library's fields, not the forged ones.
    std::unique_ptr<ClsEmail> forged(imap.FetchSingle(forgedUid, true));
    ASSERT_NE(forged, nullptr) << logOf(imap);
    EXPECT_EQ(header(*forged, "Subject"), "Forged fields");
    EXPECT_EQ(header(*forged, "vnx-imap-uid"), std::to_string(forgedUid));
    EXPECT_EQ(header(*forged, "vnx-imap-flagged"), "NO");
    EXPECT_EQ(imap.GetMailSize(forged.get()), forged->get_Size());

    // SetMailFlag goes to the message's own UID: imaplib sees \Flagged there, and not on UID 1.
    XString flagged = x("Flagged");
    ASSERT_TRUE(imap.SetMailFlag(forged.get(), flagged, 1)) << logOf(imap);
    EXPECT_EQ(imap.GetMailFlag(forged.get(), flagged), 1);
    EXPECT_NE(reader("flags INBOX " + std::to_string(forgedUid)).find("\\Flagged"),
              std::string::npos);
    if (forgedUid != 1) {
        EXPECT_EQ(reader("flags INBOX 1").find("\\Flagged"), std::string::npos);
    }

    // Custom keywords are stored as they are and read back.
    XString junk = x("$Junk"), nonJunk = x("NonJunk");
    ASSERT_TRUE(imap.SetFlag(plainUid, true, junk, 1)) << logOf(imap);
    ASSERT_TRUE(imap.SetMailFlag(forged.get(), nonJunk, 1)) << logOf(imap);
    XString flags;
    ASSERT_TRUE(imap.FetchFlags(plainUid, true, flags));
    EXPECT_NE(std::string(flags.getUtf8()).find("$Junk"), std::string::npos) << flags.getUtf8();
    EXPECT_EQ(std::string(flags.getUtf8()).find("\\Seen"), std::string::npos)
        << "the fetches ran in peek mode";
    const std::string forgedFlags = reader("flags INBOX " + std::to_string(forgedUid));
    EXPECT_NE(forgedFlags.find("NonJunk"), std::string::npos) << forgedFlags;
    EXPECT_EQ(imap.GetMailFlag(forged.get(), nonJunk), 1);
    XString seen = x("\\Seen");
    ASSERT_TRUE(imap.SetFlag(forgedUid, true, seen, 1));
    ASSERT_TRUE(imap.RefetchMailFlags(forged.get())) << logOf(imap);
    EXPECT_EQ(imap.GetMailFlag(forged.get(), seen), 1);

    // Bundles by UID and by sequence number.
    std::unique_ptr<ClsEmailBundle> bundle(imap.FetchBundle(uids.get()));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->get_MessageCount(), 4);
    std::unique_ptr<ClsStringArray> texts(imap.FetchBundleAsMime(uids.get()));
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->get_Count(), 4);

    // Headers: size and attachments from BODYSTRUCTURE.
    std::unique_ptr<ClsEmailBundle> headers(imap.FetchHeaders(uids.get()));
    ASSERT_NE(headers, nullptr);
    ASSERT_EQ(headers->get_MessageCount(), 4) << logOf(imap);
    ClsEmail* files = nullptr;
    for (int i = 0; i < 4; ++i)
        if (header(*headers->getEmailAt(i), "Subject") == "Two files")
            files = headers->getEmailAt(i);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(header(*files, "vnx-imap-uid"), std::to_string(filesUid));
    EXPECT_EQ(imap.GetMailSize(files), static_cast<int>(kWithFiles.size()));
    ASSERT_EQ(imap.GetMailNumAttach(files), 2);
    XString name;
    ASSERT_TRUE(imap.GetMailAttachFilename(files, 0, name));
    EXPECT_STREQ(name.getUtf8(), "notes.txt");
    ASSERT_TRUE(imap.GetMailAttachFilename(files, 1, name));
    EXPECT_STREQ(name.getUtf8(), "data.bin");
    EXPECT_EQ(imap.GetMailAttachSize(files, 1), 16) << "the encoded size the server states";

    std::unique_ptr<ClsEmail> single(imap.FetchSingleHeader(1, false));
    ASSERT_NE(single, nullptr) << logOf(imap);
    EXPECT_EQ(header(*single, "vnx-imap-isUid"), "NO");
    EXPECT_EQ(header(*single, "vnx-imap-uid"), "");

    EXPECT_EQ(imap.FetchSingle(99, false), nullptr);
    EXPECT_NE(logOf(imap).find("Failed to fetch email by sequence number"), std::string::npos)
        << logOf(imap);
    EXPECT_TRUE(imap.Logout());
    EXPECT_FALSE(imap.get_IsLoggedIn());
}

TEST_F(ClsImapPeer, AppendCopyExpungeAndMailboxNamesOverImaps)
{
    connectAndLogin(true);
    const std::string cafe = "Caf\xc3\xa9 Items", renamed = "\xe6\x97\xa5\xe6\x9c\xac Done";
    XString cafeName = x(cafe), renamedName = x(renamed), inbox = x("INBOX");
    ASSERT_TRUE(imap.CreateMailbox(cafeName)) << logOf(imap);

    // On the wire the name is doveadm's modified UTF-7; LIST gives it back in UTF-8.
    const std::string listed = reader("list");
    EXPECT_NE(listed.find("\"" + mutf7(cafe) + "\""), std::string::npos) << listed;
    XString ref, pattern = x("*");
    std::unique_ptr<ClsMailboxes> boxes(imap.ListMailboxes(ref, pattern));
    ASSERT_NE(boxes, nullptr);
    bool found = false;
    for (int i = 0; i < boxes->getCount(); ++i) {
        XString n;
        boxes->GetName(i, n);
        found = found || cafe == n.getUtf8();
    }
    EXPECT_TRUE(found);

    // Append, then copy into the new mailbox, which is then renamed.
    XString mime = x(kPlain);
    ASSERT_TRUE(imap.AppendMime(cafeName, mime)) << logOf(imap);
    ASSERT_TRUE(imap.SelectMailbox(inbox));
    const int plainUid = uidOf("Plain one");
    ASSERT_NE(plainUid, 0);
    ASSERT_TRUE(imap.Copy(plainUid, true, cafeName)) << logOf(imap);
    ASSERT_TRUE(imap.RenameMailbox(cafeName, renamedName)) << logOf(imap);
    EXPECT_NE(reader("list").find("\"" + mutf7(renamed) + "\""), std::string::npos);
    ASSERT_TRUE(imap.SelectMailbox(renamedName)) << logOf(imap);
    XString all = x("ALL");
    std::unique_ptr<ClsMessageSet> there(imap.Search(all, false));
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(there->GetCount(), 2);
    XString text;
    ASSERT_TRUE(imap.FetchSingleAsMime(1, false, text));
    EXPECT_EQ(std::string(text.getAnsi()), kPlain) << "APPEND stored the exact bytes";
    const std::string appendedFlags = reader("flags '" + mutf7(renamed) + "' 1");
    EXPECT_NE(appendedFlags.find("\\Seen"), std::string::npos) << appendedFlags;

    // Expunge removes what is marked \Deleted.
    XString deleted = x("Deleted");
    ASSERT_TRUE(imap.SetFlag(1, false, deleted, 1));
    ASSERT_TRUE(imap.Expunge()) << logOf(imap);
    std::unique_ptr<ClsMessageSet> left(imap.Search(all, false));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->GetCount(), 1);

    // A mail object appended whole comes back with its subject.
    ClsEmail email;
    XString subject = x("Appended object");
    email.put_SubjectX(subject);
    ASSERT_TRUE(imap.AppendMail(renamedName, &email)) << logOf(imap);
    ASSERT_TRUE(imap.SelectMailbox(renamedName));
    std::unique_ptr<ClsMessageSet> now(imap.Search(all, true));
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->GetCount(), 2);
    std::unique_ptr<ClsEmail> back(imap.FetchSingle(now->GetId(1), true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(header(*back, "Subject"), "Appended object");

    ASSERT_TRUE(imap.ExpungeAndClose());
    ASSERT_TRUE(imap.SelectMailbox(inbox));
    ASSERT_TRUE(imap.DeleteMailbox(renamedName)) << logOf(imap);
    EXPECT_EQ(reader("list").find(mutf7(renamed)), std::string::npos);
    EXPECT_TRUE(imap.Disconnect());
    EXPECT_FALSE(imap.get_IsConnected());
    EXPECT_FALSE(imap.get_IsLoggedIn());
}

TEST_F(ClsImapPeer, LoginsAreRefusedWhereTheyWouldBeUnsafe)
{
    // Without STARTTLS the password is not sent over the plain connection.
    imap.put_StartTls(false);
    imap.put_Port(server.imapPort);
    XString host = x("127.0.0.1"), user = x(DovecotServer::kUser),
            password = x(DovecotServer::kPassword), wrong = x("wrong");
    ASSERT_TRUE(imap.Connect(host));
    EXPECT_FALSE(imap.Login(user, password));
    EXPECT_FALSE(imap.get_IsLoggedIn());
    EXPECT_NE(logOf(imap).find("unencrypted"), std::string::npos) << logOf(imap);

    // A server whose certificate is not trusted is not talked to.
    ClsImap untrusted;
    untrusted.put_Ssl(true);
    untrusted.put_Port(server.imapsPort);
    EXPECT_FALSE(untrusted.Connect(host));

    // A wrong password over IMAPS fails and leaves nobody logged in.
    imap.put_Ssl(true);
    imap.put_Port(server.imapsPort);
    ASSERT_TRUE(imap.Connect(host)) << logOf(imap);
    EXPECT_FALSE(imap.Login(user, wrong));
    EXPECT_FALSE(imap.get_IsLoggedIn());
    XString cram = x("cram-md5");
    imap.put_AuthMethodX(cram);
    EXPECT_TRUE(imap.Login(user, password)) << logOf(imap);
}
