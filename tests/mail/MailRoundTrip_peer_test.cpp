// An e-mail's whole round trip: built as an Email object, sent by the mail manager over STARTTLS
// with a login through Postfix (a test instance of its own), delivered by LMTP into a dovecot
// mailbox, and read back by the mail manager's POP3 members, by the Imap object and by Python's
// imaplib. After the trace fields the servers put in front and the fields our clients stamp, the
// text each reader gets is byte for byte what the mail manager renders, and the e-mails loaded
// from it (ours, and Python's email package on imaplib's copy) give back the subject, the
// sender, the body and the attachment's bytes.
#include <varnock/email/ClsEmail.h>
#include <varnock/email/ClsEmailBundle.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mail/ClsImap.h>
#include <varnock/mail/ClsMailMan.h>
#include <varnock/mail/ClsMessageSet.h>
#include <varnock/text/ClsStringArray.h>

#include "MailManTestUtil.h"
#include "support/DirTree.h"
#include "support/MailServers.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using mailman_test::logOf;
using mailman_test::str;
using mailman_test::unstuffed;
using mailman_test::xs;
using varnock_test::DovecotServer;
using varnock_test::PostfixServer;
using varnock_test::requirePeer;

namespace {

constexpr int kDeliveryWaitMs = 30000;

const std::string kSubject = "R\xc3\xbc"
                             "ckweg \xe2\x80\x94 \xc3\x9c"
                             "berpr\xc3\xbc"
                             "fung \xe2\x9c\x93";
const std::string kFromName = "J\xc3\xbcrgen Gr\xc3\xb6\xc3\x9f";
const std::string kFromAddress = "sender@postfix.test";
const std::string kTo = "tester@lmtp.test";
// 8-bit UTF-8, a line that is a single dot (it would end the SMTP data and POP3 replies unless
// stuffed), lines with leading dots, and a line an mbox writer would escape.
const std::string kBody =
    "Gr\xc3\xbc\xc3\x9f"
    "e aus dem Rundreisetest, \xc2\xbd \xe2\x82\xac und \xe6\x97\xa5\xe6\x9c\xac.\r\n"
    ".\r\n"
    // Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves undefined.
    "\xc4\x81 \xc5\x81\xc5\x8d\xc5\x8f \xc5\x90\xc5\x9d\r\n"
    "From here on the line starts like an mbox separator.\r\n"
    "..two dots\r\n"
    ".one dot\r\n"
    "The last line.\r\n";
const std::string kAttachmentName = "payload.bin";
constexpr size_t kAttachmentSize = 5 * 1024 * 1024;

// Parses a message file with Python's email package and writes what it decoded: the subject,
// the sender's display name and address, the attachment's name and type (one line each), and
// the plain body's bytes and the attachment's bytes (body.bin and attachment.bin beside it).
const char kParser[] = R"PY(
import email, os, sys
from email import policy
path = sys.argv[1]
msg = email.message_from_bytes(open(path, "rb").read(), policy=policy.default)
if msg.defects:
    sys.exit("defects: %r" % (msg.defects,))
sender = msg["from"].addresses[0]
attachments = list(msg.iter_attachments())
if len(attachments) != 1:
    sys.exit("%d attachments" % len(attachments))
out = os.path.dirname(path)
open(os.path.join(out, "body.bin"), "wb").write(msg.get_body(("plain",)).get_payload(decode=True))
open(os.path.join(out, "attachment.bin"), "wb").write(attachments[0].get_payload(decode=True))
sys.stdout.buffer.write(("%s\n%s\n%s\n%s\n%s\n" % (str(msg["subject"]), sender.display_name,
    sender.addr_spec, attachments[0].get_filename(), attachments[0].get_content_type())).encode())
)PY";

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The text with the top-level header fields that `drop` picks removed (each with its folded
// continuation lines); the rest of the header and the body as they are.
template <class Pred> std::string withoutFields(const std::string& text, Pred drop)
{
    const size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos) return text;
    std::string out;
    size_t pos = 0;
    bool dropping = false;
    while (pos < headerEnd + 2) {
        const size_t end = text.find("\r\n", pos) + 2;
        const std::string line = text.substr(pos, end - pos);
        if (line[0] != ' ' && line[0] != '\t') {
            const size_t colon = line.find(':');
            dropping = drop(lower(line.substr(0, colon == std::string::npos ? 0 : colon)));
        }
        if (!dropping) out += line;
        pos = end;
    }
    return out + text.substr(headerEnd + 2);
}

// What was sent: the rendering without the private "VNX-" fields the transfer leaves out and the
// return-path field Postfix replaces with its own.
std::string asSent(const std::string& rendered)
{
    return withoutFields(rendered, [](const std::string& name) {
        return name == "return-path" || name.compare(0, 4, "vnx-") == 0;
    });
}

// What arrived: without the delivery's trace fields and the fields our readers stamp.
std::string asArrived(const std::string& fetched)
{
    return withoutFields(fetched, [](const std::string& name) {
        return name == "received" || name == "return-path" || name == "delivered-to" ||
               name == "x-original-to" || name == "x-uidl" || name.compare(0, 9, "vnx-imap-") == 0;
    });
}

// EXPECT_EQ on megabytes prints too much: the sizes and the neighbourhood of the first difference.
::testing::AssertionResult sameText(const std::string& got, const std::string& sent)
{
    if (got == sent) return ::testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(
        std::mismatch(got.begin(), got.end(), sent.begin(), sent.end()).first - got.begin());
    const size_t from = at < 300 ? 0 : at - 300;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << sent.size()
                                         << ", first difference at " << at << ":\n---- got:\n"
                                         << got.substr(from, 600) << "\n---- sent:\n"
                                         << sent.substr(from, 600);
}

std::string utf8(void (ClsEmail::*getter)(XString&), ClsEmail& e)
{
    XString out;
    (e.*getter)(out);
    return out.getUtf8();
}

// Number of message files in the Maildir's new/ and cur/.
size_t maildirCount(const std::string& maildir)
{
    size_t n = 0;
    for (const char* sub : {"/new", "/cur"}) {
        DIR* d = opendir((maildir + sub).c_str());
        if (!d) continue;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

class MailRoundTripPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("dovecot"));
        ASSERT_TRUE(requirePeer("postfix"));
        ASSERT_TRUE(requirePeer("python3"));
        std::string why;
        ASSERT_TRUE(dovecot.start(&why, true)) << why;
        ASSERT_TRUE(postfix.start(&why, dovecot.lmtpPort)) << why;
        attachment = varnock_test::randomBytes(kAttachmentSize, 2026);
        ASSERT_NO_FATAL_FAILURE(build(email));
        // A send makes a new Message-ID unless told otherwise; without one, what goes out is the
        // rendering itself.
        mailman.put_AutoGenMessageId(false);
        ASSERT_TRUE(mailman.RenderToMime(&email, renderedText)) << logOf(mailman);
        rendered = str(renderedText);
        // The rendering is what the case is about: an 8-bit body with the lone dot unstuffed.
        ASSERT_NE(rendered.find(kBody), std::string::npos) << rendered.substr(0, 1500);
        ASSERT_NE(rendered.find("Content-Transfer-Encoding: 8bit"), std::string::npos);
        ASSERT_GT(rendered.size(), kAttachmentSize);

        aimSmtp(mailman);
        ASSERT_TRUE(mailman.SendEmail(&email)) << logOf(mailman) << postfix.log();
        EXPECT_EQ(mailman.get_LastSmtpStatus(), 250);
        // The send used the mail manager's session as configured: TLS upgraded, logged in.
        const std::string log = logOf(mailman);
        EXPECT_NE(log.find("ConvertToTls"), std::string::npos) << log;
        EXPECT_NE(log.find("login_method: PLAIN"), std::string::npos) << log;
        ASSERT_TRUE(waitForDelivery()) << postfix.log() << dovecot.log();
    }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << postfix.log() << dovecot.log();
    }

    void build(ClsEmail& e)
    {
        XString subject = xs(kSubject), name = xs(kFromName), address = xs(kFromAddress),
                charset = xs("utf-8"), body = xs(kBody);
        e.put_SubjectX(subject);
        e.put_FromNameX(name);
        e.put_FromAddressX(address);
        ASSERT_TRUE(e.AddTo("Tester", kTo.c_str()));
        e.put_CharsetX(charset);
        e.put_BodyX(body);
        // The body goes as it is: 8-bit, not base64 or quoted-printable.
        e.AddHeaderField("Content-Transfer-Encoding", "8bit");
        DataBuffer bytes;
        bytes.append(attachment.data(), static_cast<u32>(attachment.size()));
        ASSERT_TRUE(e.AddDataAttachment(kAttachmentName.c_str(), bytes));
    }

    void aimSmtp(ClsMailMan& m)
    {
        XString host = xs("localhost"), user = xs(PostfixServer::kUser),
                password = xs(PostfixServer::kPassword), ca = xs(postfix.caFile()),
                method = xs("PLAIN");
        m.put_SmtpHostX(host);
        m.put_SmtpPort(postfix.port);
        m.put_SmtpSsl(false);
        m.put_StartTLS(true);
        m.put_SmtpUsernameX(user);
        m.put_SmtpPasswordX(password);
        m.put_SmtpAuthMethodX(method);
        m.put_TrustedCaFileX(ca);
        m.put_ConnectTimeout(10);
        m.put_ReadTimeout(30);
    }

    // POP3 with STLS on the plain port, the test CA trusted.
    void aimPop(ClsMailMan& m)
    {
        XString host = xs("127.0.0.1"), user = xs(DovecotServer::kUser),
                password = xs(DovecotServer::kPassword), ca = xs(dovecot.caFile());
        m.put_MailHostX(host);
        m.put_PopUsernameX(user);
        m.put_PopPasswordX(password);
        m.put_TrustedCaFileX(ca);
        m.put_PopSsl(false);
        m.put_Pop3StartTls(true);
        m.put_MailPort(dovecot.pop3Port);
        m.put_ConnectTimeout(10);
        m.put_ReadTimeout(30);
    }

    // The tester's mailbox already holds one message; ours is the second.
    bool waitForDelivery()
    {
        for (int i = 0; i < kDeliveryWaitMs / 100; ++i) {
            if (maildirCount(dovecot.maildir(DovecotServer::kUser)) >= 2) return true;
            usleep(100000);
        }
        return false;
    }

    // The subject, sender, body and attachment of an e-mail loaded from what a reader got.
    void expectSameContent(ClsEmail& got)
    {
        EXPECT_EQ(utf8(&ClsEmail::get_SubjectX, got), kSubject);
        EXPECT_EQ(utf8(&ClsEmail::get_FromNameX, got), kFromName);
        EXPECT_EQ(utf8(&ClsEmail::get_FromAddressX, got), kFromAddress);
        StringBuffer body;
        EXPECT_TRUE(got.GetPlainTextBodyUtf8(body));
        EXPECT_EQ(str(body), kBody);
        ASSERT_EQ(got.get_NumAttachments(), 1);
        XString name;
        EXPECT_TRUE(got.GetAttachmentFilenameX(0, name));
        EXPECT_EQ(name.getUtf8(), kAttachmentName);
        DataBuffer data;
        ASSERT_TRUE(got.GetAttachmentData(0, data));
        ASSERT_EQ(data.getSize(), attachment.size());
        EXPECT_EQ(std::memcmp(data.getData2(), attachment.data(), attachment.size()), 0);
    }

    // The UIDL of our message (the one whose subject field is ours, by its raw text).
    std::string ourUidl(ClsMailMan& m, std::string* raw)
    {
        std::unique_ptr<ClsStringArray> uidls(m.GetUidls());
        EXPECT_TRUE(uidls) << logOf(m);
        if (!uidls) return "";
        EXPECT_EQ(uidls->get_Count(), 2);
        for (int i = 0; i < uidls->get_Count(); ++i) {
            DataBuffer mime;
            EXPECT_TRUE(m.FetchMime(uidls->getStringPtr(i), mime)) << logOf(m);
            std::string text = unstuffed(mime);
            if (text.size() > kAttachmentSize) {
                *raw = std::move(text);
                return uidls->getStringPtr(i);
            }
        }
        return "";
    }

    DovecotServer dovecot;
    PostfixServer postfix;
    std::vector<u8> attachment;
    ClsEmail email;
    ClsMailMan mailman;
    StringBuffer renderedText;
    std::string rendered;
};

} // namespace

TEST_F(MailRoundTripPeer, EveryReaderGetsTheSentTextByteForByte)
{
    const std::string sent = asSent(rendered);

    // Python's imaplib over IMAPS, a client of its own.
    {
        SCOPED_TRACE("imaplib");
        varnock_test::TempDir out;
        std::string output;
        ASSERT_EQ(varnock_test::runCommand(
                      "/usr/bin/python3 '" + varnock_test::serverScriptsDir() + "/fetch_imap.py' " +
                          std::to_string(dovecot.imapsPort) + " " + DovecotServer::kUser + " " +
                          DovecotServer::kPassword + " '" + dovecot.caFile() + "' '" + out.path() +
                          "' 2>&1",
                      &output),
                  0)
            << output;
        std::string fetched;
        for (const std::string& name : varnock_test::namesIn(out.path())) {
            const std::string m = varnock_test::readFileBytes(out.file(name));
            if (m.size() > kAttachmentSize) fetched = m;
        }
        ASSERT_FALSE(fetched.empty()) << output;
        EXPECT_NE(fetched.find("Received: "), std::string::npos);
        // The final delivery writes the envelope sender as the return path.
        const std::string returnPath = "Return-Path: <" + kFromAddress + ">\r\n";
        EXPECT_EQ(fetched.compare(0, returnPath.size(), returnPath), 0) << fetched.substr(0, 200);
        EXPECT_TRUE(sameText(asArrived(fetched), sent));

        // Python's email package decodes what arrived to what we put in.
        varnock_test::writeFileBytes(out.file("parse.py"), kParser);
        varnock_test::writeFileBytes(out.file("ours.eml"), fetched);
        std::string decoded;
        ASSERT_EQ(varnock_test::runCommand("/usr/bin/python3 '" + out.file("parse.py") + "' '" +
                                               out.file("ours.eml") + "' 2>&1",
                                           &decoded),
                  0)
            << decoded;
        EXPECT_EQ(decoded, kSubject + "\n" + kFromName + "\n" + kFromAddress + "\n" +
                               kAttachmentName + "\napplication/octet-stream\n");
        EXPECT_EQ(varnock_test::readFileBytes(out.file("body.bin")), kBody);
        EXPECT_TRUE(varnock_test::readFileBytes(out.file("attachment.bin")) ==
                    std::string(attachment.begin(), attachment.end()));
    }

    // Our POP3 client: the raw text, the e-mail fetched by UIDL.
    {
        SCOPED_TRACE("POP3");
        ClsMailMan pop;
        aimPop(pop);
        std::string raw;
        const std::string uidl = ourUidl(pop, &raw);
        ASSERT_FALSE(uidl.empty()) << logOf(pop);
        EXPECT_NE(logOf(pop).find("upgraded to TLS with STLS"), std::string::npos) << logOf(pop);
        EXPECT_TRUE(sameText(asArrived(raw), sent));
        std::unique_ptr<ClsEmail> fetched(pop.FetchEmail(uidl.c_str()));
        ASSERT_TRUE(fetched) << logOf(pop);
        StringBuffer stamped;
        EXPECT_TRUE(fetched->get_Uidl(stamped));
        EXPECT_EQ(str(stamped), uidl);
        expectSameContent(*fetched);
    }

    // Our IMAP client over STARTTLS: the message as MIME text and as an e-mail.
    {
        SCOPED_TRACE("IMAP");
        ClsImap imap;
        XString ca = xs(dovecot.caFile()), host = xs("127.0.0.1"), user = xs(DovecotServer::kUser),
                password = xs(DovecotServer::kPassword), inbox = xs("INBOX");
        imap.put_TrustedCaFileX(ca);
        imap.put_Ssl(false);
        imap.put_StartTls(true);
        imap.put_Port(dovecot.imapPort);
        ASSERT_TRUE(imap.Connect(host));
        ASSERT_TRUE(imap.Login(user, password));
        ASSERT_TRUE(imap.SelectMailbox(inbox));
        std::unique_ptr<ClsMessageSet> uids(imap.GetAllUids());
        ASSERT_TRUE(uids);
        ASSERT_EQ(uids->GetCount(), 2);
        int uid = 0;
        std::string mime;
        for (int i = 0; i < uids->GetCount(); ++i) {
            XString text;
            ASSERT_TRUE(imap.FetchSingleAsMime(uids->GetId(i), true, text));
            // The text comes as ANSI: its ANSI form holds the bytes the server sent (read as
            // UTF-8 instead, the 8-bit body would come out garbled).
            if (text.getSizeAnsi() > kAttachmentSize) {
                uid = uids->GetId(i);
                mime.assign(text.getAnsi(), text.getSizeAnsi());
            }
        }
        ASSERT_NE(uid, 0);
        EXPECT_TRUE(sameText(asArrived(mime), sent));
        std::unique_ptr<ClsEmail> fetched(imap.FetchSingle(uid, true));
        ASSERT_TRUE(fetched);
        StringBuffer stampedUid;
        EXPECT_TRUE(fetched->GetHeaderField("vnx-imap-uid", stampedUid));
        EXPECT_EQ(str(stampedUid), std::to_string(uid));
        expectSameContent(*fetched);
        if (HasFailure()) {
            StringBuffer log;
            imap.getTextLog(log);
            std::cerr << str(log);
        }
    }
}

TEST_F(MailRoundTripPeer, CopyMailLeavesItAndTransferMailTakesItWhole)
{
    ClsMailMan pop;
    aimPop(pop);
    std::unique_ptr<ClsEmailBundle> copied(pop.CopyMail());
    ASSERT_TRUE(copied) << logOf(pop);
    ASSERT_EQ(copied->get_MessageCount(), 2) << logOf(pop);
    EXPECT_EQ(pop.CheckMail(), 2) << logOf(pop);
    EXPECT_EQ(maildirCount(dovecot.maildir(DovecotServer::kUser)), 2u);

    std::unique_ptr<ClsEmailBundle> taken(pop.TransferMail());
    ASSERT_TRUE(taken) << logOf(pop);
    ASSERT_EQ(taken->get_MessageCount(), 2) << logOf(pop);
    EXPECT_EQ(pop.CheckMail(), 0) << logOf(pop);
    EXPECT_EQ(maildirCount(dovecot.maildir(DovecotServer::kUser)), 0u);

    for (ClsEmailBundle* bundle : {copied.get(), taken.get()}) {
        SCOPED_TRACE(bundle == copied.get() ? "CopyMail" : "TransferMail");
        ClsEmail* ours = nullptr;
        for (int i = 0; i < bundle->get_MessageCount(); ++i)
            if (bundle->getEmailAt(i)->get_NumAttachments() == 1) ours = bundle->getEmailAt(i);
        ASSERT_NE(ours, nullptr);
        StringBuffer uidl;
        EXPECT_TRUE(ours->get_Uidl(uidl));
        expectSameContent(*ours);
    }
}
