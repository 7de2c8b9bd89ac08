/*
 * Checks MimeMessage2 by loading literal message text, building trees through setters and
 * rendering them back to bytes. Text goes in through parse, and body, field and render turn one
 * node's decoded body, one header field or the whole written message into a std::string that can
 * be compared. Expected text bodies are UTF-8 whatever charset the message declares, unless the
 * body is kept opaque. The tests share only the constant kMixed, which they read and copy but do
 * not change, so they do not depend on the order in which they run.
 */
#include <varnock/foundation/LogBase.h>
#include <varnock/mime/MimeMessage2.h>
#include <varnock/mime/Rfc822Address.h>
#include <varnock/mime/SharedMime.h>

#include <support/RecordingLog.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

// Takes the length from the buffer and not from a terminator, so bodies with NUL bytes compare in
// full. The result is the body as the node stores it, after transfer decoding and charset
// conversion.
std::string body(const MimeMessage2& m)
{
    return std::string(reinterpret_cast<const char*>(m.getBodyData().getData2()),
                       m.getBodyData().getSize());
}

std::string field(const MimeMessage2& m, const char* name)
{
    StringBuffer v;
    m.getHeaderField(name, v);
    return v.getString();
}

// Renders into a fresh buffer and copies by size, so binary output survives. The node is const
// here, so a test can render the same tree several times and change settings in between.
std::string render(const MimeMessage2& m)
{
    DataBuffer out;
    m.getMimeBytes(out);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// Returns void because ASSERT_TRUE needs that. A failed load leaves only this helper, and the
// calling test goes on, which is why callers assert the number of parts before they index with
// getPart.
void parse(MimeMessage2& m, const std::string& text, LogBase* log = nullptr)
{
    ASSERT_TRUE(m.loadMimeBytes(text.data(), static_cast<u32>(text.size()), log));
}

// Dropping each CR is enough to get LF line ends, because in kMixed a CR stands only in front of
// an LF.
std::string toLf(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// The boundary holds a semicolon and a space, so it is read correctly only if the quoted parameter
// is honoured. The three parts differ on purpose: quoted-printable Latin-1 text, base64 image data
// with a charset parameter that does not apply to it, and a text body that starts with line
// breaks. Text before the first delimiter and after the closing one belongs to no part.
const std::string kMixed = "From: a@example.com\r\n"
                           "Subject: three parts\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b1; odd\"\r\n"
                           "\r\n"
                           "preamble text\r\n"
                           "--b1; odd\r\n"
                           "Content-Type: text/plain; charset=iso-8859-1\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"
                           "\r\n"
                           "caf=E9\r\n"
                           "--b1; odd\r\n"
                           "Content-Type: image/png; charset=utf-8; name=\"x.png\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=\"C:\\\\dir\\\\x.png\"\r\n"
                           "\r\n"
                           "iVBORw0KGgo=\r\n"
                           "--b1; odd\r\n"
                           "Content-Type: text/plain\r\n"
                           "\r\n"
                           "\r\n"
                           "\r\nlast\r\n"
                           "--b1; odd--\r\n"
                           "epilogue\r\n";

} // namespace

TEST(MimeMessage2, ParsesMultipartTreeAndContentFields)
{
    MimeMessage2 m;
    parse(m, kMixed);
    EXPECT_STREQ(m.getContentTypeStr(), "multipart/mixed");
    StringBuffer b;
    m.getBoundary(b);
    EXPECT_STREQ(b.getString(), "b1; odd");
    ASSERT_EQ(m.getNumParts(), 3);
    // A container that was split into parts has an empty body of its own: the preamble and the
    // epilogue do not end up there.
    EXPECT_EQ(m.getBodyData().getSize(), 0u);
    // The escape =E9 decodes to the byte E9, which the declared iso-8859-1 turns into the UTF-8
    // pair C3 A9. The charset name still tells what was declared, not how the body is stored.
    EXPECT_EQ(body(*m.getPart(0)), "caf\xC3\xA9");
    EXPECT_STREQ(m.getPart(0)->getCharsetName(), "iso-8859-1");
    const MimeMessage2* png = m.getPart(1);
    // The image declares charset=utf-8, but a charset on a non-text part is dropped, so its bytes
    // are not converted.
    EXPECT_STREQ(png->getCharsetName(), "");
    // The length 8 is given because this is binary data. It contains CR LF and a lone LF, which
    // must come through without line end changes.
    EXPECT_EQ(body(*png), std::string("\x89PNG\r\n\x1a\n", 8));
    StringBuffer name;
    png->getName(name);
    EXPECT_STREQ(name.getString(), "x.png");
    // Only the one blank line after the header goes: the body keeps its leading line breaks.
    EXPECT_EQ(body(*m.getPart(2)), "\r\n\r\nlast");
    EXPECT_EQ(field(m, "subject"), "three parts");
}

TEST(MimeMessage2, LineEndVariantsGiveTheSameTree)
{
    MimeMessage2 crlf;
    parse(crlf, kMixed);
    // Replaces each LF by a lone CR, which gives the third line end style.
    std::string cr;
    for (char c : toLf(kMixed))
        cr += c == '\n' ? '\r' : c;
    // The third part contains line breaks of its own, so equal bodies mean that LF and lone CR
    // have become CRLF in the stored text. The image is unaffected because its line break bytes
    // are hidden in base64 while the text is split.
    for (const std::string& text : {toLf(kMixed), cr}) {
        MimeMessage2 m;
        parse(m, text);
        ASSERT_EQ(m.getNumParts(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(body(*m.getPart(i)), body(*crlf.getPart(i))) << i;
    }
}

TEST(MimeMessage2, DelimiterEdgeCases)
{
    struct Case {
        const char* text;
        int parts;
        const char* lastBody;
    };
    // The line break in front of a delimiter belongs to the delimiter, not to the body, so "abc"
    // comes out the same with or without a final CRLF. Delimiters count only at the start of a
    // line, which is why "a--x" stays text.
    const Case cases[] = {
        // No closing delimiter: only the final CRLF goes.
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\nabc\r\n", 1, "abc"},
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\nabc", 1, "abc"},
        // Two delimiter lines with nothing between them give no part.
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n--x\r\n\r\nb\r\n--x--\r\n", 1,
         "b"},
        // A boundary inside a line is no delimiter.
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\na--x\r\n--x--", 1, "a--x"},
        // Transport padding after a delimiter.
        {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x  \r\n\r\nq\r\n--x--", 1, "q"},
    };
    // Checks the part at index parts - 1, so a row needs at least one part. The message that
    // yields no parts is therefore tested separately below the loop.
    for (const Case& c : cases) {
        MimeMessage2 m;
        parse(m, c.text);
        ASSERT_EQ(m.getNumParts(), c.parts) << c.text;
        EXPECT_EQ(body(*m.getPart(c.parts - 1)), c.lastBody) << c.text;
    }
    // A multipart body without any delimiter is kept whole and written back as it was.
    const std::string noDelimiter =
        "Content-Type: multipart/mixed; boundary=missing\r\n\r\nplain text\r\nmore\r\n";
    MimeMessage2 m;
    parse(m, noDelimiter);
    EXPECT_EQ(m.getNumParts(), 0);
    EXPECT_EQ(body(m), "plain text\r\nmore\r\n");
    // Searches for the body instead of comparing the whole output, so the layout of the written
    // header does not matter here.
    EXPECT_NE(render(m).find("plain text\r\nmore\r\n"), std::string::npos);
}

TEST(MimeMessage2, HeaderOnlyAndBlankStarts)
{
    MimeMessage2 a;
    // There is no blank line and no final line break, so the whole input is header and the last
    // field still ends cleanly at the end of the data.
    parse(a, "Subject: only\r\nX-A: b");
    EXPECT_EQ(field(a, "x-a"), "b");
    EXPECT_EQ(body(a), "");
    MimeMessage2 fallback;
    // The text after the blank line is not kept. The body becomes a fixed placeholder instead, and
    // bare LF is accepted as line end here too.
    fallback.loadHeaderOnly("Content-Type: text/plain\n\nlost body");
    EXPECT_STREQ(fallback.getContentTypeStr(), "text/plain");
    EXPECT_EQ(body(fallback), "(multipart MIME message)");

    Charset latin1;
    latin1.setByName("iso-8859-1");
    MimeMessage2 encoded;
    // Y2Fm6Q== decodes to 63 61 66 E9. The charset argument then says how to read those bytes, so
    // E9 is stored as C3 A9.
    encoded.setBodyFromEncodedText("base64", "Y2Fm6Q==", latin1);
    EXPECT_EQ(body(encoded), "caf\xC3\xA9");
    // Each call replaces the previous body. The "=" at the line end is a soft break: it vanishes
    // together with the CRLF, while the space before it stays.
    encoded.setBodyFromEncodedText("quoted-printable", "caf=E9 =\r\nsoft", latin1);
    EXPECT_EQ(body(encoded), "caf\xC3\xA9 soft");
    encoded.setBodyFromEncodedText("8bit", "caf\xE9", latin1);
    EXPECT_EQ(body(encoded), "caf\xC3\xA9");
    DataBuffer inLatin1;
    // Converts the stored UTF-8 on request, so the pair C3 A9 becomes the single byte E9 again.
    encoded.getBodyInCodePage(inLatin1, 28591);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inLatin1.getData2()), inLatin1.getSize()),
              "caf\xE9");

    MimeMessage2 b;
    // The first blank line ends an empty header, and the second one is already body text.
    parse(b, "\r\n\r\nbody after two lines");
    EXPECT_EQ(b.getNumHeaderFields(), 0);
    EXPECT_EQ(body(b), "\r\nbody after two lines");
}

TEST(MimeMessage2, NulBytesTravelAndLengthIsHonoured)
{
    // The length 6 is needed because a std::string made from a bare literal would stop at the
    // first NUL, leaving only "a".
    const std::string text = std::string("Content-Type: application/octet-stream\r\n"
                                         "Content-Transfer-Encoding: binary\r\n\r\n") +
                             std::string("a\0b\0\0c", 6) + "tail";
    MimeMessage2 m;
    parse(m, text);
    EXPECT_EQ(body(m), std::string("a\0b\0\0ctail", 10));
    // The message declared binary, but after loading the node reports base64, and the raw encoded
    // body below agrees: the ten bytes fill three groups of three with one left over, giving 16
    // characters ending in "==".
    EXPECT_STREQ(m.getTransferEncodingStr(), "base64");
    StringBuffer raw;
    m.getEncodedBodyRaw(raw);
    EXPECT_STREQ(raw.getString(), "YQBiAABjdGFpbA==\r\n");

    // The placeholder helpers: escaping then restoring gives the bytes back.
    const std::string bytes("\0x{[0000]\0", 10);
    // The input has NULs at both ends and brackets and zeros as plain text between them, so
    // restoring has to tell real placeholders from ordinary characters.
    DataBuffer escaped;
    ASSERT_TRUE(MimeMessage2::escapeNulBytes(bytes.data(), 10, escaped));
    DataBuffer restored;
    // One byte less than the buffer size is passed, because the escaped buffer ends in an extra
    // byte that is not part of the text. Passing the full size would hand that byte on to the
    // restore step.
    MimeMessage2::restoreNulBytes(escaped.getData2(), escaped.getSize() - 1, restored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(restored.getData2()), restored.getSize()), bytes);
}

TEST(MimeMessage2, DecodeLimitKeepsBigBodiesOpaque)
{
    std::string text = "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    // The message is 1048 bytes long, below the limit of 2000, but each E9 takes two bytes in
    // UTF-8, so the converted body alone would need 2000.
    text += std::string(1000, '\xE9');
    varnock_test::RecordingLog log;
    MimeMessage2 m;
    // The limit must be set before loading, since it is during the load that the parser decides
    // what to decode and what to keep as it is.
    m.setDecodeLimit(2000);
    parse(m, text, &log);
    EXPECT_TRUE(m.isOpaqueBody());
    // An opaque body is the original Latin-1 bytes, not UTF-8. Code that reads bodies has to look
    // at isOpaqueBody before it treats them as converted text.
    EXPECT_EQ(body(m), std::string(1000, '\xE9'));
    EXPECT_TRUE(log.all().find("decoding limit") != std::string::npos) << log.all();
    // The opaque body is written back byte for byte.
    EXPECT_EQ(render(m).substr(render(m).size() - 1000), std::string(1000, '\xE9'));

    // Parts cost memory of their own: too many for the limit keep the multipart body whole.
    std::string many = "Content-Type: multipart/mixed; boundary=p\r\n\r\n";
    // A part takes only 10 bytes of text here, about 10 KB in all. Against a limit of 100000 that
    // would fit easily, so the refusal shows that more than 100 bytes are charged for each part.
    // The limit of 4000000 further down leaves 4000 for each and is enough.
    for (int i = 0; i < 1000; ++i)
        many += "--p\r\n\r\nx\r\n";
    many += "--p--\r\n";
    MimeMessage2 parts;
    parts.setDecodeLimit(100000);
    // The log is the one used for the first load, so the check below looks for wording that the
    // first message does not contain.
    parse(parts, many, &log);
    EXPECT_EQ(parts.getNumParts(), 0);
    EXPECT_TRUE(parts.isOpaqueBody());
    EXPECT_TRUE(log.all().find("more parts than the decoding limit") != std::string::npos);
    MimeMessage2 fits;
    fits.setDecodeLimit(4000000);
    parse(fits, many);
    EXPECT_EQ(fits.getNumParts(), 1000);

    std::string nuls = "Content-Type: application/octet-stream\r\n\r\n" + std::string(1000, '\0');
    MimeMessage2 n;
    n.setDecodeLimit(100);
    // Calls the loader directly because this load is expected to fail and parse would assert
    // success. Unlike the cases above, a body of NUL bytes over the limit is an error and not an
    // opaque body.
    EXPECT_FALSE(n.loadMimeBytes(nuls.data(), static_cast<u32>(nuls.size()), &log));
}

TEST(MimeMessage2, DeepNestingIsBoundedAndCostsNoStack)
{
    const int depth = 100000;
    std::string open;
    std::string close;
    open.reserve(depth * 50);
    for (int i = 0; i < depth; ++i) {
        // Each body opens with its own delimiter, followed by the header of the next level.
        // Boundaries such as b1 and b10 share a prefix, so a delimiter has to be compared as a
        // whole line.
        open += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    }
    open += "Content-Type: text/plain\r\n\r\ncore";
    varnock_test::RecordingLog log;
    auto m = std::make_unique<MimeMessage2>();
    parse(*m, open, &log);
    int levels = 0;
    const MimeMessage2* node = m.get();
    // Walks down the first part of each node in a loop, since a recursive walk would itself use
    // stack for each level.
    while (node->getNumParts()) {
        node = node->getPart(0);
        ++levels;
    }
    // Exactly kMaxDepth containers are split. The node below them is a multipart too, but it keeps
    // everything deeper as one opaque body, so no text is lost and "core" can still be found in
    // the output.
    EXPECT_EQ(levels, MimeMessage2::kMaxDepth);
    EXPECT_TRUE(node->isOpaqueBody());
    EXPECT_TRUE(log.all().find("nested deeper") != std::string::npos) << log.all();
    EXPECT_NE(render(*m).find("\r\ncore"), std::string::npos);

    // A tree built deeper than the limit by an application renders and is destroyed without
    // recursion.
    auto root = std::make_unique<MimeMessage2>();
    root->newMultipartMixed();
    MimeMessage2* at = root.get();
    for (int i = 0; i < depth; ++i) {
        auto child = std::make_unique<MimeMessage2>();
        child->newMultipartMixed();
        // The raw pointer is taken before the move, because child is null afterwards. It stays
        // usable since the tree now owns that same object.
        MimeMessage2* next = child.get();
        at->appendPart(std::move(child));
        at = next;
    }
    // A lower bound and not an exact size: 100000 levels at 40 bytes make 4000000, which shows
    // that the header and boundary of the nested levels were written.
    EXPECT_GT(render(*root).size(), static_cast<size_t>(depth) * 40);
    // Destroys both trees inside the test. One nested destructor call for each of the 100000
    // levels could exhaust the stack and would show up as a crash here.
    root.reset();
    m.reset();
}

TEST(MimeMessage2, BodyCharsetRules)
{
    struct Case {
        const char* text;
        const char* body;
        // The charset name reported after loading, which can differ from the declared one. It is
        // empty when none applies.
        const char* charset;
    };
    // Bytes that already form valid UTF-8 are kept and not converted twice, even under a Latin-1
    // label. A byte E9 under us-ascii is read as Latin-1 without changing the name. The codes 93
    // and 94 are curly quotes in windows-1252 but control codes in iso-8859-1, so that row also
    // changes the reported name. The image row stays one raw byte, and KOI8-R shows a real table
    // conversion: F0 becomes D0 9F.
    const Case cases[] = {
        {"Content-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf\xE9", "caf\xC3\xA9",
         "iso-8859-1"},
        {"Content-Type: text/plain; charset=us-ascii\r\n\r\ncaf\xE9", "caf\xC3\xA9", "us-ascii"},
        {"Content-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf\xC3\xA9", "caf\xC3\xA9",
         "iso-8859-1"},
        {"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n\r\n=93q=94",
         "\xE2\x80\x9Cq\xE2\x80\x9D", "windows-1252"},
        {"Content-Type: image/gif; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n6Q==",
         "\xE9", ""},
        {"Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n8NLJ18XU",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "koi8-r"},
        {"\r\n<x-html><b>x</b>", "<x-html><b>x</b>", ""},
    };
    for (const Case& c : cases) {
        MimeMessage2 m;
        parse(m, c.text);
        EXPECT_EQ(body(m), c.body) << c.text;
        EXPECT_STREQ(m.getCharsetName(), c.charset) << c.text;
    }
    MimeMessage2 html;
    // A body that starts with an x-html tag turns text/plain into text/html. Leading spaces and
    // the case of the tag do not matter.
    parse(html, "Content-Type: text/plain\r\n\r\n  <X-HTML>hi");
    EXPECT_STREQ(html.getContentTypeStr(), "text/html");
}

TEST(MimeMessage2, ContentFieldSettersKeepHeaderInStep)
{
    MimeMessage2 m;
    m.newMultipartMixed();
    StringBuffer b;
    m.getBoundary(b);
    EXPECT_TRUE(b.beginsWith("----=_varnock_"));
    EXPECT_TRUE(b.endsWith("_.MIX"));
    // The sum follows the layout of the boundary: a 14 character prefix, groups of 3, 4, 8 and 8
    // characters with one separator between each two, and the 5 character suffix, 45 in all.
    EXPECT_EQ(b.getSize(), 14u + 3 + 1 + 4 + 1 + 8 + 1 + 8 + 5);
    EXPECT_NE(field(m, "content-type").find(b.getString()), std::string::npos);

    MimeMessage2 t;
    t.setContentType("text/plain");
    // The default us-ascii is written to the header only. The node itself reports no charset until
    // one is set.
    EXPECT_EQ(field(t, "content-type"), "text/plain; charset=\"us-ascii\"");
    EXPECT_STREQ(t.getCharsetName(), "");
    t.setCharsetName("utf-8");
    t.setFormatFlowed(true);
    EXPECT_EQ(field(t, "content-type"), "text/plain; charset=\"utf-8\";\tformat=flowed");
    // With no disposition present, setting a file name creates one of type attachment. The later
    // setDisposition changes just that first word and keeps the file name.
    t.setFilename("report.pdf");
    EXPECT_EQ(field(t, "content-disposition"), "attachment; filename=\"report.pdf\"");
    t.setDisposition("inline");
    EXPECT_EQ(field(t, "content-disposition"), "inline; filename=\"report.pdf\"");
    // A quote in a value cannot end its quoted string early.
    t.setName("a\"b.txt; x=\"y");
    EXPECT_NE(field(t, "content-type").find("name=\"a'b.txt; x='y\""), std::string::npos);
    // Empty values for both arguments remove the whole field instead of leaving an empty one.
    t.setContentDisposition("", "");
    EXPECT_FALSE(t.getHeader().hasField("content-disposition"));
    t.setTransferEncoding("base64");
    EXPECT_STREQ(t.getTransferEncodingStr(), "base64");
    // A space inside a field name is refused, while blanks around the name and the value in the
    // next call are trimmed.
    EXPECT_FALSE(t.setHeaderField("Bad Name", "v"));
    EXPECT_TRUE(t.setHeaderField(" Content-ID ", " <id@x>; junk "));
    StringBuffer cid;
    // Returns only the identifier in angle brackets, so the "; junk" behind it is cut off.
    t.getContentId(cid);
    EXPECT_STREQ(cid.getString(), "<id@x>");

    // RFC 2231 parameters as Python and others write non-ASCII file names.
    MimeMessage2 p;
    parse(p, "Content-Type: application/pdf; name*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n"
             "Content-Disposition: attachment; filename*0*=utf-8''long%20na; filename*1=me.pdf\r\n"
             "\r\nx");
    StringBuffer n2;
    p.getName(n2);
    EXPECT_STREQ(n2.getString(), "r\xC3\xA9sum\xC3\xA9.pdf");
    StringBuffer fn;
    // The first segment is marked as encoded and gives "long na", the second is plain and gives
    // "me.pdf". They are joined by their numbers.
    p.getFilename(fn);
    EXPECT_STREQ(fn.getString(), "long name.pdf");

    // A boundary with a line break cannot start header lines inside the body.
    MimeMessage2 inj;
    inj.setContentType("multipart/mixed");
    inj.setBoundary("b\r\nBcc: victim@example.com");
    inj.appendPart(std::make_unique<MimeMessage2>());
    const std::string written = render(inj);
    // The pattern includes the line break, because the letters "Bcc:" may remain inside the
    // boundary value. Only a new line starting with them would make a header field.
    EXPECT_EQ(written.find("\r\nBcc:"), std::string::npos) << written;

    SharedMime shared;
    shared.incRefCount();
    EXPECT_EQ(shared.getMessage()->getNumParts(), 0);
}

TEST(MimeMessage2, RenderingLayout)
{
    MimeMessage2 root;
    root.newMultipartMixed();
    StringBuffer b;
    // Boundaries are generated, so they are read back here to build the expected text.
    root.getBoundary(b);
    const std::string B = b.getString();
    auto text = std::make_unique<MimeMessage2>();
    text->setContentType("text/plain");
    text->setCharsetName("iso-8859-1");
    text->setTransferEncoding("quoted-printable");
    Charset utf8;
    utf8.setByName("utf-8");
    // The body arrives as UTF-8 and is stored so. Rendering converts it to the part's iso-8859-1
    // and then applies the transfer encoding: C3 A9 becomes E9 and is written as "=E9".
    text->setBodyFromCharset("caf\xC3\xA9", utf8);
    auto alt = std::make_unique<MimeMessage2>();
    alt->newMultipartAlternative();
    StringBuffer ab;
    alt->getBoundary(ab);
    auto inner = std::make_unique<MimeMessage2>();
    inner->setContentType("text/html");
    inner->setBodyFromCharset("<p>x</p>", utf8);
    alt->appendPart(std::move(inner));
    root.appendPart(std::move(text));
    root.appendPart(std::move(alt));

    const std::string out = render(root);
    // Cuts off the root header, including its blank line, so that the comparison starts with the
    // body.
    const std::string head = out.substr(0, out.find("\r\n\r\n") + 4);
    // The inner closing delimiter is followed by two line breaks: one ends its own line and one
    // belongs to the outer delimiter. The html part shows the us-ascii default, as no charset was
    // set on it.
    EXPECT_EQ(out.substr(head.size()),
              "This is a multi-part message in MIME format.\r\n\r\n--" + B +
                  "\r\nContent-Type: text/plain;\r\n charset=\"iso-8859-1\"\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9\r\n--" +
                  B + "\r\nContent-Type: multipart/alternative;\r\n\tboundary=\"" + ab.getString() +
                  "\"\r\n\r\n--" + ab.getString() +
                  "\r\nContent-Type: text/html;\r\n charset=\"us-ascii\"\r\n\r\n<p>x</p>\r\n--" +
                  ab.getString() + "--\r\n\r\n--" + B + "--\r\n");
    root.setUseMmMessage(false);
    // Reuses the header length of the first rendering, which is right only while the switch
    // changes nothing but the introductory text. The 2 counts the dashes before the boundary.
    EXPECT_EQ(render(root).substr(head.size(), 2 + B.size()), "--" + B);

    // Parsing what was written gives the same tree back.
    MimeMessage2 back;
    parse(back, out);
    ASSERT_EQ(back.getNumParts(), 2);
    EXPECT_EQ(body(*back.getPart(0)), "caf\xC3\xA9");
    ASSERT_EQ(back.getPart(1)->getNumParts(), 1);
    EXPECT_EQ(body(*back.getPart(1)->getPart(0)), "<p>x</p>");

    MimeMessage2 bare;
    EXPECT_EQ(render(bare), "\r\n\r\n");
}

TEST(MimeMessage2, SignedContentIsWrittenBackExactly)
{
    // The wide fold, the double space and the trailing space are all things that rebuilding the
    // part could change. A signature covers exact bytes, so a single lost space would make it
    // invalid.
    const std::string content = "Content-Type: text/plain;\r\n      charset=us-ascii\r\n\r\n"
                                "signed  text \r\n";
    const std::string text = "Content-Type: multipart/signed; boundary=s; protocol="
                             "\"application/pkcs7-signature\"; micalg=sha-256\r\n\r\n--s\r\n" +
                             content +
                             "\r\n--s\r\nContent-Type: application/pkcs7-signature\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--s--\r\n";
    MimeMessage2 m;
    parse(m, text);
    ASSERT_EQ(m.getNumParts(), 2);
    // The content ends in a CRLF of its own, and the message adds another before the delimiter.
    // Only that second one is taken away.
    EXPECT_EQ(std::string(m.getPart(0)->getRawText().getString()), content);
    EXPECT_NE(render(m).find("--s\r\n" + content + "\r\n--s\r\n"), std::string::npos);
    StringBuffer micalg;
    m.getMicalg(micalg);
    EXPECT_STREQ(micalg.getString(), "sha-256");
}

TEST(MimeMessage2, Queries)
{
    // A mixed root holds a related part and a PDF. The related part holds an alternative part with
    // plain text, an HTML attachment and the real HTML body, in this order.
    const std::string text =
        "To: A <a@x.example>, b@x.example\r\nBcc: secret@x.example\r\n"
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--a\r\nContent-Type: text/html\r\nContent-Disposition: attachment\r\n\r\nno\r\n"
        "--a\r\nContent-Type: text/html\r\n\r\n<b>yes</b>\r\n--a--\r\n--r--\r\n"
        "--o\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
        "filename=\"/home/u/doc.pdf\"\r\n\r\n%PDF\r\n--o--\r\n";
    MimeMessage2 m;
    parse(m, text);
    // The search goes down through nested containers and passes over the HTML part marked as
    // attachment, although that one comes first.
    MimeMessage2* html = m.findHtmlBodyPart();
    ASSERT_TRUE(html);
    EXPECT_EQ(body(*html), "<b>yes</b>");
    EXPECT_EQ(m.findMultipartRelated(), m.getPart(0));
    OwnedPtrArray<Rfc822Address> to;
    m.getToAddresses(to);
    EXPECT_EQ(to.getSize(), 2);
    OwnedPtrArray<Rfc822Address> bcc;
    m.getBccAddresses(bcc);
    EXPECT_EQ(bcc.getSize(), 1);
    // The address was delivered through getBccAddresses, but the header no longer has the field,
    // so it cannot be written out from there.
    EXPECT_FALSE(m.getHeader().hasField("bcc"));
    // Reduces file names to their last component: "/home/u/doc.pdf" becomes "doc.pdf".
    m.removeAttachmentPaths();
    StringBuffer fn;
    m.getPart(1)->getFilename(fn);
    EXPECT_STREQ(fn.getString(), "doc.pdf");
    EXPECT_TRUE(m.getPart(1)->isAttachment());

    MimeMessage2 single;
    parse(single, "Content-Type: text/html\r\n\r\nx");
    // The pointers are compared, not the contents: a root that is HTML itself is returned as the
    // result, and a message without HTML gives null.
    EXPECT_EQ(single.findHtmlBodyPart(), &single);
    MimeMessage2 plain;
    parse(plain, "Content-Type: text/plain\r\n\r\nx");
    EXPECT_EQ(plain.findHtmlBodyPart(), nullptr);

    MimeMessage2 apple;
    parse(apple, "Content-Type: multipart/appledouble; boundary=q\r\n\r\n--q\r\n\r\nres\r\n--q\r\n"
                 "Content-Type: image/jpeg\r\n\r\ndata\r\n--q--");
    // The data part leaves the tree and the caller owns it, so only the first part remains in the
    // message.
    std::unique_ptr<MimeMessage2> fork = apple.extractAppleDoubleDataPart();
    ASSERT_TRUE(fork);
    EXPECT_EQ(body(*fork), "data");
    EXPECT_EQ(apple.getNumParts(), 1);

    MimeMessage2 uu;
    parse(uu,
          "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n");
    // In the line "#86)C" the "#" stands for three bytes and the other four characters carry them,
    // giving "abc". After conversion the node reports base64, so later rendering does not use
    // uuencode.
    uu.convertUuencodedBody();
    EXPECT_EQ(body(uu), "abc");
    EXPECT_STREQ(uu.getTransferEncodingStr(), "base64");

    MimeMessage2 target;
    // Moves the parts instead of copying them, so the source is left without any.
    target.takeFrom(m);
    EXPECT_EQ(target.getNumParts(), 2);
    EXPECT_EQ(m.getNumParts(), 0);

    struct Ext {
        const char* ext;
        const char* type;
    };
    // The lookup ignores case but expects the extension without its dot, so ".jpg" falls back to
    // the generic type, as a null pointer does.
    const Ext exts[] = {{"JPG", "image/jpeg"},
                        {".jpg", "application/octet-stream"},
                        {"Z", "application/x-compress"},
                        {"xml", "text/xml"},
                        {"hqx", "application/mac-binhex40"},
                        {"wrl", "x-world/x-vrml"},
                        {nullptr, "application/octet-stream"}};
    // The message replaces a null extension by a word, because streaming a null char pointer is
    // not allowed.
    for (const Ext& e : exts)
        EXPECT_STREQ(MimeMessage2::contentTypeFromExtension(e.ext), e.type)
            << (e.ext ? e.ext : "null");
}

TEST(MimeMessage2, SecurityTypeTests)
{
    struct Case {
        const char* text;
        bool encrypted;
        bool opaqueSigned;
    };
    // A PKCS #7 type without an smime-type parameter counts as encrypted. Only signed-data, or the
    // mailer case below, makes it opaque signed, and no row sets both flags.
    const Case cases[] = {
        {"Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n\r\nMIIB", true,
         false},
        {"Content-Type: application/x-pkcs7-mime\r\n\r\nMIIB", true, false},
        {"Content-Type: application/pkcs7-mime; smime-type=signed-data\r\n\r\nMIIB", false, true},
        // A GroupWise signed body: encrypted-looking, third byte '2'.
        {"X-Mailer: Novell GroupWise Internet Agent\r\nContent-Type: application/x-pkcs7-mime\r\n"
         "\r\nab2cd",
         false, true},
        {"Content-Type: text/plain\r\n\r\nx", false, false},
    };
    for (const Case& c : cases) {
        MimeMessage2 m;
        parse(m, c.text);
        EXPECT_EQ(m.isEncrypted(), c.encrypted) << c.text;
        EXPECT_EQ(m.isOpaqueSigned(), c.opaqueSigned) << c.text;
        // For a message without parts the query over the tree has to agree with the one for the
        // node itself.
        EXPECT_EQ(m.containsEncryptedParts(), c.encrypted) << c.text;
    }
}
