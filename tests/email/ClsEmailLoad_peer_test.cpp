// What the Email object saves as EML, read by Python's email package (policy.default): for a
// table of e-mails in several national charsets, with and without HTML alternatives and
// attachments, Python finds no defect, the same subject, each body decoded from the charset the
// part declares, and every attachment byte for byte. The file loads back here with the same
// bodies too.
#include "ClsEmailTestUtil.h"
#include "EmailTestUtil.h"
#include "PythonEmailView.h"

#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <vector>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// LF line ends, no trailing line break: Python decodes a quoted-printable line break as LF.
std::string normalised(std::string s)
{
    // Only the CR of a CRLF pair is removed, so a CR that stands alone still counts as a
    // difference. All line breaks at the end go, so "a\r\n\r\n" and "a" compare as equal.
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at))
        s.erase(at, 1);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

std::string lower(std::string s)
{
    // Only ASCII letters change. The bytes of a UTF-8 character lie outside A to Z, so a whole
    // HTML body can go through here unharmed, whatever the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct Attachment {
    const char* name;
    std::string data;
};

// One row of the table. Texts are UTF-8, and charset must be in lower case, because the test
// lowers what Python reports but not this value.
struct Case {
    const char* name;
    const char* presetCharset; // set on the e-mail first, or null
    std::string subject, plain;
    std::string html;    // empty: no HTML alternative
    const char* charset; // the charset Python must find on the plain part ("-": none)
    std::vector<Attachment> attachments;
};

// The explicit length is needed because the data starts with a NUL, which would otherwise give an
// empty string. Line breaks of mixed kinds and bytes above 0x7F show any step that handles the
// attachment as text.
const std::string kBinary("\x00\x01\xFF\r\n\n\r.end\x80", 13);

// With no preset the charset follows from the text: Greek alone gives iso-8859-7, but Greek,
// Cyrillic and the euro sign together need utf-8. The preset row has an accent that also occurs in
// the latin1 row, yet must stay utf-8. Some literals are split after an escape, as in "\x9F" "e",
// because the "e" would otherwise be read as another hex digit.
const Case kCases[] = {
    {"ascii", nullptr, "Plain note", "Hello,\r\nplain text only.\r\n", "", "-", {}},
    {"ascii alternatives",
     nullptr,
     "Two bodies",
     "Plain side.\r\n",
     "<p>HTML <b>side</b></p>",
     "-",
     {}},
    {"latin1",
     nullptr,
     "Caf\xC3\xA9 cr\xC3\xA8me",
     "Gr\xC3\xBC\xC3\x9F"
     "e aus K\xC3\xB6ln\r\n",
     "<p>Gr\xC3\xBC\xC3\x9F"
     "e</p>",
     "iso-8859-1",
     {}},
    {"latin2",
     nullptr,
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84\r\n",
     "",
     "iso-8859-2",
     {}},
    {"cyrillic",
     nullptr,
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\r\n",
     "<p>\xD0\xBC\xD0\xB8\xD1\x80</p>",
     "iso-8859-5",
     {}},
    {"greek",
     nullptr,
     "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
     "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\r\n",
     "",
     "iso-8859-7",
     {}},
    {"japanese",
     nullptr,
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",
     "\xE6\x98\x8E\xE6\x97\xA5\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xA7\xE3\x81\x99\r\n",
     "<p>\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF</p>",
     "shift_jis",
     {}},
    {"korean",
     nullptr,
     "\xEC\x95\x88\xEB\x85\x95",
     "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94\r\n",
     "",
     "ks_c_5601-1987",
     {}},
    {"mixed scripts",
     nullptr,
     "\xCE\x95\xCE\xBB and \xD0\x9C\xD0\xB8",
     "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC\r\n",
     "",
     "utf-8",
     {}},
    {"preset utf-8", "utf-8", "Preset", "caf\xC3\xA9\r\n", "<p>caf\xC3\xA9</p>", "utf-8", {}},
    {"attachments",
     nullptr,
     "Files",
     "See the files.\r\n",
     "<p>See the files.</p>",
     "-",
     {{"data.bin", kBinary}, {"notes.txt", "caf\xC3\xA9 notes\r\n"}}},
};

// Fills an e-mail from a row. It returns void because the ASSERT macros need that. The preset
// charset is set before any text is.
void build(ClsEmail& e, const Case& c)
{
    Email2* engine = e.getEmail2();
    if (c.presetCharset) engine->setCharsetName(c.presetCharset);
    XString from = x("Anna <anna@example.org>");
    e.put_FromX(from);
    ASSERT_TRUE(e.AddTo("Bob", "bob@example.net")) << logOf(e);
    XString plain = x(c.plain), subject = x(c.subject);
    e.put_BodyX(plain);
    e.put_SubjectX(subject);
    // An empty html adds no alternative at all, and the test later expects Python to find no HTML
    // part for such a row.
    if (!c.html.empty()) {
        XString html = x(c.html);
        ASSERT_TRUE(e.AddHtmlAltBodyX(html)) << logOf(e);
    }
    for (const Attachment& a : c.attachments) {
        StringBuffer type;
        // The null content type leaves the choice to the engine, so the test below goes by the
        // type Python reports for each file.
        ASSERT_TRUE(engine->addDataAttachment(a.name, nullptr, bytes(a.data), type));
    }
}

class ClsEmailLoadPeer : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so nothing is compared when
    // python3 is not available.
    void SetUp() override { ASSERT_TRUE(requirePeer("python3")); }
    TempDir m_dir;
};

} // namespace

TEST_F(ClsEmailLoadPeer, PythonReadsEverySavedEmlAsWritten)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ClsEmail e;
        build(e, c);
        std::string fileName = std::string(c.name) + ".eml";
        // Spaces become underscores, so "ascii alternatives" is saved as "ascii_alternatives.eml".
        // Row names must stay distinct after this, or two rows would share a file.
        for (char& ch : fileName)
            if (ch == ' ') ch = '_';
        const std::string path = m_dir.file(fileName);
        XString xpath = x(path);
        ASSERT_TRUE(e.SaveEmlX(xpath)) << logOf(e);

        const PythonView py = readWithPython(path);
        // The message after << is evaluated only when the check fails, so defects[0] is not read
        // from an empty list.
        EXPECT_TRUE(py.defects.empty()) << py.defects[0];
        EXPECT_EQ(py.subject, c.subject);

        const PythonPart* plain = py.first("text/plain");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(normalised(plain->payload), normalised(c.plain));
        EXPECT_EQ(lower(plain->charset), c.charset);

        const PythonPart* html = py.first("text/html");
        // This works both ways: an HTML part that is missing fails, and so does one that the row
        // did not ask for.
        ASSERT_EQ(html != nullptr, !c.html.empty());
        if (html) {
            // The body is searched for and not compared whole, because the saved HTML holds more
            // than was given, such as the META tag checked next.
            EXPECT_NE(html->payload.find(c.html), std::string::npos) << html->payload;
            // The META tag names the charset the part is written in.
            if (html->charset != "-") {
                EXPECT_NE(lower(html->payload).find("charset=" + lower(html->charset)),
                          std::string::npos)
                    << html->payload;
            }
        }

        // Body parts carry no filename, which is how attachments are told apart from them. The
        // pointers lead into py.parts, so py must outlive them.
        std::vector<const PythonPart*> files;
        for (const PythonPart& p : py.parts)
            if (!p.filename.empty()) files.push_back(&p);
        // The counts must agree before the loop, which uses one index for both lists and so also
        // checks that the order is kept.
        ASSERT_EQ(files.size(), c.attachments.size());
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i]->filename, c.attachments[i].name);
            // A text attachment is quoted-printable, whose line breaks Python decodes as LF.
            if (files[i]->type.rfind("text/", 0) == 0) {
                EXPECT_EQ(normalised(files[i]->payload), normalised(c.attachments[i].data));
            } else {
                EXPECT_EQ(files[i]->payload, c.attachments[i].data);
            }
        }

        // A fresh object reads the file, so nothing set by build can hide a loss in saving or
        // loading.
        ClsEmail back;
        ASSERT_TRUE(back.LoadEmlX(xpath)) << logOf(back);
        EXPECT_EQ(normalised(plainOf(back)), normalised(c.plain));
        EXPECT_EQ(headerOf(back, "Subject"), c.subject);
        if (!c.html.empty()) {
            EXPECT_NE(htmlOf(back).find(c.html), std::string::npos);
        }
        EXPECT_EQ(back.getEmail2()->getNumAttachments(), static_cast<int>(c.attachments.size()));
    }
}
