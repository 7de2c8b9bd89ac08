// The lenient parser: what it makes of well-formed and broken documents (read back through the
// serializer's fixed layout), the text-run rules with and without trimming, entity decoding done
// once, CDATA sections inside text, the prolog, its three log messages, and the detection of a
// document's encoding.

#include "support/BufferText.h"
#include "support/RecordingLog.h"
#include "support/TestEnv.h"
#include "support/XmlText.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string attr(const TreeNode& node, const char* name)
{
    StringBuffer value;
    return node.getAttributeValueByName(name, value) ? value.getString() : "(none)";
}

TEST(XmlParser, DocumentsAndWhatTheTreeHolds)
{
    struct Case {
        const char* text;
        bool autoTrim;
        const char* expected; // the serialization, or "(null)"
    } cases[] = {
        // Text runs around child elements are joined with one space.
        {"<a>x<b/>y</a>", true, "\r\n<a>x y\r\n<b></b>\r\n</a>\r\n"},
        {"<a>x<b/>y</a>", false, "\r\n<a>x y\r\n<b></b>\r\n</a>\r\n"},
        {"<a> x <b/> y </a>", false, "\r\n<a> x   y \r\n<b></b>\r\n</a>\r\n"},
        {"<a> x <b/> y </a>", true, "\r\n<a>x y\r\n<b></b>\r\n</a>\r\n"},
        {"<r><a>x<b/>y</a></r>", true, "\r\n<r>\r\n<a>x y\r\n<b></b>\r\n</a>\r\n</r>\r\n"},
        {"<a>\n  <b>1</b>\n</a>", false, "\r\n<a>\r\n<b>1</b>\r\n</a>\r\n"},
        // Entities: the five are decoded once; other references stay as written, and an escaped
        // ampersand that would otherwise be read back as a reference stays escaped.
        {"<a>1 &amp;lt; 2 &amp; 3</a>", true, "\r\n<a>1 &amp;lt; 2 &amp; 3</a>\r\n"},
        {"<a>&lt;&amp;amp;&gt;<b/>&amp;#65; &amp;copy;</a>", true,
         "\r\n<a>&lt;&amp;amp;&gt; &amp;#65; &amp;copy;\r\n<b></b>\r\n</a>\r\n"},
        {"<a>&#65;&#x42;</a>", true, "\r\n<a>&#65;&#x42;</a>\r\n"},
        {"<a v='&amp;#65; &amp;copy; &amp;'/>", true,
         "\r\n<a v=\"&amp;#65; &amp;copy; &amp;\"></a>\r\n"},
        // CDATA: part of the text run, text after it kept.
        {"<a><![CDATA[x<y]]>tail</a>", true, "\r\n<a><![CDATA[x<ytail]]></a>\r\n"},
        {"<a><![CDATA[p]]><![CDATA[q]]></a>", true, "\r\n<a><![CDATA[pq]]></a>\r\n"},
        {"<a>pre <![CDATA[ mid ]]> post </a>", true, "\r\n<a><![CDATA[pre  mid  post]]></a>\r\n"},
        {"<a><![CDATA[]]></a>", true, "\r\n<a></a>\r\n"},
        {"<a><![CDATA[open", true, "\r\n<a><![CDATA[open]]></a>\r\n"},
        // CDATA content is literal text: references around a section become their characters,
        // also in content that a section joins later.
        {"<a>&copy; <![CDATA[x&amp;]]> &amp;lt;&#65;</a>", true,
         "\r\n<a><![CDATA[\xC2\xA9 x&amp; &lt;A]]></a>\r\n"},
        {"<r><a>&amp;lt;<b/><![CDATA[c]]></a></r>", true,
         "\r\n<r>\r\n<a><![CDATA[&lt; c]]>\r\n<b></b>\r\n</a>\r\n</r>\r\n"},
        // Only what is a reference in content becomes a character: text that reads as "&trade;"
        // or "&#65" (no reference written as content either) keeps reading so, decoded once.
        {"<a>&amp;trade; &trade; &amp;#65 &#65 &amp;amp;<![CDATA[x]]></a>", true,
         "\r\n<a><![CDATA[&trade; &trade; &#65 &#65 &amp;x]]></a>\r\n"},
        {"<r><a>&amp;trade;<b/><![CDATA[c]]></a></r>", true,
         "\r\n<r>\r\n<a><![CDATA[&trade; c]]>\r\n<b></b>\r\n</a>\r\n</r>\r\n"},
        // Closing tags close the innermost element whatever their name.
        {"<a><b></c></a>", true, "\r\n<a>\r\n<b></b>\r\n</a>\r\n"},
        {"<a><b>text", true, "\r\n<a>\r\n<b>text</b>\r\n</a>\r\n"},
        {"<a></b", true, "\r\n<a></a>\r\n"},
        {"<a", true, "(null)"},
        {"no markup at all", true, "(null)"},
        {"", true, "(null)"},
        // Attributes.
        {"<a x=1/>", true, "\r\n<a x=\"1/&gt;\"></a>\r\n"},
        {"<a x='1'/>", true, "\r\n<a x=\"1\"></a>\r\n"},
        {"<a x='&lt;&amp;'/>", true, "\r\n<a x=\"&lt;&amp;\"></a>\r\n"},
        {"<a x=\"it's\" y='say \"hi\"' z>", true,
         "\r\n<a x=\"it&apos;s\" y=\"say &quot;hi&quot;\" z=\"\"></a>\r\n"},
        {"<a/>", true, "\r\n<a></a>\r\n"},
        {"<a />", true, "\r\n<a></a>\r\n"},
        {"<r/><s/>", true, "\r\n<s></s>\r\n"},
        // Comments and unknown constructs are dropped, text outside elements ignored.
        {"junk<a><!-- c -->t<!ELEMENT x></a>junk", true, "\r\n<a>t</a>\r\n"},
        // What would not read back the same way when written is not kept: white space after a
        // '<' does not make "!" or "?" part of a tag name, and unterminated declarations and
        // instructions, which run to the end of the text, are dropped.
        {"<a>< !-- c -->t< /a>", true, "\r\n<a>t</a>\r\n"},
        {"<a><<?x/><<!y/></a>", true, "\r\n<a>\r\n<x></x>\r\n<y></y>\r\n</a>\r\n"},
        {"<?xml-stylesheet /href='s'?><r/>", true,
         "<?xml-stylesheet href=\"s\" ?>\r\n\r\n<r></r>\r\n"},
        {"<r><!DOCTYPE x [</r>", true, "\r\n<r></r>\r\n"},
        {"<r><?php never closed </r>", true, "\r\n<r></r>\r\n"},
        {"<?xml?><? pi ?><?1x?><?pi \x01?><r/>", true, "\r\n<r></r>\r\n"},
        {"<?pi a?><r/>", true, "<?pi a?>\n\r\n\r\n<r></r>\r\n"},
        // The text ends at its first NUL.
        {"<a>x</a>", true, "\r\n<a>x</a>\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.text, c.autoTrim), c.expected) << c.text;
    EXPECT_EQ(roundTrip(std::string("<a>x\0y</a>", 10)), "\r\n<a>x</a>\r\n");
}

TEST(XmlParser, ContentTextIsDecodedOnceAndKeepsOtherReferences)
{
    std::unique_ptr<TreeNode> root = parseXml("<a>&copy;&#65; &amp;amp; &amp; &quot;&apos;</a>");
    EXPECT_STREQ(root->getContent(), "&copy;&#65; &amp;amp; & \"'");
    std::unique_ptr<TreeNode> spaced = parseXml("<a>  \t x  \n</a>");
    EXPECT_STREQ(spaced->getContent(), "x");
    std::unique_ptr<TreeNode> kept = parseXml("<a>  \t x  \n</a>", false);
    EXPECT_STREQ(kept->getContent(), "  \t x  \n");
    std::unique_ptr<TreeNode> cdata = parseXml("<a>\n <![CDATA[  raw  ]]>\n</a>");
    EXPECT_STREQ(cdata->getContent(), "  raw  ") << "CDATA data is never trimmed";
    EXPECT_TRUE(cdata->getCdata());
}

TEST(XmlParser, AttributeValuesAreNormalizedAsXmlReadsThem)
{
    // Raw tabs and line breaks read as spaces (a CR LF pair as one); the references to them, as
    // the serializer writes them, read as the characters; other references stay as written.
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"<a v=\"l1\r\nl2\nl3\tl4\rl5\"/>", "l1 l2 l3 l4 l5"},
        {"<a v='&#9;&#10;&#13;&#xA;&#x0D;&#0009;'/>", "\t\n\r\n\r\t"},
        {"<a v=\"x&#10;&#65;&#32;&amp;#10;\"/>", "x\n&#65;&#32;&amp;#10;"},
        {"<a v=\"&#10\"/>", "&#10"},
        {"<a v=l1\nl2/>", "l1 l2/>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TreeNode> root = parseXml(c.text);
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(attr(*root, "v"), c.value) << c.text;
    }
}

TEST(XmlParser, PrologGoesToTheDocument)
{
    std::unique_ptr<TreeNode> root = parseXml(
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n<?xml-stylesheet type=\"text/xsl\" "
        "href='a.xsl'?>\n<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n<?php echo 1 ?><r/>");
    ASSERT_TRUE(root);
    const TreeNode* declaration = root->getDocument()->getDeclaration();
    ASSERT_NE(declaration, nullptr);
    EXPECT_STREQ(declaration->getTag(), "xml");
    EXPECT_EQ(attr(*declaration, "version"), "1.0");
    EXPECT_EQ(attr(*declaration, "encoding"), "ISO-8859-1");
    ASSERT_EQ(root->getDocument()->getProlog().size(), 1u);
    const TreeNode& sheet = *root->getDocument()->getProlog()[0];
    EXPECT_EQ(attr(sheet, "type"), "text/xsl");
    EXPECT_EQ(attr(sheet, "href"), "a.xsl");
    EXPECT_STREQ(root->getDocument()->getDoctypeText()->getString(),
                 "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n<?php echo 1 ?>\n");
    EXPECT_EQ(serializeXml(*root),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\" ?>\r\n"
              "<!DOCTYPE r [<!ENTITY e \"v\"><!ELEMENT r ANY>]>\n<?php echo 1 ?>\n\r\n\r\n"
              "<r></r>\r\n");
    // Written from a child, the prolog is left out.
    std::unique_ptr<TreeNode> parent = parseXml("<?xml version='1.0'?><p><c/></p>");
    EXPECT_EQ(serializeXml(*parent->getChild(0)), "\r\n<c></c>\r\n");
}

TEST(XmlParser, DoctypeEndsAtItsOwnClosingBracket)
{
    // A '<' or '>' inside a literal, a comment or an instruction of the declaration is text.
    // What is kept is written back before the root as it was read (the keyword in capitals);
    // a declaration that could not be written back so is dropped with a log line.
    struct Case {
        const char* text;
        const char* doctype; // the doctype text kept, "" for none
        const char* content; // the root's content, or "(null)" for no root
        bool logged;
    } cases[] = {
        {"<!DOCTYPE d [<!ENTITY e \"a>b\">]><d>x</d>", "<!DOCTYPE d [<!ENTITY e \"a>b\">]>\n", "x",
         false},
        {"<!DOCTYPE d [<!ENTITY e \"a<b\">]><d>x</d>", "<!DOCTYPE d [<!ENTITY e \"a<b\">]>\n", "x",
         false},
        {"<!DOCTYPE d [<!ENTITY e 'a<\"b>'>]><d>x</d>", "<!DOCTYPE d [<!ENTITY e 'a<\"b>'>]>\n",
         "x", false},
        {"<!DOCTYPE d SYSTEM \"a>b.dtd\"><d>x</d>", "<!DOCTYPE d SYSTEM \"a>b.dtd\">\n", "x",
         false},
        {"<!DOCTYPE d [<!-- a > b < c ' -->]><d>x</d>", "<!DOCTYPE d [<!-- a > b < c ' -->]>\n",
         "x", false},
        {"<!DOCTYPE d [<?pi a > b < c ?>]><d>x</d>", "<!DOCTYPE d [<?pi a > b < c ?>]>\n", "x",
         false},
        {"<!doctype d>\n<d>x</d>", "<!DOCTYPE d>\n", "x", false},
        {"<!DOCTYPE d><!DOCTYPE e><d>x</d>", "<!DOCTYPE d>\n", "x", true},
        {"<!DOCTYPE><d>x</d>", "", "x", true},
        {"<!DOCTYPEd><d>x</d>", "", "x", true},
        {"<!DOCTYPE 1d><d>x</d>", "", "x", true},
        {"<!DOCTYPE d PUBLIC \"-//A//B\" 'u.dtd' [%p; <!ATTLIST d a CDATA '>'>]><d>x</d>",
         "<!DOCTYPE d PUBLIC \"-//A//B\" 'u.dtd' [%p; <!ATTLIST d a CDATA '>'>]>\n", "x", false},
        // What XML would not read is dropped: a subset of other text, a comment holding "--",
        // an identifier without its literal, a public identifier with a character it may not
        // hold, a byte that is not UTF-8.
        {"<!DOCTYPE d [ garbage ]><d>x</d>", "", "x", true},
        {"<!DOCTYPE d [<!-- a -- b -->]><d>x</d>", "", "x", true},
        {"<!DOCTYPE d SYSTEM><d>x</d>", "", "x", true},
        {"<!DOCTYPE d PUBLIC \"a{b\" \"u\"><d>x</d>", "", "x", true},
        {"<!DOCTYPE d [<!ENTITY e 'v'>]\xFF><d>x</d>", "", "x", true},
        {"<!DOCTYPE d [<!FOO e>]><d>x</d>", "", "x", true},
        // A literal or comment without its end runs to the end of the text, like any unbalanced
        // declaration.
        {"<!DOCTYPE d [<!ENTITY e \"a>]><d>x</d>", "", "(null)", true},
        {"<!DOCTYPE d [<!-- a>]><d>x</d>", "", "(null)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingLog log;
        std::unique_ptr<TreeNode> root = parseXml(c.text, true, &log);
        EXPECT_EQ(log.has("E:Failed to parse DTD"), c.logged) << log.all();
        if (std::string(c.content) == "(null)") {
            EXPECT_FALSE(root);
            continue;
        }
        ASSERT_TRUE(root);
        EXPECT_STREQ(root->getContent(), c.content);
        const StringBuffer* doctype = root->getDocument()->getDoctypeText();
        EXPECT_EQ(doctype != nullptr ? doctype->getString() : "", std::string(c.doctype));
        // Read again, what was written gives the same document.
        const std::string written = serializeXml(*root);
        EXPECT_EQ(roundTrip(written), written);
    }
}

TEST(XmlParser, ProblemsAreLoggedAndTheParseGoesOnOrStops)
{
    {
        RecordingLog log;
        EXPECT_FALSE(parseXml("<!-- open", true, &log));
        EXPECT_TRUE(log.has("E:Unclosed comment")) << log.all();
    }
    {
        RecordingLog log;
        std::unique_ptr<TreeNode> root = parseXml("<a>kept<!-- open <b/></a>", true, &log);
        ASSERT_TRUE(root) << "what was built before the comment is the result";
        EXPECT_STREQ(root->getContent(), "kept");
        EXPECT_TRUE(log.has("E:Unclosed comment"));
    }
    {
        RecordingLog log;
        std::unique_ptr<TreeNode> root = parseXml("<!DOCTYPE r [<!ENTITY x 'y'>", true, &log);
        EXPECT_FALSE(root);
        EXPECT_TRUE(log.has("E:Failed to parse DTD")) << log.all();
    }
    {
        RecordingLog log;
        std::unique_ptr<TreeNode> root = parseXml("<a><b>x</b <c/></a>", true, &log);
        EXPECT_TRUE(log.has("E:Error in closing tag")) << log.all();
        EXPECT_TRUE(log.has("error_tag=b")) << log.all();
        EXPECT_EQ(serializeXml(*root), "\r\n<a>\r\n<b>x</b>\r\n<c></c>\r\n</a>\r\n");
    }
    // Without a log nothing is reported, and nothing fails.
    EXPECT_FALSE(parseXml("<!-- open"));
}

TEST(XmlParser, EntryPointsOverCursorsAndBuffers)
{
    // The parse starts at the beginning of the cursor's text, wherever the cursor stands.
    ParseEngine engine("<?xml version='1.0'?><x a='1'>t</x>");
    engine.setPosition(21);
    TreeNode* root = nullptr;
    EXPECT_FALSE(TreeNode::parse(engine, nullptr, nullptr, nullptr, true));
    ASSERT_TRUE(TreeNode::parse(engine, nullptr, nullptr, &root, true));
    std::unique_ptr<TreeNode> owned(root);
    EXPECT_EQ(serializeXml(*root), "<?xml version=\"1.0\" ?>\r\n\r\n<x a=\"1\">t</x>\r\n");

    DataBuffer bytes;
    bytes.append("<d>1</d>", 8);
    TreeNode* fromBytes = nullptr;
    ASSERT_TRUE(TreeNode::parseDataBuffer(bytes, nullptr, nullptr, &fromBytes, true));
    std::unique_ptr<TreeNode> ownedBytes(fromBytes);
    EXPECT_STREQ(fromBytes->getContent(), "1");

    ParseEngine pi(" href='x&amp;y' ?   type=\"t\" ?>rest");
    TreeNode node("n");
    TreeNode::parsePiAttributes(pi, &node, nullptr);
    EXPECT_EQ(attr(node, "href"), "x&y");
    EXPECT_EQ(attr(node, "type"), "t");
    EXPECT_STREQ(pi.current(), "rest");
}

TEST(XmlParser, EncodingDetectionBringsDocumentsToUtf8)
{
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {std::string("\xFF\xFE<\0a\0/\0>\0\xE9\0", 12), "<a/>\xC3\xA9"},
        {std::string("\xFE\xFF\0<\0a\0/\0>\0\xE9", 12), "<a/>\xC3\xA9"},
        {std::string("\xFF\xFE\0\0<\0\0\0\xE9\0\0\0", 12), "<\xC3\xA9"},
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
        {"<?xml version='1.0' encoding='windows-1252'?><a>\x80\xE9</a>",
         "<?xml version='1.0' encoding='windows-1252'?><a>\xE2\x82\xAC\xC3\xA9</a>"},
        {"<?XML Version = \"1.0\" Encoding = \"ISO-8859-1\"?><a>\xE9</a>",
         "<?XML Version = \"1.0\" Encoding = \"ISO-8859-1\"?><a>\xC3\xA9</a>"},
        {"<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>",
         "<?xml version='1.0' encoding='utf-8'?><a>\xC3\xA9</a>"},
        {"<?xml version='1.0' encoding='no-such-set'?><a>\xE9</a>",
         "<?xml version='1.0' encoding='no-such-set'?><a>\xE9</a>"},
        {"<a>\xE9</a>", "<a>\xE9</a>"},
    };
    for (const Case& c : cases) {
        DataBuffer data = bufferOf(c.bytes);
        EXPECT_TRUE(TreeNode::convertXmlToUtf8(data, nullptr));
        EXPECT_EQ(bytesOf(data), c.expected) << c.expected;
    }
    DataBuffer empty;
    EXPECT_FALSE(TreeNode::convertXmlToUtf8(empty, nullptr));
}

TEST(XmlParser, UnicodeFilesLoadAsUtf8AndSayItInTheirDeclaration)
{
    TempDir dir;
    const std::string utf16 = std::string("\xFF\xFE", 2) + [] {
        std::string s;
        for (char c : std::string("<?xml version=\"1.0\" "
                                  "encoding=\"UTF-16\"?><r>t</r>")) {
            s += c;
            s += '\0';
        }
        return s;
    }();
    writeFileBytes(dir.file("u16.xml"), utf16);
    TreeNode* root = nullptr;
    ASSERT_TRUE(TreeNode::loadXmlFile(dir.file("u16.xml").c_str(), nullptr, nullptr, &root, true));
    std::unique_ptr<TreeNode> owned(root);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->getContent(), "t");
    StringBuffer encoding;
    bool found = false;
    root->getDocEncoding(encoding, found);
    EXPECT_STREQ(encoding.getString(), "utf-8");

    writeFileBytes(dir.file("empty.xml"), "");
    TreeNode* none = nullptr;
    RecordingLog log;
    EXPECT_FALSE(TreeNode::loadXmlFile(dir.file("empty.xml").c_str(), &log, nullptr, &none, true));
    EXPECT_FALSE(
        TreeNode::loadXmlFile(dir.file("missing.xml").c_str(), &log, nullptr, &none, true));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(log.lines.empty()) << "the file layer says why";

    DataBuffer raw = bufferOf(utf16);
    TreeNode* fromRaw = nullptr;
    ASSERT_TRUE(TreeNode::parseRawData(raw, nullptr, nullptr, &fromRaw, true));
    std::unique_ptr<TreeNode> ownedRaw(fromRaw);
    EXPECT_STREQ(fromRaw->getTag(), "r");
    DataBuffer nothing;
    RecordingLog rawLog;
    EXPECT_FALSE(TreeNode::parseRawData(nothing, nullptr, &rawLog, &fromRaw, true));
    EXPECT_TRUE(rawLog.has("E:Failed to convert XML data to utf-8 internal representation"));
}

} // namespace
