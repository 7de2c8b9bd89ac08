// Python's email package reads the header of e-mails filled through the Email object's members:
// non-ASCII subjects, display names and field values come back as they were given, in encoded
// words labelled with the charset the e-mail adopted (or utf-8 where that charset cannot hold the
// text), and without defects.
#include "ClsEmailFieldsUtil.h"

#include <support/HexText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

const char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xB9"
                         "\xE3\x83\x88";                                  // 日本語のテスト
const char kGreek[] = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"; // Ελλάδα
const char kCyrillic[] = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"; // Москва
const char kLatin[] = "Gr\xC3\xBC\xC3\x9F"
                      "e aus K\xC3\xB6ln";                     // Grüße aus Köln
const char kKorean[] = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"; // 한국어

// The hexadecimal digits of bytes, "-" for none (as the Python side writes an empty text).
std::string hexOrDash(const std::string& bytes)
{
    return bytes.empty() ? "-" : hexDigits(bytes);
}

struct Recipient {
    std::string name, address;
};

struct Case {
    const char* what;
    const char* startCharset; // null: none, the members adopt one
    std::string subject;
    Recipient from;
    std::vector<Recipient> to, cc;
    std::string note;        // an X-Note field set with AddHeaderField, when not empty
    const char* wordCharset; // the charset Python must find in the words
};

std::unique_ptr<ClsEmail> build(const Case& c)
{
    auto email = std::make_unique<ClsEmail>();
    if (c.startCharset) email->getEmail2()->setCharsetName(c.startCharset);
    XString subject = x(c.subject);
    email->put_SubjectX(subject);
    XString fromName = x(c.from.name), fromAddr = x(c.from.address);
    email->put_FromNameX(fromName);
    email->put_FromAddressX(fromAddr);
    for (const Recipient& r : c.to) {
        XString n = x(r.name), a = x(r.address);
        EXPECT_TRUE(email->AddToX(n, a)) << logOf(*email);
    }
    for (const Recipient& r : c.cc) {
        XString n = x(r.name), a = x(r.address);
        EXPECT_TRUE(email->AddCCX(n, a)) << logOf(*email);
    }
    if (!c.note.empty()) {
        XString n = x("X-Note"), v = x(c.note);
        email->AddHeaderFieldX(n, v);
    }
    return email;
}

// What read_header_fields.py must print for the case; the word charsets of address fields are
// checked apart (a field whose names are all ASCII has none).
std::string expectedFacts(const Case& c)
{
    std::ostringstream out;
    out << "H subject " << hexOrDash(c.subject) << "\n";
    out << "C subject " << c.wordCharset << "\n";
    out << "A from 0 " << hexOrDash(c.from.name) << " " << c.from.address << "\n";
    for (size_t i = 0; i < c.to.size(); ++i)
        out << "A to " << i << " " << hexOrDash(c.to[i].name) << " " << c.to[i].address << "\n";
    for (size_t i = 0; i < c.cc.size(); ++i)
        out << "A cc " << i << " " << hexOrDash(c.cc[i].name) << " " << c.cc[i].address << "\n";
    if (!c.note.empty()) {
        out << "H x-note " << hexOrDash(c.note) << "\n";
        out << "C x-note " << c.wordCharset << "\n";
    }
    return out.str();
}

// Python's lines without the charset lines of the address fields, which are checked apart.
std::string pythonFacts(const std::string& path, std::vector<std::string>& addressCharsets)
{
    std::string out;
    EXPECT_EQ(runCommand("python3 " + dataPath("email/read_header_fields.py") + " " + path +
                             " subject from to cc x-note",
                         &out),
              0);
    std::istringstream in(out);
    std::ostringstream kept;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("C from ", 0) == 0 || line.rfind("C to ", 0) == 0 ||
            line.rfind("C cc ", 0) == 0)
            addressCharsets.push_back(line.substr(line.rfind(' ') + 1));
        else
            kept << line << "\n";
    }
    return kept.str();
}

class ClsEmailPythonPeer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(requirePeer("python3")); }
    TempDir m_dir;
};

} // namespace

TEST_F(ClsEmailPythonPeer, PythonReadsNonAsciiSubjectsAndNames)
{
    const Case cases[] = {
        {"Japanese adopts shift_jis",
         nullptr,
         kJapanese,
         {kJapanese, "taro@example.jp"},
         {{kJapanese, "hanako@example.jp"}},
         {},
         "",
         "shift_jis"},
        {"Greek adopts iso-8859-7",
         nullptr,
         kGreek,
         {"Nikos", "nikos@example.gr"},
         {{kGreek, "eleni@example.gr"}, {"", "plain@example.gr"}},
         {},
         kGreek,
         "iso-8859-7"},
        {"Cyrillic adopts iso-8859-5",
         nullptr,
         std::string(kCyrillic) + " " + kCyrillic,
         {kCyrillic, "ivan@example.ru"},
         {},
         {{kCyrillic, "olga@example.ru"}},
         "",
         "iso-8859-5"},
        {"Latin adopts iso-8859-1",
         nullptr,
         kLatin,
         {kLatin, "koeln@example.de"},
         {{"M\xC3\xBCller, Hans", "hans@example.de"}},
         {},
         kLatin,
         "iso-8859-1"},
        {"Korean adopts code page 949",
         nullptr,
         kKorean,
         {"Kim", "kim@example.kr"},
         {},
         {},
         "",
         "ks_c_5601-1987"},
        {"Greek on iso-8859-1 keeps the charset, the words go utf-8",
         "iso-8859-1",
         kGreek,
         {"Nikos", "nikos@example.gr"},
         {},
         {},
         "",
         "utf-8"},
        {"a long subject folds into several words",
         nullptr,
         std::string(kLatin) + " und noch viel mehr Text, der ganz sicher gefaltet werden " +
             "muss, weil er so lang ist: " + kLatin + " " + kLatin,
         {"Sender", "s@example.de"},
         {},
         {},
         "",
         "iso-8859-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClsEmail> email = build(c);
        const std::string path = m_dir.file("header.eml");
        writeFileBytes(path, mimeOf(*email));
        std::vector<std::string> addressCharsets;
        EXPECT_EQ(pythonFacts(path, addressCharsets), expectedFacts(c)) << mimeOf(*email);
        for (const std::string& cs : addressCharsets)
            EXPECT_TRUE(cs == "-" || cs == c.wordCharset) << cs << "\n" << mimeOf(*email);
    }
}
