// The bounce classifier on notices a real mail server writes: exim, started on a free loopback
// port in a temporary directory with its own configuration (support/servers/start_exim.sh),
// takes three messages over SMTP (Python's smtplib sends them) and answers with a bounce for an
// unknown user, a bounce for a full mailbox and a delay warning for a mailbox it cannot deliver
// to yet. Each notice lands in the sender's Maildir, from where the test
// classifies it through the Bounce object, as an application would.
//
// And notices written by Python's email package, an independent MIME writer: encoded-word
// Subjects, bodies in ISO-8859-1, Windows-1252 and UTF-8 under quoted-printable and Base64, a
// report and a returned message, so that the rows with letters beyond ASCII are met in text the
// loader has decoded.
#include <varnock/email/BounceCheck.h>
#include <varnock/email/ClsBounce.h>
#include <varnock/foundation/XString.h>

#include "support/ServerProcess.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

const char kSystemPython[] = "/usr/bin/python3";

// The exim program: the system's, or the one scripts/setup.sh unpacks beside another MTA.
std::string eximBinary()
{
    const std::string onPath = findPeer("exim4");
    if (!onPath.empty()) return onPath;
    for (const char* p : {"/usr/sbin/exim4", "/opt/varnock-test-peers/exim4/usr/sbin/exim4"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

class EximBounces : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string exim = eximBinary();
        ASSERT_FALSE(exim.empty())
            << "exim4 is not there (scripts/setup.sh unpacks exim4-daemon-light)";
        ASSERT_EQ(access(kSystemPython, X_OK), 0) << "Debian's python3 is not installed";
        // exim runs as "nobody" under root and must reach its spool beneath the directory.
        chmod(m_dir.path().c_str(), 0755);
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) {
            const int port = freeLoopbackPort();
            const std::string serverDir = m_dir.file("exim-" + std::to_string(attempt));
            ASSERT_TRUE(m_exim.start({"bash", serverScriptsDir() + "/start_exim.sh", serverDir,
                                      std::to_string(port), exim},
                                     m_dir.path(), m_dir.file("exim-start.log")))
                << "cannot start exim";
            if (m_exim.waitForPort("127.0.0.1", port, 10000)) {
                m_port = port;
                m_serverDir = serverDir;
            } else {
                m_exim.stop();
            }
        }
        ASSERT_NE(m_port, 0) << "exim did not answer:\n" << m_exim.output();
    }

    // Sends one message from sender@bounce.test to each local part.
    void send(const std::vector<std::string>& localParts)
    {
        std::string script = "import smtplib, sys\n"
                             "s = smtplib.SMTP('127.0.0.1', int(sys.argv[1]), timeout=30)\n"
                             "for rcpt in sys.argv[2:]:\n"
                             "    s.sendmail('sender@bounce.test', [rcpt + '@bounce.test'],\n"
                             "        'From: sender@bounce.test\\r\\nTo: ' + rcpt +\n"
                             "        '@bounce.test\\r\\nSubject: Weekly report for ' + rcpt +\n"
                             "        '\\r\\n\\r\\nThe numbers are attached, as promised.\\r\\n')\n"
                             "s.quit()\n";
        writeFileBytes(m_dir.file("send.py"), script);
        std::string command =
            std::string(kSystemPython) + " " + m_dir.file("send.py") + " " + std::to_string(m_port);
        for (const std::string& p : localParts)
            command += " " + p;
        std::string out;
        ASSERT_EQ(runCommand(command + " 2>&1", &out), 0) << out;
    }

    // The notices in the sender's Maildir once there are count of them (exim delivers them
    // within seconds; the limit only keeps a broken set-up from hanging the test).
    std::vector<std::string> waitForNotices(size_t count)
    {
        const std::string inbox = m_serverDir + "/mail/sender/new";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::string> files = filesIn(inbox);
        while (files.size() < count && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            files = filesIn(inbox);
        }
        std::vector<std::string> texts;
        for (const std::string& f : files)
            texts.push_back(readFileBytes(f));
        return texts;
    }

    std::string eximLog() const
    {
        return m_exim.output() + readFileBytes(m_serverDir + "/log/mainlog");
    }

    TempDir m_dir;
    ServerProcess m_exim;
    std::string m_serverDir;
    int m_port = 0;
};

struct Classified {
    int kind = -1;
    std::string address;
    std::string data;
};

Classified classifyMime(const std::string& mime)
{
    ClsBounce bounce;
    XString text;
    text.setFromUtf8(mime.c_str());
    Classified c;
    EXPECT_TRUE(bounce.CheckMime(text));
    c.kind = bounce.get_BounceType();
    XString addr;
    XString data;
    bounce.get_BounceAddr(addr);
    bounce.get_BounceData(data);
    c.address = addr.getUtf8();
    c.data = data.getUtf8();
    return c;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(EximBounces, ClassifiesTheNoticesOfARealMailServer)
{
    send({"nosuchuser", "full", "slow"});
    const std::vector<std::string> notices = waitForNotices(3);
    ASSERT_EQ(notices.size(), 3u) << eximLog();

    struct Expected {
        const char* recipient;
        const char* action;
        int kind;
        bool seen;
    };
    Expected expected[] = {
        {"nosuchuser@bounce.test", "failed", BounceCheck::kHardBounce, false},
        {"full@bounce.test", "failed", BounceCheck::kMailboxFull, false},
        {"slow@bounce.test", "delayed", BounceCheck::kDelayed, false},
    };
    for (const std::string& mime : notices) {
        const Classified c = classifyMime(mime);
        bool known = false;
        for (Expected& e : expected) {
            if (!contains(mime, std::string("Final-Recipient: rfc822;") + e.recipient) ||
                !contains(mime, std::string("Action: ") + e.action))
                continue;
            known = true;
            e.seen = true;
            EXPECT_EQ(c.kind, e.kind) << e.recipient << " " << e.action << "\n" << mime;
            EXPECT_EQ(c.address, e.recipient) << mime;
            // The examined text is the notice's own text and the status report after it, not
            // the returned message.
            EXPECT_TRUE(contains(c.data, "This message was created automatically")) << c.data;
            EXPECT_TRUE(contains(c.data, std::string("Final-Recipient: rfc822;") + e.recipient))
                << c.data;
            EXPECT_FALSE(contains(c.data, "The numbers are attached")) << c.data;
        }
        EXPECT_TRUE(known) << "a notice the test did not expect:\n" << mime;
    }
    for (const Expected& e : expected)
        EXPECT_TRUE(e.seen) << e.recipient << " " << e.action;

    // An ordinary message that exim delivers to a known user is no notice.
    send({"sender"});
    const std::vector<std::string> all = waitForNotices(4);
    bool ordinarySeen = false;
    for (const std::string& mime : all) {
        if (!contains(mime, "Subject: Weekly report for sender")) continue;
        ordinarySeen = true;
        const Classified c = classifyMime(mime);
        EXPECT_EQ(c.kind, BounceCheck::kNotBounce);
        EXPECT_EQ(c.address, "");
        EXPECT_EQ(c.data, "");
    }
    EXPECT_TRUE(ordinarySeen) << eximLog();
}

TEST(PythonNotices, RowsBeyondAsciiMatchTextAnIndependentWriterEncoded)
{
    ASSERT_EQ(access(kSystemPython, X_OK), 0) << "Debian's python3 is not installed";
    TempDir dir;
    const std::string script = R"PY(
import sys, os
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.base import MIMEBase
from email.mime.message import MIMEMessage
from email.message import Message
from email.header import Header

def simple(sender, subject, body, charset):
    m = MIMEText(body, 'plain', charset)
    m['From'] = sender
    m['To'] = 'sender@example.org'
    m['Subject'] = Header(subject, 'utf-8')
    return m

out = {}
report = MIMEMultipart('report', report_type='delivery-status')
report['From'] = 'MAILER-DAEMON@mx.example.fr'
report['Subject'] = Header("Notification d'\u00e9tat de la distribution (\u00e9chec)", 'utf-8')
report.attach(MIMEText('Impossible de transmettre votre message \u00e0 : luc@example.fr\n',
                       'plain', 'iso-8859-1'))
status = MIMEBase('message', 'delivery-status')
mta = Message(); mta['Reporting-MTA'] = 'dns; mx.example.fr'
rcpt = Message(); rcpt['Action'] = 'failed'; rcpt['Status'] = '5.1.1'
status.set_payload([mta, rcpt])
report.attach(status)
out['report'] = report

out['virus'] = simple('antivirus@example.es', 'Atenci\u00f3n: Virus detectado en e-mail',
                      'Final-Recipient: rfc822; rita@example.es\nUn virus fue encontrado en un mensaje\n',
                      'utf-8')
out['svar'] = simple('POSTMASTER@example.no', 'Automatisk svar ved frav\u00e6r',
                     'Jeg er p\u00e5 ferie.\n', 'utf-8')
out['resposta'] = simple('ana@example.pt', 'Out of Office',
                         'Resposta Autom\u00e1tica: estou fora.\n', 'windows-1252')

mixed = MIMEMultipart('mixed')
mixed['From'] = 'postmaster@example.com'
mixed['Subject'] = 'Undeliverable: Weekly report'
mixed.attach(MIMEText('Delivery to the following recipients failed.\n\n       zoe@example.com\n'))
original = MIMEText('Weekly numbers, as promised.\n')
original['From'] = 'sender@example.org'
original['To'] = 'zoe@example.com'
original['Subject'] = 'Weekly report'
mixed.attach(MIMEMessage(original))
out['mixed'] = mixed

for name, m in out.items():
    with open(os.path.join(sys.argv[1], name + '.eml'), 'w', newline='') as f:
        f.write(m.as_string().replace('\n', '\r\n'))
)PY";
    writeFileBytes(dir.file("notices.py"), script);
    std::string out;
    ASSERT_EQ(runCommand(std::string(kSystemPython) + " " + dir.file("notices.py") + " " +
                             dir.path() + " 2>&1",
                         &out),
              0)
        << out;

    struct Case {
        const char* file;
        int kind;
        const char* address;
        const char* inData;
    };
    const Case cases[] = {
        {"report.eml", BounceCheck::kHardBounce, "luc@example.fr",
         "transmettre votre message \xC3\xA0 : luc@example.fr"},
        {"virus.eml", BounceCheck::kVirus, "rita@example.es", "Un virus fue encontrado"},
        {"svar.eml", BounceCheck::kAutoReply, "POSTMASTER@example.no", "p\xC3\xA5 ferie"},
        {"resposta.eml", BounceCheck::kAutoReply, "ana@example.pt", "Resposta Autom\xC3\xA1tica"},
        {"mixed.eml", BounceCheck::kHardBounce, "zoe@example.com", "Weekly numbers, as promised."},
    };
    for (const Case& c : cases) {
        const std::string mime = readFileBytes(dir.file(c.file));
        ASSERT_FALSE(mime.empty()) << c.file;
        const Classified r = classifyMime(mime);
        EXPECT_EQ(r.kind, c.kind) << c.file << "\n" << mime;
        EXPECT_EQ(r.address, c.address) << c.file;
        EXPECT_TRUE(contains(r.data, c.inData)) << c.file << "\n" << r.data;
    }
}
