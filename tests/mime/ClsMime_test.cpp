// The Mime object: loading, rendering and saving, parts and views, content-type predicates,
// header fields, content properties and bodies.
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/mime/ClsMime.h>

#include "support/BufferText.h"
#include "support/ClsMimeText.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Three direct parts: plain text at index 0, HTML at 1, and at 2 a multipart/alternative with two
// plain parts of its own. The tests address parts by these indexes and compare the short bodies,
// so a change here reaches most of them. The line break before a delimiter belongs to the
// delimiter, so the first body reads back as "first" with no CRLF.
const std::string kThreeParts = "From: a@example.com\r\n"
                                "Subject: Three\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                                "\r\n"
                                "--b1\r\n"
                                "Content-Type: text/plain\r\n\r\nfirst\r\n"
                                "--b1\r\n"
                                "Content-Type: text/html\r\n\r\n<p>second</p>\r\n"
                                "--b1\r\n"
                                "Content-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
                                "--b2\r\n"
                                "Content-Type: text/plain\r\n\r\ninner one\r\n"
                                "--b2\r\n"
                                "Content-Type: text/plain\r\n\r\ninner two\r\n"
                                "--b2--\r\n"
                                "--b1--\r\n";

// Exactly three header fields and no sub-parts; the header tests count up from that three. No
// boundary follows the body, so its closing CRLF is part of it and comes back as "The body.\r\n".
const std::string kPlain = "Subject: Hello\r\nFrom: a@example.com\r\n"
                           "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe body.\r\n";

// Takes a non-const reference, so callers need a named XString and not a temporary. The result is
// a separate std::string that stays valid when the XString changes or goes away.
std::string s(XString& x)
{
    return x.getUtf8();
}

// The call is expected to succeed even when the header lacks the field, in which case the text is
// empty. Tests therefore compare with "" to show that a field is gone.
std::string field(ClsMime& m, const char* name)
{
    XString n = xstr(name), out;
    EXPECT_TRUE(m.GetHeaderFieldX(n, out));
    return s(out);
}

std::string contentType(ClsMime& m)
{
    XString out;
    m.get_ContentTypeX(out);
    return s(out);
}

// Reads the body as text, in UTF-8 whatever charset the part is written in. Use binaryBody where
// exact bytes matter, since a NUL does not survive this route.
std::string decodedBody(ClsMime& m)
{
    XString out;
    EXPECT_TRUE(m.GetBodyDecodedX(out));
    return s(out);
}

// Returns the body's bytes with the transfer encoding undone. The std::string carries its own
// length, so NUL bytes in the middle take part in comparisons.
std::string binaryBody(ClsMime& m)
{
    DataBuffer out;
    EXPECT_TRUE(m.GetBodyBinary(out));
    return bytesOf(out);
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper; the
// calling test records the failure and runs on.
void load(ClsMime& m, const std::string& text)
{
    XString t = xstr(text);
    ASSERT_TRUE(m.LoadMimeX(t));
}

// GetPart hands over an object that the caller must delete, hence the unique_ptr. It is a view of
// the part inside the message and not a copy, and it is null when the index is out of range.
std::unique_ptr<ClsMime> part(ClsMime& m, int i)
{
    return std::unique_ptr<ClsMime>(m.GetPart(i));
}

using Getter = void (ClsMime::*)(XString&);
using Setter = void (ClsMime::*)(XString&);

// Calls a string property through a member pointer, so that tables of cases can name the property
// to read.
std::string get(ClsMime& m, Getter g)
{
    XString out;
    (m.*g)(out);
    return s(out);
}

// Counterpart of get. The setters take a non-const XString reference, so the value is first put
// into a local one.
void put(ClsMime& m, Setter p, const std::string& v)
{
    XString x = xstr(v);
    (m.*p)(x);
}

} // namespace

// ---- Loading, rendering, saving

TEST(ClsMime, LoadsRendersAndWalksAMessage)
{
    ClsMime m;
    load(m, kThreeParts);
    // Only direct children count: the two parts inside the third one are not added, so the answer
    // is 3 and not 5.
    EXPECT_EQ(m.get_NumParts(), 3);
    EXPECT_TRUE(m.IsMultipartMixed());
    // The field is stored as "Subject" and asked for in lower case, so this also checks that names
    // match without regard to case.
    EXPECT_EQ(field(m, "subject"), "Three");
    XString head, body;
    ASSERT_TRUE(m.GetEntireHeadX(head));
    EXPECT_NE(s(head).find("Subject: Three"), std::string::npos);
    // The head ends before the blank line that separates it from the body, so the separator must
    // not show up in it.
    EXPECT_EQ(s(head).find("\r\n\r\n"), std::string::npos);
    ASSERT_TRUE(m.GetEntireBodyX(body));
    EXPECT_NE(s(body).find("inner two"), std::string::npos);
    EXPECT_EQ(s(body).find("Subject"), std::string::npos);

    auto third = part(m, 2);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->IsMultipartAlternative());
    ASSERT_EQ(third->get_NumParts(), 2);
    // A view of a view: the inner part is reached through the third part's own index range, 0 to
    // 1.
    auto inner = part(*third, 1);
    EXPECT_EQ(decodedBody(*inner), "inner two");

    // What a message renders to loads into the same tree again.
    ClsMime again;
    load(again, mimeOf(m));
    EXPECT_EQ(again.get_NumParts(), 3);
    // The second rendering is compared with the first and not with the source text, so what is
    // required is that rendering settles after one pass.
    EXPECT_EQ(mimeOf(again), mimeOf(m));
}

TEST(ClsMime, BinaryLoadKeepsEverythingAfterANulByte)
{
    // The text is joined from pieces because a std::string built from a bare literal stops at its
    // first NUL. Each NUL is added as a one-character string, which keeps the bytes behind it.
    const std::string text = std::string("Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n"
                                         "--x\r\nContent-Type: application/octet-stream\r\n"
                                         "Content-Transfer-Encoding: binary\r\n\r\nA") +
                             std::string(1, '\0') +
                             "B\r\n--x\r\nContent-Type: text/plain\r\n\r\nT" +
                             std::string(1, '\0') + "U\r\n--x--\r\n";
    ClsMime m;
    ASSERT_TRUE(m.LoadMimeBinary(bufferOf(text)));
    ASSERT_EQ(m.get_NumParts(), 2);
    auto bin = part(m, 0);
    auto txt = part(m, 1);
    // The explicit length 3 is needed here too; without it the expected value would be just "A"
    // and the check would not cover the byte after the NUL.
    EXPECT_EQ(binaryBody(*bin), std::string("A\0B", 3));
    EXPECT_EQ(binaryBody(*txt), std::string("T\0U", 3));
    // A text body hands its NUL over as a space.
    EXPECT_EQ(decodedBody(*txt), "T U");

    TempDir dir;
    // The same bytes go through a file, to show that the path-based loader does not stop at the
    // NUL either.
    writeFileBytes(dir.file("nul.eml"), text);
    ClsMime fromFile;
    XString path = xstr(dir.file("nul.eml"));
    ASSERT_TRUE(fromFile.LoadMimeFileX(path));
    ASSERT_EQ(fromFile.get_NumParts(), 2);
    auto bin2 = part(fromFile, 0);
    EXPECT_EQ(binaryBody(*bin2), std::string("A\0B", 3));
}

TEST(ClsMime, SavesAndLoadsFilesAndReportsFileFailures)
{
    TempDir dir;
    ClsMime m;
    load(m, kThreeParts);
    XString emlPath = xstr(dir.file("m.eml")), xmlPath = xstr(dir.file("m.xml"));
    ASSERT_TRUE(m.SaveMimeX(emlPath));
    // The saved file must equal the in-memory rendering byte for byte, with no line-ending
    // conversion or added text.
    EXPECT_EQ(readFileBytes(dir.file("m.eml")), mimeOf(m));
    ASSERT_TRUE(m.SaveXmlX(xmlPath));

    ClsMime fromEml, fromXml;
    ASSERT_TRUE(fromEml.LoadMimeFileX(emlPath));
    EXPECT_EQ(mimeOf(fromEml), mimeOf(m));
    ASSERT_TRUE(fromXml.LoadXmlFileX(xmlPath));
    EXPECT_EQ(fromXml.get_NumParts(), 3);
    EXPECT_EQ(field(fromXml, "Subject"), "Three");

    // All seven members share one signature, so a single member pointer type covers them. The name
    // is the text expected in the log, without the X that ends the C++ name.
    struct Case {
        const char* what;
        bool (ClsMime::*member)(XString&);
        std::string path;
    };
    // Loading, body and append cases name a file that does not exist. Saving cases name a
    // directory that does not exist, so the file cannot be created.
    const Case cases[] = {
        {"LoadMimeFile", &ClsMime::LoadMimeFileX, dir.file("missing.eml")},
        {"LoadXmlFile", &ClsMime::LoadXmlFileX, dir.file("missing.xml")},
        {"SaveMime", &ClsMime::SaveMimeX, dir.file("no/such/dir/m.eml")},
        {"SaveXml", &ClsMime::SaveXmlX, dir.file("no/such/dir/m.xml")},
        {"SaveBody", &ClsMime::SaveBodyX, dir.file("no/such/dir/body")},
        {"SetBodyFromFile", &ClsMime::SetBodyFromFileX, dir.file("missing.txt")},
        {"AppendPartFromFile", &ClsMime::AppendPartFromFileX, dir.file("missing.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so neither the log nor the part can carry anything over from
        // the case before.
        ClsMime t;
        load(t, kPlain);
        XString p = xstr(c.path);
        EXPECT_FALSE((t.*c.member)(p));
        EXPECT_NE(logOf(t).find(c.what), std::string::npos) << logOf(t);
        // A failed call leaves the part as it was.
        EXPECT_EQ(field(t, "Subject"), "Hello");
        // AppendPartFromFile is the case to watch: on success it would turn the plain part into a
        // container with two parts. Zero parts shows that the file is read before any such change
        // is kept.
        EXPECT_EQ(t.get_NumParts(), 0);
    }
}

TEST(ClsMime, SavedAndCarriedMessagesKeepEveryByte)
{
    // A body that holds the placeholder's very text is saved with that text.
    TempDir dir;
    ClsMime m;
    // The body has the placeholder's characters as ordinary text plus an é, the UTF-8 bytes C3 A9.
    // Quoted-printable writes the é as =C3=A9 and leaves the braces alone, and no NUL may take the
    // placeholder's place in the file.
    XString body = xstr("{[0000]} caf\xc3\xa9\r\n");
    ASSERT_TRUE(m.SetBodyFromPlainTextX(body));
    XString path = xstr(dir.file("m.eml"));
    ASSERT_TRUE(m.SaveMimeX(path));
    const std::string saved = readFileBytes(dir.file("m.eml"));
    EXPECT_NE(saved.find("{[0000]} caf=C3=A9"), std::string::npos) << saved;
    EXPECT_EQ(saved.find('\0'), std::string::npos);

    // A message carried as message/rfc822 keeps its 8-bit bytes as they are.
    ClsMime latin;
    // Charset and encoding are set before the body, because setting a body picks an encoding only
    // when none is set. With 8bit in place the é is written raw, as the one Latin-1 byte E9.
    put(latin, &ClsMime::put_CharsetX, "iso-8859-1");
    put(latin, &ClsMime::put_EncodingX, "8bit");
    XString cafe = xstr("caf\xc3\xa9\r\n");
    ASSERT_TRUE(latin.SetBodyFromPlainTextX(cafe));
    ClsMime carrier;
    ASSERT_TRUE(carrier.NewMessageRfc822(&latin));
    XString latinPath = xstr(dir.file("latin.eml"));
    ASSERT_TRUE(latin.SaveMimeX(latinPath));
    const std::string latinBytes = readFileBytes(dir.file("latin.eml"));
    EXPECT_NE(latinBytes.find("caf\xe9\r\n"), std::string::npos);
    // The carrier's body is checked against the saved file's bytes. Had the message passed through
    // UTF-8 on its way in, E9 would have become C3 A9 and the two would differ.
    EXPECT_EQ(binaryBody(carrier), latinBytes);
}

TEST(ClsMime, XmlThatYieldsNoPartFailsAndChangesNothing)
{
    TempDir dir;
    // Three ways to yield no part: text that is not XML, well-formed XML with another root
    // element, and no text at all. Each is tried from a string and then from a file.
    for (const char* bad : {"not xml at all", "<other_root><a/></other_root>", ""}) {
        SCOPED_TRACE(bad);
        ClsMime m;
        load(m, kPlain);
        // The rendering is taken before the failing calls, so that comparing with it covers
        // header, body and structure in one check.
        const std::string before = mimeOf(m);
        XString x = xstr(bad);
        EXPECT_FALSE(m.LoadXmlX(x));
        EXPECT_NE(logOf(m).find("Failed to create MIME from XML"), std::string::npos);
        EXPECT_EQ(mimeOf(m), before);

        writeFileBytes(dir.file("bad.xml"), bad);
        XString path = xstr(dir.file("bad.xml"));
        EXPECT_FALSE(m.LoadXmlFileX(path));
        EXPECT_NE(logOf(m).find("Failed to create MIME from XML"), std::string::npos);
        EXPECT_EQ(mimeOf(m), before);
    }
    ClsMime src, dst;
    load(src, kThreeParts);
    XString xml;
    ASSERT_TRUE(src.GetXmlX(xml));
    EXPECT_NE(s(xml).find("<mime_message>"), std::string::npos);
    ASSERT_TRUE(dst.LoadXmlX(xml));
    EXPECT_EQ(dst.get_NumParts(), 3);
    auto inner = part(dst, 2);
    EXPECT_EQ(inner->get_NumParts(), 2);
}

// ---- Parts

TEST(ClsMime, RemovePartShiftsAndIgnoresIndexesOutOfRange)
{
    ClsMime m;
    load(m, kThreeParts);
    // Removing an index that does not exist counts as success and does nothing, unlike GetPart,
    // which returns null and logs the request.
    EXPECT_TRUE(m.RemovePart(5));
    EXPECT_TRUE(m.RemovePart(-1));
    EXPECT_EQ(m.get_NumParts(), 3);
    EXPECT_TRUE(m.RemovePart(0));
    ASSERT_EQ(m.get_NumParts(), 2);
    // With index 0 gone the HTML part moves down from 1 to 0. Indexes are positions and not
    // lasting identities, so code that removes parts must look them up again.
    auto first = part(m, 0);
    EXPECT_TRUE(first->IsHtml());

    // Two parts are left, so 2 is the first index past the end. It tests the exact limit, while -1
    // and 100 test both sides further out.
    for (int bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m.GetPart(bad), nullptr);
        const std::string log = logOf(m);
        EXPECT_NE(log.find("Failed to get MIME message part"), std::string::npos);
        EXPECT_NE(log.find("num_parts: 2"), std::string::npos) << log;
        EXPECT_NE(log.find("requested_part_index: " + std::to_string(bad)), std::string::npos);
    }
}

TEST(ClsMime, PartViewsChangeTheOneMessage)
{
    ClsMime m;
    load(m, kThreeParts);
    auto second = part(m, 1);
    XString name = xstr("X-Note"), value = xstr("set through a view");
    ASSERT_TRUE(second->SetHeaderFieldX(name, value));
    // No step writes the view back: the field set on the part is at once in the rendering of the
    // whole message.
    EXPECT_NE(mimeOf(m).find("X-Note: set through a view"), std::string::npos);
    XString body = xstr("<b>changed</b>");
    ASSERT_TRUE(second->SetBodyFromHtmlX(body));
    auto again = part(m, 1);
    EXPECT_EQ(decodedBody(*again), "<b>changed</b>");
    // The flag of the multipart preamble belongs to each part.
    auto alt = part(m, 2);
    alt->put_UseMmDescription(false);
    EXPECT_TRUE(m.get_UseMmDescription());
    // A newly made view of the same part reads false, so the flag is kept with the part and not
    // with the view object that set it. The root still reads true.
    EXPECT_FALSE(part(m, 2)->get_UseMmDescription());
}

TEST(ClsMime, AppendPartMakesAContainerOfAPlainPart)
{
    ClsMime m, other;
    load(m, kPlain);
    load(other, "Content-Type: text/plain\r\nX-Other: 1\r\n\r\nother body");
    // A plain part cannot hold children, so its whole content moves down into a new first child
    // and the root becomes multipart/mixed. The appended message follows as the second child.
    ASSERT_TRUE(m.AppendPart(other));
    EXPECT_TRUE(m.IsMultipartMixed());
    EXPECT_EQ(field(m, "Subject"), "");
    // The one field left on the root is its new Content-Type. Subject and From went down with the
    // old content, which is why the root's Subject is now empty.
    EXPECT_EQ(m.get_NumHeaderFields(), 1);
    XString b;
    m.get_BoundaryX(b);
    EXPECT_EQ(s(b).substr(s(b).size() - 5), "_.MIX");
    ASSERT_EQ(m.get_NumParts(), 2);
    auto old = part(m, 0);
    EXPECT_EQ(field(*old, "Subject"), "Hello");
    EXPECT_EQ(decodedBody(*old), "The body.\r\n");
    auto added = part(m, 1);
    EXPECT_EQ(field(*added, "X-Other"), "1");

    // A copy: later changes to either do not reach the other.
    XString v = xstr("2");
    XString n = xstr("X-Other");
    ASSERT_TRUE(other.SetHeaderFieldX(n, v));
    EXPECT_EQ(field(*part(m, 1), "X-Other"), "1");

    // A part appended to its own message, through a view of one of the message's parts.
    auto view = part(m, 0);
    ASSERT_TRUE(m.AppendPart(*view));
    // The copy must be taken before the list grows. The message has 2 parts, appending the view
    // makes 3, and appending the message to itself adds a fourth that contains those 3. A copy
    // taken too late would contain itself.
    ASSERT_TRUE(m.AppendPart(m));
    EXPECT_EQ(m.get_NumParts(), 4);
    EXPECT_EQ(part(m, 3)->get_NumParts(), 3);
    // The view made before both appends still reads its part, so growing the list of parts does
    // not disturb existing views.
    EXPECT_EQ(field(*view, "Subject"), "Hello");
}

TEST(ClsMime, FilePartBuilderChoosesTypeEncodingAndNames)
{
    TempDir dir;
    // The bytes end in two NULs, so the length 10 is given explicitly; the same length is used
    // when the attachment is read back.
    writeFileBytes(dir.file("logo.png"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    writeFileBytes(dir.file("note.txt"), "plain ascii\r\n");
    writeFileBytes(dir.file("latin.txt"), "caf\xe9\r\n");
    // The directory name contains a dot and the file name does not. A search for the extension
    // over the whole path would find "d/README"; the right result is no extension, and so
    // application/octet-stream.
    ASSERT_EQ(0, runCommand("mkdir -p '" + dir.file("v1.d") + "'"));
    writeFileBytes(dir.file("v1.d/README"), "x");
    // The two XML files declare their charset in the first line, one with double and one with
    // single quotes. Both forms must be understood, and the value reads back in lower case.
    writeFileBytes(dir.file("doc.xml"), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
    writeFileBytes(dir.file("quoted.xml"), "<?xml version='1.0' encoding='UTF-8'?><a/>");

    ClsMime m;
    load(m, kPlain);
    XString png = xstr(dir.file("logo.png"));
    ASSERT_TRUE(m.AppendPartFromFileX(png));
    ASSERT_EQ(m.get_NumParts(), 2);
    // The message was plain, so it was wrapped first: index 0 holds the old content and the
    // attachment is at index 1.
    auto att = part(m, 1);
    EXPECT_EQ(contentType(*att), "image/png");
    EXPECT_EQ(get(*att, &ClsMime::get_NameX), "logo.png");
    EXPECT_EQ(get(*att, &ClsMime::get_FilenameX), "logo.png");
    EXPECT_EQ(get(*att, &ClsMime::get_DispositionX), "attachment");
    EXPECT_EQ(get(*att, &ClsMime::get_EncodingX), "base64");
    EXPECT_EQ(binaryBody(*att), std::string("\x89PNG\r\n\x1a\n\0\0", 10));

    struct Case {
        std::string file;
        const char* type;
        const char* encoding;
        const char* charset;
        const char* disposition;
        const char* name;
    };
    // Text files get no disposition, and 7bit or quoted-printable depending on whether they hold
    // bytes above 127. The file of unknown type gets base64 and is marked as an attachment. An
    // empty column means that the property must read as empty.
    const Case cases[] = {
        {"note.txt", "text/plain", "7bit", "", "", ""},
        {"latin.txt", "text/plain", "quoted-printable", "", "", ""},
        {"v1.d/README", "application/octet-stream", "base64", "", "attachment", ""},
        {"doc.xml", "text/xml", "7bit", "iso-8859-1", "", ""},
        {"quoted.xml", "text/xml", "7bit", "utf-8", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ClsMime p;
        XString path = xstr(dir.file(c.file));
        ASSERT_TRUE(p.SetBodyFromFileX(path));
        EXPECT_EQ(contentType(p), c.type);
        EXPECT_EQ(get(p, &ClsMime::get_EncodingX), c.encoding);
        EXPECT_EQ(get(p, &ClsMime::get_CharsetX), c.charset);
        EXPECT_EQ(get(p, &ClsMime::get_DispositionX), c.disposition);
        EXPECT_EQ(get(p, &ClsMime::get_NameX), c.name);
    }
    // The Latin-1 file is held as UTF-8 and written back in quoted-printable.
    ClsMime latin;
    XString latinPath = xstr(dir.file("latin.txt"));
    ASSERT_TRUE(latin.SetBodyFromFileX(latinPath));
    // The file's single byte E9 is not valid UTF-8 here, so it is taken as Latin-1 and reads back
    // as the two bytes C3 A9.
    EXPECT_EQ(decodedBody(latin), "caf\xc3\xa9\r\n");
}

TEST(ClsMime, NewMultipartsDiscardTheOldPart)
{
    struct Case {
        bool (ClsMime::*make)();
        const char* type;
        const char* suffix;
    };
    const Case cases[] = {
        {&ClsMime::NewMultipartMixed, "multipart/mixed", "_.MIX"},
        {&ClsMime::NewMultipartRelated, "multipart/related", "_.REL"},
        {&ClsMime::NewMultipartAlternative, "multipart/alternative", "_.ALT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ClsMime m;
        // Starting from a message with parts and several fields makes the discarding visible:
        // afterwards there are no parts and just the Content-Type field.
        load(m, kThreeParts);
        ASSERT_TRUE((m.*c.make)());
        EXPECT_EQ(contentType(m), c.type);
        EXPECT_EQ(m.get_NumParts(), 0);
        EXPECT_EQ(m.get_NumHeaderFields(), 1);
        EXPECT_EQ(field(m, "Subject"), "");
        const std::string b = get(m, &ClsMime::get_BoundaryX);
        // Guards the substr calls below: with fewer than five characters, size() - 5 would wrap
        // around to a huge offset and substr would throw.
        ASSERT_GT(b.size(), 5u);
        EXPECT_EQ(b.substr(0, 14), "----=_varnock_");
        EXPECT_EQ(b.substr(b.size() - 5), c.suffix);
    }
}

TEST(ClsMime, NewMessageRfc822CarriesTheOtherMessage)
{
    ClsMime m, inner;
    load(m, kThreeParts);
    load(inner, kPlain);
    // A null argument is refused before anything is cleared, so the three parts are still there
    // afterwards.
    EXPECT_FALSE(m.NewMessageRfc822(nullptr));
    EXPECT_NE(logOf(m).find("NULL argument"), std::string::npos);
    EXPECT_EQ(m.get_NumParts(), 3);
    ASSERT_TRUE(m.NewMessageRfc822(&inner));
    EXPECT_EQ(contentType(m), "message/rfc822");
    // The carried message is the body of this part and not a child of it, so the part count is 0
    // and the text is read through the body.
    EXPECT_EQ(m.get_NumParts(), 0);
    EXPECT_EQ(field(m, "Subject"), "");
    EXPECT_EQ(binaryBody(m), mimeOf(inner));
    // Of itself: the text is taken before the part is cleared.
    ASSERT_TRUE(inner.NewMessageRfc822(&inner));
    EXPECT_NE(decodedBody(inner).find("The body."), std::string::npos);
}

TEST(ClsMime, ContentTypePredicates)
{
    using Pred = bool (ClsMime::*)();
    // The order matters: the names that hold are collected in this sequence and compared as a
    // list, so every case must name its predicates in the same order, IsPlainText before IsText
    // for example.
    const std::vector<std::pair<const char*, Pred>> preds = {
        {"IsMultipart", &ClsMime::IsMultipart},
        {"IsPlainText", &ClsMime::IsPlainText},
        {"IsHtml", &ClsMime::IsHtml},
        {"IsXml", &ClsMime::IsXml},
        {"IsMultipartMixed", &ClsMime::IsMultipartMixed},
        {"IsMultipartAlternative", &ClsMime::IsMultipartAlternative},
        {"IsMultipartRelated", &ClsMime::IsMultipartRelated},
        {"IsText", &ClsMime::IsText},
        {"IsApplicationData", &ClsMime::IsApplicationData},
        {"IsImage", &ClsMime::IsImage},
        {"IsAudio", &ClsMime::IsAudio},
        {"IsVideo", &ClsMime::IsVideo},
    };
    // The names of the predicates that hold, in the order above.
    struct Case {
        const char* type;
        std::vector<std::string> holding;
    };
    // Type names match in any case. A bare "text" without a subtype satisfies no predicate, not
    // even IsText, and multipart/signed is a multipart but none of the three specific kinds.
    const Case cases[] = {
        {"TEXT/PLAIN", {"IsPlainText", "IsText"}},
        {"text/html", {"IsHtml", "IsText"}},
        {"text/xml", {"IsXml", "IsText"}},
        {"text/csv", {"IsText"}},
        {"text", {}},
        {"multipart/MIXED", {"IsMultipart", "IsMultipartMixed"}},
        {"multipart/alternative", {"IsMultipart", "IsMultipartAlternative"}},
        {"multipart/related", {"IsMultipart", "IsMultipartRelated"}},
        {"multipart/signed", {"IsMultipart"}},
        {"application/pdf", {"IsApplicationData"}},
        {"Image/png", {"IsImage"}},
        {"audio/ogg", {"IsAudio"}},
        {"video/mp4", {"IsVideo"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ClsMime m;
        put(m, &ClsMime::put_ContentTypeX, c.type);
        std::vector<std::string> holding;
        for (const auto& p : preds)
            if ((m.*p.second)()) holding.push_back(p.first);
        // Comparing whole lists also catches a predicate that holds when it should not, which
        // checking the expected names alone would miss.
        EXPECT_EQ(holding, c.holding);
    }
    ClsMime m;
    EXPECT_FALSE(m.IsAttachment());
    put(m, &ClsMime::put_DispositionX, "Attachment");
    EXPECT_TRUE(m.IsAttachment());
    XString v;
    m.get_VersionX(v);
    EXPECT_EQ(s(v), "1.0.0");
}

// ---- Views that outlive their parts

TEST(ClsMime, ViewsOfRemovedOrReloadedPartsStaySafe)
{
    // Held by pointer so that the root object can be destroyed at the end of the test while views
    // of its tree are still in use.
    auto root = std::make_unique<ClsMime>();
    load(*root, kThreeParts);
    auto v0 = part(*root, 0);
    auto v1 = part(*root, 1);
    auto v2 = part(*root, 2);
    auto inner = part(*v2, 1);

    // Removing through the root: the removed part's view turns into a new empty part.
    ASSERT_TRUE(root->RemovePart(1));
    EXPECT_EQ(v1->get_NumParts(), 0);
    EXPECT_NE(logOf(*v1).find("was removed from its message"), std::string::npos);
    EXPECT_EQ(contentType(*v1), "");
    XString n = xstr("X-Stale"), val = xstr("1");
    // Writing through the stale view succeeds, but it lands in the view's own new part. The next
    // check shows that nothing of it reaches the message.
    EXPECT_TRUE(v1->SetHeaderFieldX(n, val));
    EXPECT_EQ(mimeOf(*root).find("X-Stale"), std::string::npos);
    EXPECT_EQ(decodedBody(*v0), "first");
    // The third part has moved from index 2 to 1, yet the view below it still reads the same text:
    // views follow their part and not its position.
    EXPECT_EQ(decodedBody(*inner), "inner two");

    // Reloading through one view: its own sub-part views go stale, the others do not.
    load(*v2, kPlain);
    EXPECT_EQ(field(*v2, "Subject"), "Hello");
    EXPECT_EQ(inner->get_NumHeaderFields(), 0);
    EXPECT_EQ(decodedBody(*inner), "");
    EXPECT_EQ(decodedBody(*v0), "first");
    // The reload replaced the content in place, so the root sees it too. The index is 1 because
    // one part was removed earlier.
    auto reloaded = part(*root, 1);
    EXPECT_EQ(field(*reloaded, "Subject"), "Hello");

    // Every rebuilding member of an ancestor leaves the views below it safe.
    using Rebuild = std::function<void(ClsMime&)>;
    // Each entry destroys or replaces the part at index 2, of which the loop below holds a view.
    // RemovePart must therefore name that same index.
    const std::vector<std::pair<const char*, Rebuild>> rebuilds = {
        {"LoadMime", [](ClsMime& m) { load(m, kPlain); }},
        {"LoadXml",
         [](ClsMime& m) {
             ClsMime src;
             load(src, kPlain);
             XString x;
             src.GetXmlX(x);
             ASSERT_TRUE(m.LoadXmlX(x));
         }},
        {"NewMultipartMixed", [](ClsMime& m) { m.NewMultipartMixed(); }},
        {"NewMessageRfc822", [](ClsMime& m) { m.NewMessageRfc822(&m); }},
        {"RemovePart", [](ClsMime& m) { m.RemovePart(2); }},
    };
    for (const auto& r : rebuilds) {
        SCOPED_TRACE(r.first);
        ClsMime m;
        load(m, kThreeParts);
        auto child = part(m, 2);
        auto grandchild = part(*child, 0);
        r.second(m);
        // The grandchild is used before the child, so it has to notice by itself that its part is
        // gone, without the child having been touched first.
        EXPECT_EQ(grandchild->get_NumParts(), 0);
        EXPECT_EQ(child->get_NumParts(), 0);
        XString out;
        EXPECT_TRUE(grandchild->GetMimeX(out));
        EXPECT_TRUE(child->GetXmlX(out));
        EXPECT_FALSE(child->IsMultipart());
    }

    // Views keep the tree alive after the object they came from is gone.
    root.reset();
    EXPECT_EQ(decodedBody(*v0), "first");
    EXPECT_EQ(field(*reloaded, "Subject"), "Hello");
}

// ---- Header fields

TEST(ClsMime, HeaderFieldsSetAddAndList)
{
    ClsMime m;
    load(m, kPlain);
    // Spaces around both name and value are dropped, so the field is found as "x-tag" with the
    // value "one".
    XString name = xstr("  X-Tag "), value = xstr("  one  ");
    ASSERT_TRUE(m.SetHeaderFieldX(name, value));
    EXPECT_EQ(field(m, "x-tag"), "one");
    XString two = xstr("two");
    ASSERT_TRUE(m.AddHeaderField(name, two));
    const int count = m.get_NumHeaderFields();
    // Three fields from kPlain, one set and one added make five. Adding does not look for an
    // existing field of the same name, so X-Tag is now there twice.
    EXPECT_EQ(count, 5);
    XString n, v;
    m.GetHeaderFieldNameX(count - 1, n);
    m.GetHeaderFieldValueX(count - 1, v);
    EXPECT_EQ(s(n), "X-Tag");
    EXPECT_EQ(s(v), "two");
    // Valid indexes run from 0 to count - 1. Both strings still hold the text of the calls above,
    // so reading them as empty shows that an index out of range clears the output.
    m.GetHeaderFieldNameX(count, n);
    m.GetHeaderFieldValueX(-1, v);
    EXPECT_EQ(s(n), "");
    EXPECT_EQ(s(v), "");
    // Setting replaces every field of the name; an empty value removes them.
    XString three = xstr("three"), empty = xstr("");
    ASSERT_TRUE(m.SetHeaderFieldX(name, three));
    EXPECT_EQ(m.get_NumHeaderFields(), 4);
    ASSERT_TRUE(m.SetHeaderFieldX(name, empty));
    EXPECT_EQ(m.get_NumHeaderFields(), 3);
    EXPECT_EQ(field(m, "X-Tag"), "");
    // Encoded words are decoded on the way out.
    XString subject = xstr("Subject"), encoded = xstr("=?utf-8?Q?Gr=C3=BC=C3=9Fe?=");
    ASSERT_TRUE(m.SetHeaderFieldX(subject, encoded));
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9f" and
    // "e" written together would be read as one longer escape.
    EXPECT_EQ(field(m, "Subject"), "Gr\xc3\xbc\xc3\x9f"
                                   "e");
    // A content field changes the cached values.
    XString ct = xstr("Content-Type"), html = xstr("text/html; charset=utf-8");
    // Written as a raw header field and not through the content properties, yet IsHtml and the
    // charset must follow it at once.
    ASSERT_TRUE(m.SetHeaderFieldX(ct, html));
    EXPECT_TRUE(m.IsHtml());
    EXPECT_EQ(get(m, &ClsMime::get_CharsetX), "utf-8");
}

TEST(ClsMime, HeaderFieldNamesAndValuesCannotInjectLines)
{
    // A name must be printable characters without space or colon. The cases cover an empty name,
    // both forbidden characters, both kinds of line break and a control character; each is refused
    // and the field count stays the same.
    const char* badNames[] = {"", "Bad Name", "Bad:Name", "X-A\r\nBcc", "X-A\nBcc", "X-\x01"};
    for (const char* bad : badNames) {
        SCOPED_TRACE(bad);
        ClsMime m;
        load(m, kPlain);
        const int before = m.get_NumHeaderFields();
        XString name = xstr(bad), value = xstr("v");
        EXPECT_FALSE(m.SetHeaderFieldX(name, value));
        EXPECT_NE(logOf(m).find("RFC 5322 field name"), std::string::npos);
        EXPECT_FALSE(m.AddHeaderField(name, value));
        EXPECT_EQ(m.get_NumHeaderFields(), before);
        EXPECT_EQ(mimeOf(m).find("Bcc"), std::string::npos);
    }
    const char* badValues[] = {"x\r\nBcc: evil@example.com", "x\nBcc: evil@example.com",
                               "x\rBcc: evil@example.com", "\r\nBcc: evil@example.com"};
    for (const char* bad : badValues) {
        SCOPED_TRACE(bad);
        ClsMime m;
        load(m, kPlain);
        // Unlike bad names, bad values are accepted. The address puts the line break inside a
        // quoted display name, so the structured To field is tested as well as the free text of
        // Subject.
        XString subject = xstr("Subject"), to = xstr("To"), value = xstr(bad),
                addr = xstr(std::string("\"Eve") + bad + "\" <eve@example.com>");
        ASSERT_TRUE(m.SetHeaderFieldX(subject, value));
        ASSERT_TRUE(m.AddHeaderField(to, addr));
        // Whatever the text is made of, no line of the rendered header begins a new field.
        ClsMime reread;
        load(reread, mimeOf(m));
        EXPECT_EQ(field(reread, "Bcc"), "");
        // Equal counts show that no extra field of any name came into being and that none was
        // lost, which the look-up of Bcc alone would not tell.
        EXPECT_EQ(reread.get_NumHeaderFields(), m.get_NumHeaderFields());
    }
}

// ---- Content properties

TEST(ClsMime, ContentPropertiesTrimLowerAndKeepParameters)
{
    struct Case {
        const char* what;
        Setter set;
        Getter get;
        std::string value;
        std::string expected;
        std::string inHeader;
    };
    // The header keeps the case that was set while most getters return lower case: "  Base64 " is
    // written as Base64 and read as base64. File name, name and boundary keep their case when read
    // as well, since case can matter there.
    const Case cases[] = {
        {"ContentType", &ClsMime::put_ContentTypeX, &ClsMime::get_ContentTypeX, "Text/HTML",
         "text/html", "Text/HTML"},
        {"Charset", &ClsMime::put_CharsetX, &ClsMime::get_CharsetX, " ISO-8859-1 ", "iso-8859-1",
         "charset"},
        {"Encoding", &ClsMime::put_EncodingX, &ClsMime::get_EncodingX, "  Base64 ", "base64",
         "Content-Transfer-Encoding: Base64"},
        {"Disposition", &ClsMime::put_DispositionX, &ClsMime::get_DispositionX, " INLINE ",
         "inline", "Content-Disposition: INLINE"},
        {"Filename", &ClsMime::put_FilenameX, &ClsMime::get_FilenameX, " Report.PDF ", "Report.PDF",
         "filename=\"Report.PDF\""},
        {"Name", &ClsMime::put_NameX, &ClsMime::get_NameX, "Data.Bin", "Data.Bin",
         "name=\"Data.Bin\""},
        {"Boundary", &ClsMime::put_BoundaryX, &ClsMime::get_BoundaryX, "AbC", "AbC",
         "boundary=\"AbC\""},
        {"Protocol", &ClsMime::put_ProtocolX, &ClsMime::get_ProtocolX,
         "Application/X-Pkcs7-Signature", "application/x-pkcs7-signature", "protocol="},
        {"Micalg", &ClsMime::put_MicalgX, &ClsMime::get_MicalgX, "SHA-256", "sha-256", "micalg="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsMime m;
        // The field starts with two parameters, so that a setter which rewrites the whole
        // Content-Type instead of one parameter would be noticed.
        load(m, "Content-Type: text/plain; charset=us-ascii; format=flowed\r\n\r\nx");
        put(m, c.set, c.value);
        EXPECT_EQ(get(m, c.get), c.expected);
        XString head;
        m.GetEntireHeadX(head);
        EXPECT_NE(s(head).find(c.inHeader), std::string::npos) << s(head);
        // The other parameters of the field stay (format belongs to text/plain only).
        if (c.set != &ClsMime::put_CharsetX && c.set != &ClsMime::put_ContentTypeX) {
            EXPECT_NE(s(head).find("us-ascii"), std::string::npos) << s(head);
            EXPECT_NE(s(head).find("format=flowed"), std::string::npos) << s(head);
        }
    }
    ClsMime m;
    put(m, &ClsMime::put_FilenameX, "a.txt");
    // Setting a file name on a part without a disposition also makes it an attachment, because the
    // name is a parameter of that field. Emptying the disposition then removes the whole field,
    // file name included.
    EXPECT_EQ(get(m, &ClsMime::get_DispositionX), "attachment");
    put(m, &ClsMime::put_DispositionX, "");
    XString head;
    m.GetEntireHeadX(head);
    EXPECT_EQ(s(head).find("Content-Disposition"), std::string::npos);
}

// ---- Bodies

TEST(ClsMime, TextBodiesAreStoredAsGivenAndLabelled)
{
    struct Case {
        const char* what;
        bool (ClsMime::*set)(XString&);
        std::string text;
        const char* type;
        const char* encoding;
        const char* charset;
        const char* encodedHas;
    };
    // The é is given as UTF-8 although the META tag names Latin-1. The tag decides only how the
    // body is written out; the text passed in is UTF-8 either way.
    const std::string latinHtml = "<html><head><meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=ISO-8859-1\"></head>"
                                  "<body>caf\xc3\xa9</body></html>";
    const std::string utf8Html = "<html><head><meta charset=\"utf-8\"></head>"
                                 "<body>caf\xc3\xa9</body></html>";
    const Case cases[] = {
        {"plain", &ClsMime::SetBodyFromPlainTextX, "line one\r\nline two", "text/plain", "7bit", "",
         "line one"},
        {"plain 8-bit", &ClsMime::SetBodyFromPlainTextX, "caf\xc3\xa9", "text/plain",
         "quoted-printable", "", "caf=C3=A9"},
        {"xml", &ClsMime::SetBodyFromXmlX, "<a>b</a>", "text/xml", "7bit", "", "<a>b</a>"},
        {"html ascii", &ClsMime::SetBodyFromHtmlX, "<p>hi</p>", "text/html", "7bit", "",
         "<p>hi</p>"},
        // Stored once as UTF-8; written in the META charset, so é is one Latin-1 byte.
        {"html latin-1", &ClsMime::SetBodyFromHtmlX, latinHtml, "text/html", "quoted-printable",
         "iso-8859-1", "caf=E9"},
        {"html utf-8", &ClsMime::SetBodyFromHtmlX, utf8Html, "text/html", "quoted-printable",
         "utf-8", "caf=C3=A9"},
        {"html 8-bit, no META", &ClsMime::SetBodyFromHtmlX, "<p>caf\xc3\xa9</p>", "text/html",
         "quoted-printable", "utf-8", "caf=C3=A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClsMime m;
        XString text = xstr(c.text);
        ASSERT_TRUE((m.*c.set)(text));
        EXPECT_EQ(decodedBody(m), c.text);
        EXPECT_EQ(contentType(m), c.type);
        EXPECT_EQ(get(m, &ClsMime::get_EncodingX), c.encoding);
        EXPECT_EQ(get(m, &ClsMime::get_CharsetX), c.charset);
        XString encoded;
        ASSERT_TRUE(m.GetBodyEncodedX(encoded));
        EXPECT_NE(s(encoded).find(c.encodedHas), std::string::npos) << s(encoded);
    }
    // A transfer encoding already set is kept.
    ClsMime m;
    // Must come before the body is set: for this ASCII text the automatic choice would be 7bit, so
    // base64 afterwards shows that the earlier setting won.
    put(m, &ClsMime::put_EncodingX, "base64");
    XString t = xstr("kept");
    ASSERT_TRUE(m.SetBodyFromPlainTextX(t));
    EXPECT_EQ(get(m, &ClsMime::get_EncodingX), "base64");
}

TEST(ClsMime, BinaryAndEncodedBodies)
{
    // Bytes that hold a NUL and the very text of the NUL placeholder come back exactly.
    const std::string bytes = std::string("\0\x01\xff", 3) + "{[0000]}" + std::string(1, '\0');
    ClsMime m;
    put(m, &ClsMime::put_ContentTypeX, "application/x-thing");
    ASSERT_TRUE(m.SetBodyFromBinary(bufferOf(bytes)));
    EXPECT_EQ(binaryBody(m), bytes);
    EXPECT_EQ(get(m, &ClsMime::get_EncodingX), "base64");
    EXPECT_EQ(contentType(m), "application/x-thing");
    ClsMime again;
    // The bytes also have to survive a rendering to text and a second load, which works because
    // base64 leaves no NUL in the rendered message.
    load(again, mimeOf(m));
    EXPECT_EQ(binaryBody(again), bytes);

    struct Case {
        const char* encoding;
        const char* text;
        const char* body;
        const char* type;
    };
    // With no media type set, base64 implies application/octet-stream and the other encodings
    // imply text/plain. In the quoted-printable case "=\r\n" is a soft line break and disappears,
    // so "caf=C3=A9=\r\n!" becomes "café!".
    const Case cases[] = {
        {"base64", "aGVsbG8=", "hello", "application/octet-stream"},
        {"BASE64", "aGVsbG8=", "hello", "application/octet-stream"},
        {"quoted-printable", "caf=C3=A9=\r\n!", "caf\xc3\xa9!", "text/plain"},
        {"7bit", "as it is", "as it is", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        ClsMime p;
        XString enc = xstr(c.encoding), text = xstr(c.text);
        ASSERT_TRUE(p.SetBodyFromEncodedX(enc, text));
        EXPECT_EQ(binaryBody(p), c.body);
        EXPECT_EQ(contentType(p), c.type);
    }
    // A media type already set stays.
    ClsMime typed;
    put(typed, &ClsMime::put_ContentTypeX, "image/gif");
    XString enc = xstr("base64"), text = xstr("R0lG");
    ASSERT_TRUE(typed.SetBodyFromEncodedX(enc, text));
    EXPECT_EQ(contentType(typed), "image/gif");
}

TEST(ClsMime, SaveBodyWritesTextInThePartsCharset)
{
    TempDir dir;
    struct Case {
        const char* charset;
        std::string written;
    };
    const Case cases[] = {
        {"iso-8859-1", "caf\xe9"},
        {"utf-8", "caf\xc3\xa9"},
        {"", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        ClsMime m;
        XString t = xstr("caf\xc3\xa9");
        ASSERT_TRUE(m.SetBodyFromPlainTextX(t));
        // Set after the body on purpose: the stored text does not change, and the conversion
        // happens when the body is saved. Latin-1 gives one byte for é, while utf-8 and an empty
        // charset both give two.
        put(m, &ClsMime::put_CharsetX, c.charset);
        XString path = xstr(dir.file("body.txt"));
        ASSERT_TRUE(m.SaveBodyX(path));
        EXPECT_EQ(readFileBytes(dir.file("body.txt")), c.written);
    }
    // Bytes of a part that is not text are written as they are.
    ClsMime bin;
    put(bin, &ClsMime::put_ContentTypeX, "application/octet-stream");
    put(bin, &ClsMime::put_CharsetX, "iso-8859-1");
    // The first two bytes would be a valid é in UTF-8. If the Latin-1 charset were applied to this
    // non-text part they would shrink to the single byte E9, so all four bytes must come back
    // unchanged.
    const std::string bytes("\xc3\xa9\0\xff", 4);
    ASSERT_TRUE(bin.SetBodyFromBinary(bufferOf(bytes)));
    XString path = xstr(dir.file("body.bin"));
    ASSERT_TRUE(bin.SaveBodyX(path));
    EXPECT_EQ(readFileBytes(dir.file("body.bin")), bytes);
}
