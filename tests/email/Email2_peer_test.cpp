// Python's email package both ways. What we render is read by Python (policy.default) with the
// same parts, types, charsets, file names, decoded payloads and header texts, and no defect;
// messages Python builds load here with the same sender, recipients, subject, bodies and
// attachments.
#include "EmailTestUtil.h"

#include <support/HexText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// Exchanges messages with outside programs through files in a temporary directory. For rendering,
// a script prints one line of facts per header and leaf part, expectedFacts builds the same lines
// from our tree, and the two texts are compared as a whole. For loading, a script writes messages
// with a facts file beside each, which is checked line by line. File names, payloads and header
// texts travel as hex, so the lines can be split at white space. Text payloads are reduced to LF
// line ends by this helper before they are compared.
std::string lf(std::string s)
{
    // After the CR is erased the LF stands at the same position, so the search goes on from there:
    // "a\r\nb" becomes "a\nb". A CR with no LF behind it stays.
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at))
        s.erase(at, 1);
    return s;
}

// Walks the tree depth first and keeps the parts in message order, which gives the index in the
// "P" lines. Containers are not listed. The pointers refer into the tree, so the message has to
// outlive the vector.
void collectLeaves(Email2* e, std::vector<Email2*>& out)
{
    if (e->getNumParts() == 0) {
        out.push_back(e);
        return;
    }
    for (int i = 0; i < e->getNumParts(); ++i)
        collectLeaves(e->getPart(i), out);
}

// The lines read_email.py would print for our tree.
std::string expectedFacts(Email2& e, const std::map<std::string, std::string>& headers)
{
    std::ostringstream out;
    // The order is fixed because the whole text is compared with the script's output. The header
    // texts come from the test's own table and not from e; a name missing there gives no line.
    for (const char* name : {"subject", "from", "to", "cc"}) {
        auto it = headers.find(name);
        if (it != headers.end()) out << "H " << name << " " << hexDigits(it->second) << "\n";
    }
    std::vector<Email2*> leaves;
    collectLeaves(&e, leaves);
    for (size_t i = 0; i < leaves.size(); ++i) {
        Email2* p = leaves[i];
        std::string type = str(p->contentType());
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char may have.
        for (char& c : type)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const std::string cs = p->charset().getName();
        StringBuffer fn, disp;
        p->getContentDisposition(disp, fn);
        // The name in Content-Disposition goes first; the name parameter of Content-Type is used
        // only when there is none.
        if (fn.getSize() == 0) p->getName(fn);
        std::string payload = str(p->getBodyBuffer());
        // Text compares with LF line ends: a quoted-printable line break is a line break, which
        // Python decodes as LF, also in a text attachment.
        if (type.rfind("text/", 0) == 0) payload = lf(payload);
        // "-" stands for an empty charset or file name. Without it the columns behind would move
        // up when pythonFacts splits the line. A part with the text "Hi" gives, for example, "P 0
        // text/plain utf-8 - 4869".
        out << "P " << i << " " << type << " " << (cs.empty() ? "-" : cs) << " "
            << (fn.getSize() ? hexDigits(str(fn)) : "-") << " " << hexDigits(payload) << "\n";
    }
    return out.str();
}

std::string pythonFacts(const std::string& path)
{
    std::string out;
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_EQ(runCommand("python3 " + dataPath("email/read_email.py") + " " + path, &out), 0);
    // Text payloads compare with LF line ends on both sides.
    std::istringstream in(out);
    std::ostringstream norm;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind, idx, type, cs, fn, payload;
        f >> kind;
        if (kind == "P") {
            f >> idx >> type >> cs >> fn >> payload;
            // The payload goes from hex to bytes, through lf and back to hex, so this side follows
            // the same rule as expectedFacts.
            if (type.rfind("text/", 0) == 0) payload = hexDigits(lf(bytesFromHex(payload)));
            norm << "P " << idx << " " << type << " " << cs << " " << fn << " " << payload << "\n";
        } else {
            // Any line that is not a "P" line goes through unchanged, so an unexpected one from
            // the script makes the comparison fail.
            norm << line << "\n";
        }
    }
    return norm.str();
}

// Fixture for the tests that run Python scripts; it holds the directory for the files that pass
// between the two sides.
class Email2PythonPeer : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no script is started
    // when the peer check fails.
    void SetUp() override { ASSERT_TRUE(requirePeer("python3")); }
    // gtest builds a new fixture object for every test, so each one has its own TempDir.
    TempDir m_dir;
};

// One message with plain and HTML text, a related image and two attachments, and with non-ASCII
// characters in names, subject, bodies and a file name. The Bcc address is there to show that it
// does not reach the output.
std::unique_ptr<Email2> richEmail()
{
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("\"Zo\xC3\xAB Sender\" <zoe@example.org>");
    e->addTo("Ann \xC3\x84rger", "ann@example.com");
    e->addTo(nullptr, "bob@example.com");
    e->addCc("Carl", "carl@example.net");
    e->addBcc(nullptr, "hidden@example.net");
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9F"
    // directly before "e" would be read as one longer escape. The same split appears in the cases
    // below.
    e->setHeaderField("Subject", "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x9C\x93 and a long subject line that "
                                 "has to be folded somewhere along the way");
    e->setBody(bytes("plain \xE2\x82\xAC text\r\nsecond line\r\n"), false);
    e->addAlternativePart(Email2::createHtmlPart(
        bytes("<html><body><p>html \xE2\x82\xAC <img src=\"cid:logo\"></p></body></html>"),
        e->charset()));
    DataBuffer png;
    // Not a real image: the byte values 0 to 255 twice and then 0 to 187, which makes 700 bytes.
    for (int i = 0; i < 700; ++i)
        png.appendChar(static_cast<char>(i & 0xFF));
    e->addRelatedPart(Email2::createRelatedData("logo.png", nullptr, png));
    StringBuffer ct;
    DataBuffer bin;
    // The explicit length keeps the NUL at the front and takes in the literal's closing NUL too:
    // 11 characters written plus that one are 12. Bare CR, bare LF and CRLF are all present, since
    // binary data must pass without any line end repair.
    bin.append("\x00\x01\xFF\r\n\n\r.end", 12);
    e->addDataAttachment("na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.bin", nullptr, bin, ct);
    e->addDataAttachment("notes.txt", nullptr, bytes("caf\xC3\xA9 notes\r\n"), ct);
    return e;
}

} // namespace

TEST_F(Email2PythonPeer, PythonReadsWhatWeRender)
{
    struct Case {
        const char* name;
        // A plain function pointer, so lambdas without captures and richEmail fit the same table.
        std::unique_ptr<Email2> (*make)();
        // Expected decoded header texts. The keys must be in lower case, as expectedFacts looks
        // them up that way.
        std::map<std::string, std::string> headers;
    };
    std::vector<Case> cases;
    cases.push_back({"plain",
                     [] {
                         std::unique_ptr<Email2> e = Email2::createNewEmail();
                         e->setFrom("a@example.com");
                         e->addTo(nullptr, "b@example.com");
                         e->setHeaderField("Subject", "Hello");
                         e->setBody(bytes("Just text.\r\n"), false);
                         return e;
                     },
                     {{"subject", "Hello"}, {"from", "a@example.com"}, {"to", "b@example.com"}}});
    cases.push_back({"latin",
                     [] {
                         std::unique_ptr<Email2> e = Email2::createNewEmail();
                         e->setFrom("K\xC3\xB6ln <k@example.com>");
                         e->setHeaderField("Subject", "Gr\xC3\xBC\xC3\x9F"
                                                      "e aus K\xC3\xB6ln");
                         e->setBody(bytes("Gr\xC3\xBC\xC3\x9F"
                                          "e, caf\xC3\xA9\r\n"),
                                    false);
                         return e;
                     },
                     {{"subject", "Gr\xC3\xBC\xC3\x9F"
                                  "e aus K\xC3\xB6ln"},
                      {"from", "K\xC3\xB6ln <k@example.com>"}}});
    cases.push_back({"cjk",
                     [] {
                         std::unique_ptr<Email2> e = Email2::createNewEmail();
                         e->setCharsetName("big5");
                         e->setHeaderField("Subject", "\xE4\xB8\xAD\xE6\x96\x87");
                         e->setBody(bytes("\xE4\xB8\xAD\xE6\x96\x87\r\n"), false);
                         e->setTransferEncoding("base64");
                         return e;
                     },
                     {{"subject", "\xE4\xB8\xAD\xE6\x96\x87"}}});
    cases.push_back({"charsets",
                     [] {
                         std::unique_ptr<Email2> e = Email2::createNewEmail();
                         e->setHeaderField("Subject", "\xE6\x97\xA5\xE6\x9C\xAC");
                         e->setBody(bytes("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"), false);
                         // Plain and HTML part get different charsets, each set once its part is
                         // in place, so every leaf has to report its own.
                         e->setPlainTextCharsetName("shift_jis");
                         e->addAlternativePart(Email2::createHtmlPart(
                             bytes("<p>\xE4\xB8\xAD\xE6\x96\x87</p>"), e->charset()));
                         e->setHtmlCharsetName("big5");
                         return e;
                     },
                     {{"subject", "\xE6\x97\xA5\xE6\x9C\xAC"}}});
    // The texts are in the form Python prints: no quotes around the names, and the recipients
    // joined by a comma and a space.
    cases.push_back({"rich",
                     richEmail,
                     {{"subject", "Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x9C\x93 and a long subject line "
                                  "that has to be folded somewhere along the way"},
                      {"from", "Zo\xC3\xAB Sender <zoe@example.org>"},
                      {"to", "Ann \xC3\x84rger <ann@example.com>, bob@example.com"},
                      {"cc", "Carl <carl@example.net>"}}});
    for (Case& c : cases) {
        std::unique_ptr<Email2> e = c.make();
        const std::string mime = render(*e);
        const std::string path = m_dir.file(std::string(c.name) + ".eml");
        // The unnamed stream is destroyed at the end of this statement, so the file is complete
        // before Python opens it. Binary mode keeps the CRLF line ends as rendered.
        std::ofstream(path, std::ios::binary) << mime;
        EXPECT_EQ(pythonFacts(path), expectedFacts(*e, c.headers)) << c.name << "\n" << mime;
        EXPECT_EQ(mime.find("hidden@example.net"), std::string::npos) << "Bcc is not written";
    }
}

TEST_F(Email2PythonPeer, MessagesBuiltByPythonLoad)
{
    // The script leaves two files per message in the directory: the .eml to load and the .facts
    // that say what must be found in it.
    ASSERT_EQ(runCommand("python3 " + dataPath("email/make_emails.py") + " " + m_dir.path()), 0);
    for (const char* name : {"plain", "latin", "alt", "full", "lf8bit"}) {
        SCOPED_TRACE(name);
        const std::string mime = readFileBytes(m_dir.file(std::string(name) + ".eml"));
        std::unique_ptr<Email2> e = load(mime);
        ASSERT_NE(e, nullptr);
        std::istringstream facts(readFileBytes(m_dir.file(std::string(name) + ".facts")));
        std::string line;
        // The counters serve twice: as the index of the next recipient or attachment, and as the
        // totals compared after the loop, which catch an entry that we load but the facts do not
        // list.
        int to = 0, cc = 0, att = 0;
        while (std::getline(facts, line)) {
            std::istringstream f(line);
            std::string kind, a, b, c;
            // Lines of different kinds have different numbers of words. Those that are missing
            // leave their strings empty.
            f >> kind >> a >> b >> c;
            StringBuffer got;
            if (kind == "TO" || kind == "CC") {
                const int i = kind == "TO" ? to++ : cc++;
                StringBuffer addr, dn;
                if (kind == "TO") {
                    e->getToAddr(i, addr);
                    e->getToNameDecoded(i, dn);
                } else {
                    e->getCcAddr(i, addr);
                    e->getCcNameDecoded(i, dn);
                }
                EXPECT_EQ(str(addr), a);
                EXPECT_EQ(str(dn), bytesFromHex(b));
            } else if (kind == "FROM") {
                StringBuffer addr, dn;
                e->getFromAddress(addr);
                e->getFromNameDecoded(dn);
                EXPECT_EQ(str(addr), a);
                EXPECT_EQ(str(dn), bytesFromHex(b));
            } else if (kind == "SUBJECT") {
                EXPECT_EQ(field(*e, "Subject"), bytesFromHex(a));
            } else if (kind == "PLAIN") {
                ASSERT_TRUE(e->getPlainTextBody(got));
                // Only our side is reduced to LF; the facts hold the text with LF already.
                EXPECT_EQ(lf(str(got)), bytesFromHex(a));
            } else if (kind == "HTML") {
                ASSERT_TRUE(e->getHtmlBody(got));
                EXPECT_EQ(lf(str(got)), bytesFromHex(a));
            } else if (kind == "ATT") {
                Email2* part = e->getAttachment(att++);
                // Stops the test here, because the next lines would use a null pointer.
                ASSERT_NE(part, nullptr);
                part->getAttachmentFilename(got);
                EXPECT_EQ(str(got), bytesFromHex(a));
                EXPECT_EQ(str(part->contentType()), b);
                // Compared without lf, even for a text attachment: the bytes must be exactly the
                // ones the facts give.
                EXPECT_EQ(hexDigits(str(part->getBodyBuffer())), c);
            }
        }
        EXPECT_EQ(e->getNumTo(), to);
        EXPECT_EQ(e->getNumCc(), cc);
        EXPECT_EQ(e->getNumAttachments(), att);
    }
}

// Stands outside the fixture because it needs munpack and not Python, so it checks for its peer
// and makes its directory itself.
TEST(Email2MunpackPeer, AttachmentsExtractByteForByte)
{
    ASSERT_TRUE(requirePeer("munpack"));
    TempDir dir;
    std::unique_ptr<Email2> e = Email2::createNewEmail();
    e->setFrom("a@example.com");
    e->setBody(bytes("see the files\r\n"), false);
    std::map<std::string, std::string> files;
    std::string all;
    // An int counter, since an 8-bit one could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    files["all-bytes.bin"] = all + all;
    // A single NUL byte; without the length the string would be empty.
    files["empty-ish.dat"] = std::string("\0", 1);
    files["picture.png"] = "\x89PNG\r\n\x1a\n" + all;
    // Mixed line ends and a line with only a dot: data that any line-based handling on the way
    // would change.
    files["lines.bin"] = "a\nb\r\nc\rd.\r\n.\r\n";
    StringBuffer ct;
    for (const auto& f : files)
        ASSERT_TRUE(e->addDataAttachment(f.first.c_str(), nullptr, bytes(f.second), ct));
    const std::string path = dir.file("mail.eml");
    std::ofstream(path, std::ios::binary) << render(*e);
    const std::string out = dir.file("out");
    // munpack writes into the current directory, so the command changes to an empty one first. The
    // path of the mail has to stay valid from there.
    ASSERT_EQ(runCommand("mkdir -p " + out + " && cd " + out + " && munpack -q -t " + path), 0);
    for (const auto& f : files)
        EXPECT_EQ(hexDigits(readFileBytes(out + "/" + f.first)), hexDigits(f.second)) << f.first;
}

TEST_F(Email2PythonPeer, Rfc2047WordsRoundTripThroughEmailHeader)
{
    // The texts are UTF-8 whatever charset is named. The second one cannot be written in Latin-1,
    // and the third is too long for one encoded word.
    const struct {
        const char* charset;
        const char* text;
    } cases[] = {
        {"iso-8859-1", "caf\xC3\xA9 cr\xC3\xA8me"},
        {"iso-8859-1", "\xE2\x82\xAC not in latin-1"},
        {"utf-8", "\xE2\x9C\x93 check and a long text that needs several encoded words to hold"},
        {"big5", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"},
        {"shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"},
        {"koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    };
    // Ours to Python.
    std::string lines;
    std::string expected;
    for (const auto& c : cases) {
        std::unique_ptr<Email2> e = Email2::createNewEmail();
        e->setCharsetName(c.charset);
        StringBuffer word;
        e->encodeHeaderText(c.text, word);
        std::string w = str(word);
        // Takes out the line breaks of folded words, because the script answers line by line and
        // each case must fill just one. The white space after a break stays and keeps the words
        // apart.
        for (size_t at = w.find("\r\n"); at != std::string::npos; at = w.find("\r\n", at))
            w.erase(at, 2);
        lines += w + "\n";
        expected += hexDigits(c.text) + "\n";
    }
    const std::string ours = m_dir.file("ours.txt");
    std::ofstream(ours, std::ios::binary) << lines;
    std::string out;
    ASSERT_EQ(runCommand("python3 " + dataPath("email/words.py") + " decode " + ours, &out), 0);
    EXPECT_EQ(out, expected) << lines;

    // Python's to ours: a Subject made of its words loads as the text.
    std::string requests;
    // The text goes over as hex, since it may contain spaces.
    for (const auto& c : cases)
        requests += std::string(c.charset) + " " + hexDigits(c.text) + "\n";
    const std::string req = m_dir.file("req.txt");
    std::ofstream(req, std::ios::binary) << requests;
    out.clear();
    ASSERT_EQ(runCommand("python3 " + dataPath("email/words.py") + " encode " + req, &out), 0);
    std::istringstream in(out);
    std::string line;
    size_t i = 0;
    // The bound keeps cases[i] inside the table if the script prints more lines than expected; the
    // check after the loop catches too few.
    while (std::getline(in, line) && i < sizeof cases / sizeof cases[0]) {
        std::unique_ptr<Email2> e = load("Subject: " + line + "\r\n\r\nbody\r\n");
        EXPECT_EQ(field(*e, "Subject"), cases[i].text) << line;
        ++i;
    }
    EXPECT_EQ(i, sizeof cases / sizeof cases[0]);
}
