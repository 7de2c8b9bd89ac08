// Mail transfer to a real server (aiosmtpd on loopback, started here): what it stores equals what
// we rendered byte for byte, dot-stuffed lines included, and distribution lists go out in the
// batches they should.
#include <varnock/email/DistributionList.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/SmtpConnImpl.h>

#include "support/DirTree.h"
#include "support/MailServers.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace varnock;
using varnock_test::RecordingLog;
using varnock_test::SmtpServer;

namespace {

// Sends mail over a live SMTP session and compares the files the server wrote with the text that
// went in. The fixture starts a server and logs in over STARTTLS before a test body runs;
// storedMessages then reads the mail directory and splits a file into envelope recipients and
// message text. The directory keeps growing during a test, so later checks count from the messages
// already there. The last test also compares the sent-mail log with a single dotStuff pass over
// the whole text.
struct Stored {
    std::vector<std::string> envelopeTo;
    std::string content;
};

// The messages the server stored, in order: the envelope lines it put first, then the text.
std::vector<Stored> storedMessages(const SmtpServer& server)
{
    // The tests index the result and take its last element as the newest message, so the file
    // names must sort in the order the server stored them.
    std::vector<std::string> names = varnock_test::namesIn(server.mailDir());
    std::sort(names.begin(), names.end());
    std::vector<Stored> out;
    for (const std::string& name : names) {
        if (name.find(".eml") == std::string::npos || name.find(".tmp") != std::string::npos)
            continue;
        std::string text = varnock_test::readFileBytes(server.mailDir() + "/" + name);
        Stored s;
        size_t pos = 0;
        while (text.compare(pos, 14, "X-Envelope-To:") == 0 ||
               text.compare(pos, 16, "X-Envelope-From:") == 0) {
            size_t end = text.find("\r\n", pos);
            // The value starts after the 14 characters of the name and one space. In
            // "X-Envelope-To: a@b" the CR is at 18, so 18 - 0 - 15 leaves the three characters
            // a@b. Sender lines are stepped over without being kept.
            if (text.compare(pos, 14, "X-Envelope-To:") == 0)
                s.envelopeTo.push_back(text.substr(pos + 15, end - pos - 15));
            pos = end + 2;
        }
        s.content = text.substr(pos);
        out.push_back(std::move(s));
    }
    return out;
}

// Looks for the name after a CR LF, so a field on the very first line is not found and gives an
// empty string, as a missing one does. The match is case-sensitive and the value ends at the first
// line end, without folded lines. The 4 added to the name covers CR LF, colon and space.
std::string headerValue(const std::string& message, const std::string& name)
{
    size_t p = message.find("\r\n" + name + ": ");
    if (p == std::string::npos) return "";
    p += name.size() + 4;
    return message.substr(p, message.find("\r\n", p) - p);
}

// GoogleTest builds this fixture anew for each test, and the absolute message counts in the tests
// rely on a mail directory that starts empty.
class SmtpTransferPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(m_server.start(&why)) << why;
        m_smtp.setStartTls(true);
        m_smtp.setTrustedCaFile(m_server.caFile().c_str());
        ASSERT_TRUE(m_smtp.SMTP_Connect("localhost", m_server.port, SmtpServer::kUser,
                                        SmtpServer::kPassword, nullptr, nullptr, 5, 20000, m_log))
            << m_log.all();
    }

    SmtpServer m_server;
    SmtpConnImpl m_smtp;
    RecordingLog m_log;
};

} // namespace

TEST_F(SmtpTransferPeerTest, TheServerStoresExactlyWhatWasRendered)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("Sender <sender@example.test>");
    e->setHeaderField("Subject", "byte for byte");
    e->addTo("", "one@example.test");
    e->addCc("", "two@example.test");
    e->addBcc("", "hidden@example.test");
    // The prefix given to renderMime below marks fields that must not go out. This one names an
    // address too, yet it must add neither a header nor a fourth recipient.
    e->setHeaderField("VNX-Bcc", "private@example.test");
    StringBuffer body;
    // A line holding just a dot would end the DATA phase early if it were not stuffed, and a line
    // starting with two dots would lose one when the server unstuffs it.
    body.setString(".first line starts with a dot\r\n.\r\nGrüße, 8-bit text\r\n..two dots\r\n");
    e->setBodyText(body);
    const std::string big = varnock_test::compressibleText(5 * 1024 * 1024, 7);
    DataBuffer data;
    data.append(big.data(), static_cast<u32>(big.size()));
    StringBuffer contentType;
    ASSERT_TRUE(e->addDataAttachment("big.txt", "text/plain", data, contentType));

    StringBuffer rendered;
    e->renderMime(e.get(), rendered, "VNX-", nullptr, 0, false);
    int accepted = 0, tried = 0;
    bool fatal = false;
    ASSERT_TRUE(m_smtp.sendMessage(e.get(), nullptr, nullptr, m_log, nullptr, accepted, tried,
                                   fatal, nullptr))
        << m_log.all();
    EXPECT_EQ(accepted, 3);
    std::vector<Stored> stored = storedMessages(m_server);
    ASSERT_EQ(stored.size(), 1u) << m_server.log();
    EXPECT_EQ(stored[0].envelopeTo,
              (std::vector<std::string>{"one@example.test", "two@example.test",
                                        "hidden@example.test"}));
    EXPECT_TRUE(stored[0].content == std::string(rendered.getString(), rendered.getSize()))
        << "stored " << stored[0].content.size() << " bytes, rendered " << rendered.getSize();
    EXPECT_EQ(stored[0].content.find("hidden@"), std::string::npos);
    EXPECT_EQ(stored[0].content.find("VNX-"), std::string::npos);
}

TEST_F(SmtpTransferPeerTest, DistributionListsGoOutInBatchesOrOneByOne)
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("sender@example.test");
    e->setHeaderField("Subject", "to a list");
    DistributionList list;
    for (int i = 0; i < 250; ++i)
        list.addAddress(("member" + std::to_string(i) + "@example.test").c_str());
    int accepted = 0, tried = 0;
    bool fatal = false;
    ASSERT_TRUE(m_smtp.sendToDistributionList(list, e.get(), nullptr, nullptr, m_log, nullptr,
                                              accepted, tried, fatal, nullptr, false))
        << m_log.all();
    EXPECT_EQ(accepted, 250);
    EXPECT_EQ(tried, 250);
    std::vector<Stored> stored = storedMessages(m_server);
    ASSERT_EQ(stored.size(), 3u);
    std::set<std::string> ids;
    size_t sizes[3];
    for (size_t i = 0; i < 3; ++i) {
        sizes[i] = stored[i].envelopeTo.size();
        ids.insert(headerValue(stored[i].content, "Message-ID"));
        EXPECT_EQ(stored[i].content.find("member"), std::string::npos) << "Bcc in a header";
    }
    EXPECT_EQ(sizes[0], 100u);
    EXPECT_EQ(sizes[1], 100u);
    EXPECT_EQ(sizes[2], 50u);
    EXPECT_EQ(ids.size(), 3u);

    DistributionList three;
    for (const char* a : {"x@example.test", "y@example.test", "z@example.test"})
        three.addAddress(a);
    // With the last argument true the list goes out as one message per address, with that address
    // in its To field. The three batches stay in the directory, so these are at index 3 to 5.
    ASSERT_TRUE(m_smtp.sendToDistributionList(three, e.get(), nullptr, nullptr, m_log, nullptr,
                                              accepted, tried, fatal, nullptr, true))
        << m_log.all();
    stored = storedMessages(m_server);
    ASSERT_EQ(stored.size(), 6u);
    const char* expected[] = {"x@example.test", "y@example.test", "z@example.test"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[3 + i].envelopeTo, std::vector<std::string>{expected[i]});
        EXPECT_NE(headerValue(stored[3 + i].content, "To").find(expected[i]), std::string::npos);
    }
}

namespace {

// Every line end of the text as CR LF, as the server hands the message on.
std::string withCrLf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a pair, which would otherwise count as a second line end:
            // "a\r\nb\rc" becomes "a\r\nb\r\nc".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Lines of varied length (under the 998 a server takes), some starting with a dot, ended by
// CR LF, a bare LF or a bare CR.
std::string variedLines(size_t size, unsigned seed)
{
    std::string s;
    unsigned x = seed;
    // A linear congruential generator whose unsigned overflow wraps by definition. The low bits of
    // such a generator repeat quickly, hence the shift; the result is in 0 to n - 1.
    auto next = [&x](unsigned n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    while (s.size() < size) {
        if (next(7) == 0) s += '.';
        s += std::string(next(900), static_cast<char>('a' + next(26)));
        const unsigned end = next(10);
        s += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
    }
    // The text must end in a line end: the client adds one before the end mark when it is missing,
    // and the comparison with withCrLf would then differ.
    return s + "\r\n";
}

} // namespace

// Big text is stuffed in pieces as it goes out: a dot line or a CR LF pair on the border of two
// pieces, and every line end kind, arrive as one pass over the whole text would have sent them,
// and the sent-mail log holds that same stuffed text.
TEST_F(SmtpTransferPeerTest, TextStuffedInPiecesArrivesAndIsLoggedAsOnePassWouldHaveIt)
{
    const std::string header =
        "From: sender@example.test\r\nTo: one@example.test\r\nSubject: pieces\r\n\r\n";
    // Lines of 998 bytes and CR LF: stuffed, as sent, the same length, so the piece border
    // (64 KiB into the stuffed text) falls where the prefix puts it.
    auto aligned = [&](size_t border) {
        std::string s = header;
        // The header is 68 bytes. For a border of 65536 the loop adds 65 lines and reaches 65068,
        // and the last line gets 466 letters and CR LF, which ends exactly on 65536. The loop must
        // leave at least 2 bytes to fill, or the unsigned count of letters wraps.
        while (s.size() + 1000 <= border)
            s += std::string(998, 'x') + "\r\n";
        s += std::string(border - s.size() - 2, 'y') + "\r\n";
        return s;
    };
    const size_t kBorder = 65536;
    // In the first case the prefix fills the first piece exactly, so the dot to be doubled opens
    // the second. In the second the prefix has 65537 bytes, with CR at 65535 and LF at 65536. In
    // the third the cut at 65534 leaves a CR that the appended LF completes; the dot line then
    // starts at 65535, and its doubled dot has one byte on each side of the border.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"a dot line starts the second piece", aligned(kBorder) + ".dot\r\n" +
                                                   variedLines(300000, 3)},
        {"CR LF across the border", aligned(kBorder + 1) + variedLines(300000, 4)},
        {"a bare LF at the border", aligned(kBorder - 1).substr(0, kBorder - 2) + "\n.\n" +
                                        variedLines(300000, 5)},
    };
    varnock_test::TempDir dir;
    const std::string sentLog = dir.file("sent.log");
    size_t stored = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to, so the record of the previous case must go before the whole file
        // can be compared.
        std::remove(sentLog.c_str());
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setFrom("sender@example.test");
        e->addTo("", "one@example.test");
        StringBuffer mime;
        mime.appendN(c.text.data(), static_cast<int>(c.text.size()));
        int accepted = 0, tried = 0;
        bool fatal = false;
        ASSERT_TRUE(m_smtp.sendMessage(e.get(), &mime, sentLog.c_str(), m_log, nullptr, accepted,
                                       tried, fatal, nullptr))
            << m_log.all();
        std::vector<Stored> all = storedMessages(m_server);
        ASSERT_EQ(all.size(), ++stored);
        // The server takes the stuffing off again, so what remains of the client's work is the
        // change of line ends.
        EXPECT_TRUE(all.back().content == withCrLf(c.text))
            << "stored " << all.back().content.size() << " bytes, sent "
            << withCrLf(c.text).size();
        StringBuffer onePass;
        ASSERT_TRUE(SmtpConnImpl::dotStuff(c.text.data(), static_cast<u32>(c.text.size()),
                                           onePass));
        const std::string record = varnock_test::readFileBytes(sentLog);
        EXPECT_TRUE(record == "--BEGIN SENT VARNOCK EMAIL--\n" +
                                  std::string(onePass.getString(), onePass.getSize()) +
                                  "\n--END SENT VARNOCK EMAIL--\n")
            << record.size() << " bytes in the log";
        EXPECT_TRUE(m_log.has("email_size=" + std::to_string(onePass.getSize())));
    }
}
