// The Email object's attachment and related-item members: adding, reading, renaming, charsets,
// removing, the IMAP size and name fields, and the index errors every per-item member gives.
#include "EmailTestUtil.h"

#include <varnock/email/ClsEmail.h>
#include <varnock/foundation/XString.h>

#include <support/LogText.h>
#include <support/TestEnv.h>

#include <gtest/gtest.h>

#include <functional>

using namespace varnock;
using namespace varnock_test;
using namespace email_test;

namespace {

// A mixed message with a text body and three attachments: a PDF with a Content-ID and an extra
// field, Latin-1 bytes under an encoded name, and binary bytes.
const char* kMixed = "MIME-Version: 1.0\r\n"
                     "Subject: three\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                     "\r\n"
                     "--b1\r\n"
                     "Content-Type: text/plain\r\n"
                     "\r\n"
                     "body\r\n"
                     "--b1\r\n"
                     "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
                     "Content-ID:  <part1@example.com> \r\n"
                     "X-Extra: one\r\n"
                     "\r\n"
                     "JVBERi0=\r\n"
                     "--b1\r\n"
                     "Content-Type: application/octet-stream; name=\"latin.txt\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; "
                     "filename=\"=?utf-8?Q?caf=C3=A9.txt?=\"\r\n"
                     "\r\n"
                     "Y2Fm6QpsaW5lMg0KZW5kCg==\r\n"
                     "--b1\r\n"
                     "Content-Type: application/octet-stream; name=\"b.bin\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=\"b.bin\"\r\n"
                     "\r\n"
                     "AAEC/w==\r\n"
                     "--b1--\r\n";

// An HTML message with two related images, the second with no name at all.
const char* kRelated = "MIME-Version: 1.0\r\n"
                       "Content-Type: multipart/related; boundary=\"r1\"\r\n"
                       "\r\n"
                       "--r1\r\n"
                       "Content-Type: text/html\r\n"
                       "\r\n"
                       "<img src=\"cid:img1@x\">\r\n"
                       "--r1\r\n"
                       "Content-Type: image/gif; name=\"dot.gif\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-ID: <img1@x>\r\n"
                       "\r\n"
                       "R0lGODlh\r\n"
                       "--r1\r\n"
                       "Content-Type: text/css\r\n"
                       "Content-ID: <css@x>\r\n"
                       "\r\n"
                       "a{}\n"
                       "b{}\r\n"
                       "--r1--\r\n";

// A const char* carries no length, so the message text must hold no NUL byte; binary content goes
// in as base64.
ClsEmail emailOf(const char* mime)
{
    return ClsEmail(load(mime));
}

// The log's text with LF line ends.
std::string logOf(ClsEmail& e)
{
    std::string log = textLogOf(*e.getLog());
    // After an erase the next character moves to the same position, so the search resumes at that
    // position and not one further. With "a\r\r\nb" the CR at 1 goes, the second CR is then found
    // at 1 too, and "a\nb" is left.
    for (size_t at = log.find('\r'); at != std::string::npos; at = log.find('\r', at))
        log.erase(at, 1);
    return log;
}

// The returned copy stays valid when the XString is filled again, as the tests do with one
// variable for several reads. The parameter is a non-const reference, so a temporary cannot be
// passed.
std::string text(XString& x)
{
    return x.getUtf8();
}

std::string dataOf(const DataBuffer& d)
{
    return str(d);
}

} // namespace

TEST(ClsEmailAttachments, ReadersGiveNamesTypesIdsHeadersAndContent)
{
    ClsEmail e = emailOf(kMixed);
    ASSERT_EQ(e.get_NumAttachments(), 3);
    // The size stands beside the bytes because b.bin begins with NUL and would measure 0 as a C
    // string. The second name shows which field counts: Content-Type says latin.txt, but the
    // decoded filename of Content-Disposition is expected. The first Content-ID is expected
    // without its angle brackets and the blanks around them.
    struct Case {
        const char* filename;
        const char* type;
        const char* contentId;
        const char* bytes;
        size_t size;
    } cases[] = {{"report.pdf", "application/pdf", "part1@example.com", "%PDF-", 5},
                 {"caf\xC3\xA9.txt", "application/octet-stream", "", "caf\xE9\nline2\r\nend\n", 16},
                 {"b.bin", "application/octet-stream", "", "\x00\x01\x02\xFF", 4}};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        XString name, type, id;
        EXPECT_TRUE(e.GetAttachmentFilenameX(i, name));
        EXPECT_EQ(text(name), c.filename);
        EXPECT_TRUE(e.GetAttachmentContentTypeX(i, type));
        EXPECT_EQ(text(type), c.type);
        EXPECT_TRUE(e.GetAttachmentContentIdX(i, id)) << "an absent Content-ID is no failure";
        EXPECT_EQ(text(id), c.contentId);
        EXPECT_EQ(e.GetAttachmentSize(i), static_cast<int>(c.size));
        DataBuffer data;
        // The buffer starts with "pre" to show that GetAttachmentData adds to what is there. A
        // caller that reuses one buffer for several attachments has to clear it in between.
        data.append("pre", 3);
        EXPECT_TRUE(e.GetAttachmentData(i, data));
        EXPECT_EQ(dataOf(data), "pre" + std::string(c.bytes, c.size)) << "appended";
    }

    // The message spells the field X-Extra, so this lower-case name also checks that the lookup
    // ignores case.
    XString fieldName = XString::fromUtf8("x-extra"), value;
    EXPECT_TRUE(e.GetAttachmentHeaderX(0, fieldName, value));
    EXPECT_EQ(text(value), "one");
    // The old text must be gone after a failed lookup, so that a caller who ignores the result
    // does not take it for the field's value.
    value.setFromUtf8("stale");
    EXPECT_FALSE(e.GetAttachmentHeaderX(1, fieldName, value)) << "no such field";
    EXPECT_EQ(text(value), "");

    StringBuffer out;
    // A null name and an empty one both fail, but each with its own log message.
    EXPECT_FALSE(e.GetAttachmentHeader(0, nullptr, out));
    EXPECT_NE(logOf(e).find("Field name is NULL"), std::string::npos);
    EXPECT_FALSE(e.GetAttachmentHeader(0, "", out));
    EXPECT_NE(logOf(e).find("Field name is empty"), std::string::npos);
}

TEST(ClsEmailAttachments, StringsConvertFromTheCharsetAndCrLfAddsOnlyMissingCRs)
{
    ClsEmail e = emailOf(kMixed);
    // The attachment is declared as application/octet-stream without a charset, so the caller's
    // charset alone decides how E9 is read. As Latin-1 it is é, which is C3 A9 in UTF-8.
    XString latin1 = XString::fromUtf8("iso-8859-1"), out;
    EXPECT_TRUE(e.GetAttachmentStringX(1, latin1, out));
    EXPECT_EQ(text(out), "caf\xC3\xA9\nline2\r\nend\n");
    // Of the three line ends, the LF after é and the last LF gain a CR, while the CRLF after line2
    // stays as it is.
    EXPECT_TRUE(e.GetAttachmentStringCrLfX(1, latin1, out));
    EXPECT_EQ(text(out), "caf\xC3\xA9\r\nline2\r\nend\r\n") << "no CR CR LF";

    XString unknown = XString::fromUtf8("no-such-charset");
    // An unknown charset empties the output as well as failing; the bytes are not handed over
    // unconverted.
    out.setFromUtf8("stale");
    EXPECT_FALSE(e.GetAttachmentStringX(1, unknown, out));
    EXPECT_EQ(text(out), "");
    EXPECT_NE(logOf(e).find("Unknown charset"), std::string::npos);

    // The line-end rule on its own, through a related item's text.
    const struct {
        // An LF gains a CR only if the character before it is not a CR. So "a\r\r\nb" stays the
        // same, a lone CR is left alone, and in "x\r\n\ny" the second LF follows an LF and becomes
        // CRLF.
        const char* in;
        const char* out;
    } endings[] = {{"a\nb", "a\r\nb"},
                   {"a\r\nb", "a\r\nb"},
                   {"\n", "\r\n"},
                   {"\n\n", "\r\n\r\n"},
                   {"a\r\r\nb", "a\r\r\nb"},
                   {"a\rb", "a\rb"},
                   {"x\r\n\ny", "x\r\n\r\ny"},
                   {"", ""}};
    for (const auto& c : endings) {
        // A new email for each case keeps the related item at index 0.
        ClsEmail r;
        r.getEmail2()->setHtmlBody(bytes("<p>x</p>"));
        StringBuffer cid;
        ASSERT_TRUE(r.AddRelatedData("t.css", bytes(c.in), cid));
        XString utf8 = XString::fromUtf8("utf-8"), got;
        EXPECT_TRUE(r.GetRelatedStringCrLfX(0, utf8, got));
        EXPECT_EQ(text(got), c.out) << c.in;
        // The plain reader runs after the CRLF one and must still give the input, which shows that
        // the CRLF form changes its own result and not the stored item.
        EXPECT_TRUE(r.GetRelatedStringX(0, utf8, got));
        EXPECT_EQ(text(got), c.in);
    }
}

TEST(ClsEmailAttachments, EveryPerItemMemberGivesTheIndexError)
{
    ClsEmail att = emailOf(kMixed);
    ClsEmail rel = emailOf(kRelated);
    ASSERT_EQ(rel.get_NumRelatedItems(), 2);
    XString s, cs = XString::fromUtf8("utf-8"), name = XString::fromUtf8("n.txt");
    DataBuffer d;
    StringBuffer sb;
    // The member text is the heading expected in the log, which is not always the method's name:
    // GetImapAttachFilenameX logs as GetHeaderField, and the ContentId readers log with a capital
    // ID. The lambdas hold references to the variables above and share them as outputs, so what
    // those contain after a call is not checked.
    const struct {
        const char* member;
        bool related;
        std::function<bool(ClsEmail&, int)> call;
    } members[] = {
        {"GetAttachmentFilename", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentFilenameX(i, s); }},
        {"GetAttachmentContentType", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentContentTypeX(i, s); }},
        {"GetAttachmentContentID", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentContentIdX(i, s); }},
        {"GetAttachmentSize", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentSize(i) != 0; }},
        {"GetAttachmentHeader", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentHeader(i, "X-Extra", sb); }},
        {"GetAttachmentData", false, [&](ClsEmail& e, int i) { return e.GetAttachmentData(i, d); }},
        {"GetAttachmentString", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentStringX(i, cs, s); }},
        {"GetAttachmentStringCrLf", false,
         [&](ClsEmail& e, int i) { return e.GetAttachmentStringCrLfX(i, cs, s); }},
        {"SetAttachmentFilename", false,
         [&](ClsEmail& e, int i) { return e.SetAttachmentFilenameX(i, name); }},
        {"SetAttachmentCharset", false,
         [&](ClsEmail& e, int i) { return e.SetAttachmentCharset(i, cs); }},
        {"GetHeaderField", false,
         [&](ClsEmail& e, int i) { return e.GetImapAttachFilenameX(i, s); }},
        {"GetRelatedFilename", true,
         [&](ClsEmail& e, int i) { return e.GetRelatedFilenameX(i, s); }},
        {"GetRelatedContentType", true,
         [&](ClsEmail& e, int i) { return e.GetRelatedContentTypeX(i, s); }},
        {"GetRelatedContentID", true,
         [&](ClsEmail& e, int i) { return e.GetRelatedContentIdX(i, s); }},
        {"GetRelatedData", true, [&](ClsEmail& e, int i) { return e.GetRelatedData(i, d); }},
        {"GetRelatedString", true,
         [&](ClsEmail& e, int i) { return e.GetRelatedStringX(i, cs, s); }},
        {"GetRelatedStringCrLf", true,
         [&](ClsEmail& e, int i) { return e.GetRelatedStringCrLfX(i, cs, s); }},
    };
    for (const auto& m : members) {
        ClsEmail& e = m.related ? rel : att;
        const int count = m.related ? 2 : 3;
        // The count itself is the first index past the end, so it catches an off-by-one test; -1
        // catches a missing check for negative values.
        for (int index : {count, -1, 1000}) {
            EXPECT_FALSE(m.call(e, index)) << m.member << " " << index;
            // For GetRelatedData at index 2 the heading is "GetRelatedData:", followed by the
            // lines "Index out of range: no related item at index = 2.", "index: 2" and
            // "num_related_items: 2", each indented by four spaces. The whole block is matched as
            // one string, so the order of its lines counts too.
            const std::string expected = std::string(m.member) + ":\n    Index out of range: no " +
                                         (m.related ? "related item" : "attachment") +
                                         " at index = " + std::to_string(index) +
                                         ".\n    index: " + std::to_string(index) + "\n    " +
                                         (m.related ? "num_related_items: " : "num_attachments: ") +
                                         std::to_string(count);
            EXPECT_NE(logOf(e).find(expected), std::string::npos) << m.member << "\n" << logOf(e);
        }
        // The same call must succeed at index 0, which shows that the index caused the failures.
        // For the two setters this really changes attachment 0 of the shared email, so later
        // entries see it renamed and with a new charset.
        EXPECT_TRUE(m.call(e, 0)) << m.member << " at index 0";
    }
    // Neither the failed calls nor the setters may add or remove an attachment.
    EXPECT_EQ(att.get_NumAttachments(), 3);
}

TEST(ClsEmailAttachments, AddingFilesStringsAndData)
{
    TempDir dir;
    writeFileBytes(dir.file("report.pdf"), "%PDF-1.4");
    writeFileBytes(dir.file("notes.TXT"), "hello");

    ClsEmail e;
    // The type follows from the extension, whatever its case: notes.TXT gives text/plain.
    const struct {
        std::string path;
        const char* type;
    } files[] = {{dir.file("report.pdf"), "application/pdf"},
                 {dir.file("notes.TXT"), "text/plain"}};
    for (const auto& f : files) {
        // The type is an output here, and its old text must be replaced.
        XString path = XString::fromUtf8(f.path.c_str()), type = XString::fromUtf8("stale");
        EXPECT_TRUE(e.AddFileAttachmentX(path, type)) << f.path;
        EXPECT_EQ(text(type), f.type);
    }
    XString missing = XString::fromUtf8(dir.file("missing.pdf").c_str());
    XString type = XString::fromUtf8("stale");
    // A file that cannot be read empties the type and, as the count of five below confirms, leaves
    // no half-made attachment behind.
    EXPECT_FALSE(e.AddFileAttachmentX(missing, type));
    EXPECT_EQ(text(type), "");
    EXPECT_NE(logOf(e).find("Failed to add file attachment"), std::string::npos);
    // In AddFileAttachment2 the type is an input. It is used without its outer blanks and wins
    // over the extension, so a .pdf file becomes image/x-own.
    XString given = XString::fromUtf8("  image/x-own  ");
    XString pdf = XString::fromUtf8(dir.file("report.pdf").c_str());
    EXPECT_TRUE(e.AddFileAttachment2(pdf, given));
    EXPECT_FALSE(e.AddFileAttachment2(missing, given));
    EXPECT_NE(logOf(e).find("Failed to add file attachment"), std::string::npos);

    // The blanks around the name must be gone when it is read back; those inside a name are kept,
    // as the renaming test shows.
    XString name = XString::fromUtf8("  Gr\xC3\xBC\xC3\x9F"
                                     "e.txt  ");
    XString body = XString::fromUtf8("\xC3\xA4 text");
    EXPECT_TRUE(e.AddStringAttachmentX(name, body));
    XString dataName = XString::fromUtf8(" raw.bin ");
    EXPECT_TRUE(e.AddDataAttachmentX(dataName, bytes(std::string("\0\xFF", 2))));

    // Two files, one with a given type, one string and one data block make five. The same
    // report.pdf was added twice and counts twice, so equal names are not merged.
    ASSERT_EQ(e.get_NumAttachments(), 5);
    const struct {
        const char* name;
        const char* type;
        std::string bytes;
    } expected[] = {{"report.pdf", "application/pdf", "%PDF-1.4"},
                    {"notes.TXT", "text/plain", "hello"},
                    {"report.pdf", "image/x-own", "%PDF-1.4"},
                    {"Gr\xC3\xBC\xC3\x9F"
                     "e.txt",
                     "text/plain", "\xC3\xA4 text"},
                    {"raw.bin", "application/octet-stream", std::string("\0\xFF", 2)}};
    // The results of the readers are not checked, since a failed read would show up as a wrong
    // name, type or content.
    for (int i = 0; i < 5; ++i) {
        XString n, t;
        DataBuffer d;
        e.GetAttachmentFilenameX(i, n);
        e.GetAttachmentContentTypeX(i, t);
        e.GetAttachmentData(i, d);
        EXPECT_EQ(text(n), expected[i].name) << i;
        EXPECT_EQ(text(t), expected[i].type) << i;
        EXPECT_EQ(dataOf(d), expected[i].bytes) << i;
    }
    // The string attachment holds a non-ASCII ä, and still the code page of the message itself
    // must stay 0.
    EXPECT_EQ(e.getEmail2()->charset().getCodePage(), 0) << "attachments never adopt a charset";

    // GetFileContentX replaces what the buffer holds, whereas GetAttachmentData appends. On
    // failure it leaves the buffer empty, so the bytes of the earlier read must be gone too.
    DataBuffer content;
    content.append("old", 3);
    XString pdfPath = XString::fromUtf8(dir.file("report.pdf").c_str());
    EXPECT_TRUE(e.GetFileContentX(pdfPath, content));
    EXPECT_EQ(dataOf(content), "%PDF-1.4");
    EXPECT_FALSE(e.GetFileContentX(missing, content));
    EXPECT_EQ(content.getSize(), 0u);
}

TEST(ClsEmailAttachments, RenamingCharsetsHeadersAndRemoval)
{
    ClsEmail e = emailOf(kMixed);
    // Blanks and the tab at the ends are dropped, while the space inside the name stays.
    XString name = XString::fromUtf8("  new name.pdf \t");
    EXPECT_TRUE(e.SetAttachmentFilenameX(0, name));
    EXPECT_NE(logOf(e).find("filename: new name.pdf"), std::string::npos);
    XString got;
    e.GetAttachmentFilenameX(0, got);
    EXPECT_EQ(text(got), "new name.pdf");
    // The name is stored twice, in Content-Type and in Content-Disposition. Both must change, or
    // mail readers that prefer different fields would show different names.
    StringBuffer ct, disp;
    e.GetAttachmentHeader(0, "Content-Type", ct);
    e.GetAttachmentHeader(0, "Content-Disposition", disp);
    EXPECT_NE(str(ct).find("new name.pdf"), std::string::npos) << str(ct);
    EXPECT_NE(str(disp).find("new name.pdf"), std::string::npos) << str(disp);

    // Setting the charset also selects the transfer encoding. The body is a plain "x" in both
    // cases, so the difference between base64 and quoted-printable comes from the charset and not
    // from the content.
    const struct {
        const char* charset;
        int codePage;
        const char* encoding;
    } charsets[] = {{"shift_jis", 932, "base64"}, {"iso-8859-1", 28591, "quoted-printable"}};
    for (const auto& c : charsets) {
        ClsEmail t;
        XString n = XString::fromUtf8("t.txt"), body = XString::fromUtf8("x");
        ASSERT_TRUE(t.AddStringAttachmentX(n, body));
        XString cs = XString::fromUtf8(c.charset);
        EXPECT_TRUE(t.SetAttachmentCharset(0, cs));
        Email2* a = t.getEmail2()->getAttachment(0);
        EXPECT_EQ(a->charset().getCodePage(), c.codePage) << c.charset;
        StringBuffer enc;
        a->getTransferEncoding(enc);
        EXPECT_EQ(str(enc), c.encoding) << c.charset;
        XString bad = XString::fromUtf8("no-such-charset");
        // The second call comes after a valid charset was set, so the check below can tell an
        // unchanged value from one that was reset.
        EXPECT_FALSE(t.SetAttachmentCharset(0, bad));
        EXPECT_EQ(a->charset().getCodePage(), c.codePage) << "an unknown name changes nothing";
    }

    XString field = XString::fromUtf8("X-Extra"), value = XString::fromUtf8("two");
    // The parsed attachment already has X-Extra with the value "one", so despite the Add in its
    // name this call must overwrite.
    e.AddAttachmentHeader(0, field, value);
    StringBuffer extra;
    EXPECT_TRUE(e.GetAttachmentHeader(0, "X-Extra", extra));
    EXPECT_EQ(str(extra), "two") << "the field is replaced";
    // Index 9 does not exist. Unlike the members in the index table, this one ignores it without a
    // log entry, so a caller gets no sign that nothing was set.
    e.AddAttachmentHeader(9, field, value);
    EXPECT_EQ(logOf(e).find("Index out of range"), std::string::npos) << "no log for no index";

    // Later attachments move down by one: b.bin goes from index 2 to index 1, and index 2 is then
    // out of range. Code that drops several by index has to go from the last to the first.
    EXPECT_TRUE(e.DropSingleAttachment(1));
    ASSERT_EQ(e.get_NumAttachments(), 2);
    e.GetAttachmentFilenameX(1, got);
    EXPECT_EQ(text(got), "b.bin");
    EXPECT_FALSE(e.DropSingleAttachment(2));
    // Here the index and the count are logged before the error text, the reverse of the order in
    // the index table, which is why this member has its own check.
    EXPECT_NE(logOf(e).find("DropSingleAttachment:\n    index: 2\n    num_attachments: 2\n    "
                            "Index out of range: no attachment at index = 2."),
              std::string::npos)
        << logOf(e);
    // Removing the attachments must leave the text body of the multipart message readable.
    e.DropAttachments();
    EXPECT_EQ(e.get_NumAttachments(), 0);
    StringBuffer pt;
    EXPECT_TRUE(e.getEmail2()->getPlainTextBody(pt));
    EXPECT_EQ(str(pt), "body");
}

// Both the backslash and the slash count as separators, so "C:\docs\a.txt" becomes a.txt and
// "../../etc/b.txt" becomes b.txt. A name without a separator is unchanged.
TEST(ClsEmailAttachments, RemoveAttachmentPathsKeepsTheLastComponent)
{
    ClsEmail e;
    const char* names[] = {"C:\\docs\\a.txt", "../../etc/b.txt", "plain.txt"};
    for (const char* n : names) {
        XString name = XString::fromUtf8(n), body = XString::fromUtf8("x");
        ASSERT_TRUE(e.AddStringAttachmentX(name, body));
    }
    e.RemoveAttachmentPaths();
    const char* expected[] = {"a.txt", "b.txt", "plain.txt"};
    for (int i = 0; i < 3; ++i) {
        XString got;
        e.GetAttachmentFilenameX(i, got);
        EXPECT_EQ(text(got), expected[i]);
    }
}

TEST(ClsEmailAttachments, ImapFieldsStandInForAttachmentsNotFetched)
{
    ClsEmail e = emailOf(kMixed);
    // The number in the field name counts from 1 while the members count from 0, so sz-1 belongs
    // to index 0 and nm-2 to index 1.
    e.getEmail2()->setHeaderField("vnx-imap-attach-sz-1", "52345");
    e.getEmail2()->setHeaderField("vnx-imap-attach-nm-2", "far.zip");
    // The field wins over the attachment itself, which is present with 5 bytes.
    EXPECT_EQ(e.GetImapAttachSize(0), 52345);
    EXPECT_EQ(e.GetImapAttachSize(2), 4) << "no field: the attachment's own size";
    // Without a field and without an attachment the size is 0. Because 0 is also the size of an
    // empty attachment, only the log tells the two apart.
    EXPECT_EQ(e.GetImapAttachSize(7), 0);
    EXPECT_NE(logOf(e).find("GetHeaderField:\n    Index out of range: no attachment at index = 7."),
              std::string::npos);
    XString name;
    // Index 1 has a name of its own, café.txt, which the field overrides; index 0 has no name
    // field and falls back to report.pdf.
    EXPECT_TRUE(e.GetImapAttachFilenameX(1, name));
    EXPECT_EQ(text(name), "far.zip");
    EXPECT_TRUE(e.GetImapAttachFilenameX(0, name));
    EXPECT_EQ(text(name), "report.pdf");

    // With only the header fetched there are no attachments to count, yet the size at index 0 is
    // still found. The field must therefore be looked up before the index is checked against the
    // count.
    ClsEmail headerOnly = emailOf("Subject: h\r\nvnx-imap-attach-sz-1: 52345\r\n\r\n");
    EXPECT_EQ(headerOnly.get_NumAttachments(), 0);
    EXPECT_EQ(headerOnly.GetImapAttachSize(0), 52345);
}

TEST(ClsEmailAttachments, RelatedItemsAddReadAndDrop)
{
    TempDir dir;
    writeFileBytes(dir.file("logo.gif"), "GIF89a");
    ClsEmail e;
    e.getEmail2()->setHtmlBody(bytes("<p>hi</p>"));

    // The path has a blank at both ends, which must be removed before the file is opened.
    XString path = XString::fromUtf8((" " + dir.file("logo.gif") + " ").c_str());
    XString cid = XString::fromUtf8("stale");
    ASSERT_TRUE(e.AddRelatedContentX(path, cid));
    const std::string id = text(cid);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(id.rfind("VARNOCK-CID-", 0), 0u) << id;
    // The id is returned bare, ready to follow "cid:" in the HTML; the angle brackets appear only
    // in the rendered Content-ID field, checked below.
    EXPECT_EQ(id.find_first_of("<>"), std::string::npos);
    ASSERT_EQ(e.get_NumRelatedItems(), 1);
    XString got;
    EXPECT_TRUE(e.GetRelatedContentIdX(0, got));
    EXPECT_EQ(text(got), id);
    EXPECT_TRUE(e.GetRelatedContentTypeX(0, got));
    EXPECT_EQ(text(got), "image/gif");
    EXPECT_TRUE(e.GetRelatedFilenameX(0, got));
    EXPECT_EQ(text(got), "logo.gif");
    const std::string mime = render(*e.getEmail2());
    EXPECT_NE(mime.find("Content-ID: <" + id + ">"), std::string::npos) << mime;

    XString missing = XString::fromUtf8(dir.file("none.gif").c_str());
    // The variable still holds the id of the first item, and a failed call must clear it so that
    // it is not used for a file that was not added.
    EXPECT_FALSE(e.AddRelatedContentX(missing, cid));
    EXPECT_EQ(text(cid), "");
    EXPECT_NE(logOf(e).find("Failed to add related file"), std::string::npos);

    StringBuffer sb;
    EXPECT_FALSE(e.AddRelatedFile(nullptr, sb));
    EXPECT_NE(logOf(e).find("fileName argument is NULL"), std::string::npos);
    EXPECT_FALSE(e.AddRelatedData(nullptr, bytes("x"), sb));
    EXPECT_NE(logOf(e).find("fileName argument is NULL"), std::string::npos);
    // A name of nothing but blanks fails as well, but with the general message and not the one for
    // null.
    XString blanks = XString::fromUtf8("   ");
    EXPECT_FALSE(e.AddRelatedDataX(blanks, bytes("x"), cid));
    EXPECT_NE(logOf(e).find("Failed to add related content"), std::string::npos);

    XString css = XString::fromUtf8("style.css");
    ASSERT_TRUE(e.AddRelatedDataX(css, bytes("p{}"), cid));
    // Only the logo and the style sheet count; the four failed calls in between added nothing.
    ASSERT_EQ(e.get_NumRelatedItems(), 2);
    DataBuffer d;
    EXPECT_TRUE(e.GetRelatedData(1, d));
    EXPECT_EQ(dataOf(d), "p{}");
    EXPECT_TRUE(e.GetRelatedContentIdX(1, got));
    EXPECT_EQ(text(got), text(cid));

    // An index past the end is reported as success and removes nothing, unlike
    // DropSingleAttachment, which returns false. The result therefore does not tell whether an
    // item was dropped.
    EXPECT_TRUE(e.DropRelatedItem(5));
    EXPECT_EQ(e.get_NumRelatedItems(), 2);
    // The style sheet moves from index 1 to index 0 when the logo goes.
    EXPECT_TRUE(e.DropRelatedItem(0));
    ASSERT_EQ(e.get_NumRelatedItems(), 1);
    EXPECT_TRUE(e.GetRelatedFilenameX(0, got));
    EXPECT_EQ(text(got), "style.css");
    EXPECT_TRUE(e.DropRelatedItems());
    EXPECT_EQ(e.get_NumRelatedItems(), 0);
    StringBuffer html;
    // The HTML body must outlive the related items that were added to it.
    EXPECT_TRUE(e.getEmail2()->getHtmlBody(html));
    EXPECT_NE(str(html).find("<p>hi</p>"), std::string::npos);
}

TEST(ClsEmailAttachments, RelatedReadersOnAParsedMessage)
{
    ClsEmail e = emailOf(kRelated);
    XString got;
    EXPECT_TRUE(e.GetRelatedContentIdX(0, got));
    EXPECT_EQ(text(got), "img1@x");
    // This part has neither a filename nor a name parameter, so the reader succeeds with a fixed
    // default name. Several unnamed items would all get the same one, so it cannot serve as a key.
    EXPECT_TRUE(e.GetRelatedFilenameX(1, got));
    EXPECT_EQ(text(got), "attachedFile.dat");
    EXPECT_TRUE(e.GetRelatedContentTypeX(1, got));
    EXPECT_EQ(text(got), "text/css");
    // Related items are counted apart from attachments, so a message with two of them still has
    // none to list.
    EXPECT_EQ(e.get_NumAttachments(), 0);
}
