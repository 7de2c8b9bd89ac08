// The parsers over responses captured from dovecot, for messages that Python's email package
// builds (which also states independently which attachments each has and how many encoded bytes
// each body holds), and for mailboxes whose names doveadm encodes in modified UTF-7. doveadm also
// checks our modified UTF-7 codec both ways.
#include "ImapTestResponses.h"
#include "support/MailServers.h"
#include "support/TestEnv.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ExtIntArray.h>
#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/ClsMailbox.h>
#include <varnock/mail/ClsMailboxes.h>
#include <varnock/mail/ImapMsgSummary.h>
#include <varnock/mail/ImapResultSet.h>
#include <varnock/text/Utf7.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

const char kPython[] = "/usr/bin/python3";

// "make DIR": writes DIR/msg-N.eml (CRLF) and DIR/expected-N.txt (one "name<TAB>size" a line for
// each attachment). "talk PORT DIR MAILBOX...": creates the mailboxes (names already in modified
// UTF-7), stores keywords, and writes each command's raw response to DIR/<name>.txt.
const char kScript[] = R"PY(
import os, re, socket, sys
from email import policy
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.parser import BytesParser

def att(data, sub, name, disposition='attachment'):
    p = MIMEApplication(data, sub)
    p.add_header('Content-Disposition', disposition, filename=name)
    return p

def make(d):
    m1 = MIMEMultipart('mixed')
    m1['Subject'] = 'nested'; m1['From'] = 'a@example.com'; m1['To'] = 't@example.com'
    alt = MIMEMultipart('alternative')
    alt.attach(MIMEText('hello\n', 'plain')); alt.attach(MIMEText('<p>hello</p>\n', 'html'))
    inner = MIMEMultipart('mixed')
    inner.attach(MIMEText('inner text\n'))
    inner.attach(att(bytes(range(256)) * 3, 'zip', 'x.zip'))
    notes = MIMEText('notes\nmore notes\n')
    notes.add_header('Content-Disposition', 'attachment', filename='notes.txt')
    inner.attach(notes)
    m1.attach(alt); m1.attach(inner)
    m1.attach(att(b'%PDF-1.4 ' * 50, 'pdf', 'a "q".pdf'))
    m1.attach(att(b'\x89PNG' * 10, 'octet-stream', 'i.png', 'inline'))
    m2 = att(b'solo' * 100, 'octet-stream', 'solo.bin')
    m2['Subject'] = 'solo'; m2['From'] = 'a@example.com'
    m3 = MIMEText('no attachments\n'); m3['Subject'] = 'plain'
    for i, m in enumerate([m1, m2, m3]):
        data = m.as_bytes(policy=policy.SMTP)
        open(os.path.join(d, 'msg-%d.eml' % i), 'wb').write(data)
        parsed = BytesParser().parsebytes(data)
        rows = []
        for part in parsed.walk():
            if part.is_multipart(): continue
            if (part.get('Content-Disposition') or '').split(';')[0].strip().lower() != 'attachment':
                continue
            name = part.get_filename()
            if name:
                rows.append('%s\t%d' % (name, len(part.get_payload().encode('ascii'))))
        open(os.path.join(d, 'expected-%d.txt' % i), 'w').write(''.join(r + '\n' for r in rows))

def talk(port, d, boxes):
    s = socket.create_connection(('127.0.0.1', port), timeout=20)
    buf = b''
    def until(pattern):
        nonlocal buf
        while not re.search(pattern, buf):
            chunk = s.recv(65536)
            if not chunk: raise SystemExit('connection closed')
            buf += chunk
        data, buf = buf, b''
        return data
    until(rb'\r\n$')
    def cmd(tag, text, name=None):
        s.sendall(tag.encode() + b' ' + text + b'\r\n')
        data = until(rb'(^|\r\n)' + tag.encode() + rb' [^\r\n]*\r\n$')
        if name: open(os.path.join(d, name + '.txt'), 'wb').write(data)
        return data
    def q(name):
        return b'"' + name.replace(b'\\', b'\\\\').replace(b'"', b'\\"') + b'"'
    cmd('t1', b'LOGIN tester tester-secret')
    for i, b in enumerate(boxes):
        cmd('c%d' % i, b'CREATE ' + q(b.encode()))
    cmd('t2', b'SELECT INBOX')
    cmd('t3', b'STORE 2 +FLAGS ($Junk NonJunk \\Flagged)')
    cmd('aaab', b'UID FETCH 1:* (FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])', 'summaries')
    cmd('aaac', b'FETCH 2 (FLAGS BODY.PEEK[])', 'message')
    cmd('aaad', b'UID FETCH 1:* (FLAGS)', 'flags')
    cmd('aaae', b'UID SEARCH ALL', 'search')
    cmd('aaaf', b'LIST "" "*"', 'list')
    cmd('t9', b'LOGOUT')

if sys.argv[1] == 'make': make(sys.argv[2])
else: talk(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
)PY";

// Inside single quotes a POSIX shell takes each character literally except the single quote
// itself. Such a quote therefore closes the string, adds an escaped quote and opens the string
// again: it's becomes 'it'\''s'. Names with spaces, '&' or double quotes need this to reach the
// command as one argument.
std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Builds a result set from a response file that the script saved, so one exchange with the server
// can be read under both line splits. The tag has to be the one the script sent with that command,
// for example aaab for summaries, because the tagged line in the file carries it.
std::unique_ptr<ImapResultSet> captured(const TempDir& dir, const char* name, const char* tag,
                                        const char* command, LineSplit split)
{
    auto rs = makeResultSet(command, readFileBytes(dir.file(std::string(name) + ".txt")), split);
    rs->setTag(tag);
    return rs;
}

// The exit status of doveadm is not looked at, so a failed run shows up only as empty or wrong
// output; callers that need a name check that it is not empty.
std::string mutf7ByDoveadm(const std::string& utf8, bool decode)
{
    std::string out;
    runCommand("doveadm mailbox mutf7 " + std::string(decode ? "-7 " : "") + shellQuote(utf8),
               &out);
    // The command's line ending is not part of the name and would break the exact comparisons.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Gives UTF-16 with the low byte first and no byte order mark. It is written out here so that the
// codec test does not take its input from the library it checks. The input must be valid UTF-8:
// the lead byte alone decides how many bytes are read, and the following bytes are not verified.
std::string utf8ToUtf16(const std::string& utf8)
{
    std::string units;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = 0;
        int n = 0;
        // The lead byte gives the length and the top bits of the code point. 0xC3 is below 0xE0,
        // so it starts a two-byte sequence and contributes 0x03.
        if (c < 0x80)
            cp = c, n = 1;
        else if (c < 0xE0)
            cp = c & 0x1F, n = 2;
        else if (c < 0xF0)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        // Each following byte adds six bits: 0xC3 0xBC gives (0x03 << 6) | 0x3C, which is 0xFC.
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<size_t>(n);
        auto put = [&](unsigned u) {
            units += static_cast<char>(u & 0xFF);
            units += static_cast<char>(u >> 8);
        };
        // Code points beyond 16 bits become a surrogate pair. For 0x1F4E7 the remainder is 0xF4E7;
        // its upper bits, 0x3D, give 0xD83D and its lower ten bits, 0xE7, give 0xDCE7.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return units;
}

// Mailbox names in UTF-8: umlauts, CJK, a character outside the BMP, '&', a space, a quote.
const std::vector<std::string> kNames = {
    "Entw\xC3\xBCrfe",
    "\xE5\x8F\xB0\xE5\x8C\x97",
    "~peter/mail/\xE5\x8F\xB0\xE5\x8C\x97/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "R&D",
    "My Folder",
    "Say \"hi\"",
    "Emoji \xF0\x9F\x93\xA7 box",
};

// Runs one complete session for each test: build the messages, start from a fresh server, deliver,
// create the mailboxes and save the raw responses. The test bodies then work only on the saved
// files. Since gtest makes a new fixture for each test, no test sees the mailboxes or flags of
// another.
class DovecotCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("doveadm"));
        ASSERT_TRUE(requirePeer("python3"));
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
        writeFileBytes(dir.file("capture.py"), kScript);
        // This has to come before the delivery, because it writes the msg-N.eml files read below
        // and the expected-N.txt files that expectedAttachments reads.
        ASSERT_EQ(
            runCommand(std::string(kPython) + " " + dir.file("capture.py") + " make " + dir.path()),
            0);
        // The order of delivery matters. The server already holds one message, so msg-0 becomes
        // message 2, the one on which the script stores flags and which it fetches whole.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(
                server.addMessage(DovecotServer::kUser,
                                  readFileBytes(dir.file("msg-" + std::to_string(i) + ".eml"))));
        std::string boxes;
        for (const std::string& name : kNames) {
            std::string encoded = mutf7ByDoveadm(name, false);
            // Names without '/' only; dovecot's Maildir++ layout keeps '/' out of names.
            if (name.find('/') != std::string::npos) continue;
            ASSERT_FALSE(encoded.empty()) << name;
            // This quoting is for the shell only; the script adds the IMAP quoting itself before
            // it sends CREATE.
            boxes += " " + shellQuote(encoded);
        }
        // The script returns after LOGOUT, so a zero exit status means that the response files
        // read by the tests have been written.
        ASSERT_EQ(runCommand(std::string(kPython) + " " + dir.file("capture.py") + " talk " +
                             std::to_string(server.imapPort) + " " + dir.path() + boxes),
                  0)
            << server.log();
    }
    void TearDown() override
    {
        if (HasFailure()) std::cerr << server.log();
    }

    // The argument counts the generated messages from 0, as in expected-N.txt; it is not the
    // server's message number, which is 2 higher. The sizes are those of the encoded body, for
    // example the base64 text, because that is what BODYSTRUCTURE reports.
    std::vector<std::pair<std::string, int>> expectedAttachments(int message) const
    {
        std::vector<std::pair<std::string, int>> rows;
        std::istringstream in(
            readFileBytes(dir.file("expected-" + std::to_string(message) + ".txt")));
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            rows.emplace_back(line.substr(0, tab), std::stoi(line.substr(tab + 1)));
        }
        return rows;
    }

    DovecotServer server;
    TempDir dir;
};

} // namespace

TEST_F(DovecotCapture, SummariesMatchTheAttachmentsPythonPutIn)
{
    for (LineSplit split : kBothSplits) {
        auto rs = captured(dir, "summaries", "aaab", "FETCH", split);
        ASSERT_TRUE(rs->isOK());
        ExtPtrArray out;
        rs->parseMultipleSummaries(true, out);
        // The one message the server starts with, then ours.
        ASSERT_EQ(out.getSize(), 4);
        // Starting from 0 makes the first check demand a UID above zero, and the later ones demand
        // strictly rising UIDs.
        int lastId = 0;
        for (int i = 0; i < 4; ++i) {
            const auto* s = static_cast<ImapMsgSummary*>(out.objectAt(i));
            EXPECT_GT(s->id, lastId);
            lastId = s->id;
            EXPECT_GT(s->size, 0);
            EXPECT_NE(std::string(s->header.getString()).find("\r\n\r\n"), std::string::npos);
            // The first message is the server's own, for which there is no generated file. This is
            // also why the files below are numbered i - 1.
            if (i == 0) continue;
            std::vector<std::pair<std::string, int>> got;
            for (int j = 0; j < s->getNumAttachments(); ++j)
                got.emplace_back(s->getAttachment(j)->filename.getString(),
                                 s->getAttachment(j)->size);
            EXPECT_EQ(got, expectedAttachments(i - 1)) << "message " << i;
            const std::string eml =
                readFileBytes(dir.file("msg-" + std::to_string(i - 1) + ".eml"));
            // The sizes can be equal because the script wrote the file with CRLF line ends, the
            // form in which IMAP counts a message.
            EXPECT_EQ(s->size, static_cast<int>(eml.size()));
            // The added 4 keeps the blank line that ends the header, which BODY[HEADER] includes.
            EXPECT_EQ(std::string(s->header.getString()), eml.substr(0, eml.find("\r\n\r\n") + 4));
        }
        // x.zip, notes.txt and the PDF; the inline image is not one.
        EXPECT_EQ(expectedAttachments(0).size(), 3u);
        out.deleteAllObjects();
    }
}

TEST_F(DovecotCapture, MessageTextFlagsUidsAndSearch)
{
    for (LineSplit split : kBothSplits) {
        auto message = captured(dir, "message", "aaac", "FETCH", split);
        StringBuffer mime;
        bool seen, deleted, flagged, answered, draft;
        LogNull log;
        ASSERT_TRUE(
            message->getFetchedMessage(mime, seen, deleted, flagged, answered, draft, &log));
        // The text is built with its size, so the comparison covers the whole buffer and would not
        // end early at a zero byte.
        EXPECT_EQ(std::string(mime.getString(), mime.getSize()),
                  readFileBytes(dir.file("msg-0.eml")));
        EXPECT_TRUE(flagged);
        // The script fetches with BODY.PEEK, which does not set \Seen, so \Flagged is the only one
        // of the five that was set.
        EXPECT_FALSE(seen || deleted || answered || draft);

        auto flags = captured(dir, "flags", "aaad", "FETCH", split);
        ASSERT_TRUE(flags->getFlags(seen, deleted, flagged, answered, draft));
        // The response covers four messages, and only message 2 was given this flag; getFlags
        // reports it all the same.
        EXPECT_TRUE(flagged);
        StringBuffer text;
        flags->getFlagsStr(text);
        ExtIntArray uids;
        flags->getFetchUids(uids);
        EXPECT_EQ(uids.getSize(), 4);

        auto search = captured(dir, "search", "aaae", "SEARCH", split);
        ExtIntArray ids;
        search->getSearchMessageIds(ids);
        // The script sends UID SEARCH, so these numbers are UIDs and can be compared with those of
        // the fetch. Equal sizes are required first because the loop indexes both arrays.
        ASSERT_EQ(ids.getSize(), uids.getSize());
        for (int i = 0; i < ids.getSize(); ++i)
            EXPECT_EQ(ids.elementAt(i), uids.elementAt(i));
    }
    // The keywords stored on message 2 come back as the keywords they are.
    const std::string flagsText = readFileBytes(dir.file("flags.txt"));
    EXPECT_NE(flagsText.find("$Junk"), std::string::npos) << flagsText;
    EXPECT_NE(flagsText.find("NonJunk"), std::string::npos) << flagsText;
}

TEST_F(DovecotCapture, ListNamesComeBackInUtf8)
{
    for (LineSplit split : kBothSplits) {
        auto rs = captured(dir, "list", "aaaf", "", split);
        ClsMailboxes boxes;
        rs->parseListResult(boxes);
        // Names are looked up rather than compared in order, since neither the order of the LIST
        // lines nor the absence of further mailboxes is assumed.
        std::map<std::string, bool> found;
        for (int i = 0; i < boxes.getCount(); ++i)
            found[boxes.getMailbox(i)->getName().getString()] = true;
        EXPECT_TRUE(found.count("INBOX"));
        for (const std::string& name : kNames) {
            // SetUp creates no mailbox for these names, so the server cannot list them.
            if (name.find('/') != std::string::npos) continue;
            EXPECT_TRUE(found.count(name)) << name << "\n" << readFileBytes(dir.file("list.txt"));
        }
    }
}

// Needs no server, only the doveadm command, and can therefore also use the names with '/' that
// the fixture leaves out. Each name goes through four steps: our encoding must equal doveadm's,
// doveadm must decode ours, our decoder must accept it, and the result must be the name again.
TEST(ModifiedUtf7Peer, CodecAgreesWithDoveadmBothWays)
{
    ASSERT_TRUE(requirePeer("doveadm"));
    // The example of RFC 3501 section 5.1.3.
    EXPECT_EQ(mutf7ByDoveadm(kNames[2], false), "~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    for (const std::string& name : kNames) {
        const std::string expected = mutf7ByDoveadm(name, false);
        ASSERT_FALSE(expected.empty()) << name;
        const std::string units = utf8ToUtf16(name);
        DataBuffer utf16;
        // The encoder is given UTF-16 with the low byte first, two bytes a unit and four for a
        // surrogate pair.
        utf16.append(units.data(), static_cast<u32>(units.size()));
        DataBuffer encoded;
        ModifiedUtf7::encode(utf16, encoded);
        const std::string ours(reinterpret_cast<const char*>(encoded.getData2()),
                               encoded.getSize());
        EXPECT_EQ(ours, expected) << name;
        EXPECT_EQ(mutf7ByDoveadm(ours, true), name) << ours;
        DataBuffer back;
        EXPECT_TRUE(ModifiedUtf7::decode(encoded, back)) << ours;
        StringBuffer utf8;
        back.utf16ToUtf8(utf8);
        EXPECT_EQ(std::string(utf8.getString()), name);
    }
}
