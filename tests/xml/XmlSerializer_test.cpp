// The serializer's layout and the escaping that keeps what it writes well-formed: content
// references, HTML names as character references, CDATA sections split around "]]>", the
// declaration's order and the ASCII form used for encodings that lack characters.

#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/xml/CharacterFilter.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

std::string contentXml(const char* content, bool cdata = false)
{
    TreeNode node("a");
    node.setContent(content);
    node.setCdata(cdata);
    StringBuffer out;
    node.appendContentXml(out);
    return out.getString();
}

TEST(XmlSerializer, LayoutOfElements)
{
    TreeNode bare;
    EXPECT_EQ(serializeXml(bare), "\r\n<nothing></nothing>\r\n");
    EXPECT_EQ(roundTrip("<a><b>1</b><c/></a>"), "\r\n<a>\r\n<b>1</b>\r\n<c></c>\r\n</a>\r\n");
    std::unique_ptr<TreeNode> root = parseXml("<a><b/><c>t<d/></c></a>");
    StringBuffer out;
    root->getChild(1)->serialize(out, 1);
    EXPECT_STREQ(out.getString(), "<c>t\r\n<d></d>\r\n</c>\r\n") << "no new line unless first";
    out.clear();
    root->getChild(0)->appendOpenTag(out);
    root->appendCloseTag(out);
    EXPECT_STREQ(out.getString(), "<b></a>\r\n");
}

TEST(XmlSerializer, ContentIsEscapedAndKeepsOnlyReferencesXmlUnderstands)
{
    struct Case {
        const char* content;
        const char* expected;
    } cases[] = {
        {"a<b & c", "a&lt;b &amp; c"},
        {"AT&T", "AT&amp;T"},
        {"\"q\" 'a' >", "&quot;q&quot; &apos;a&apos; &gt;"},
        {"&amp; &lt; &gt; &quot; &apos;", "&amp; &lt; &gt; &quot; &apos;"},
        // HTML names are not XML entities: their characters are written as references.
        {"&copy; 2", "&#169; 2"},
        {"&eacute;&nbsp;&Utilde;&bull;", "&#233;&#160;&#360;&#8226;"},
        {"&copyx;", "&amp;copyx;"},
        {"&copy", "&amp;copy"},
        {"&trade;", "&amp;trade;"}, // not one of the kept names
        {"&#169;", "&#169;"},
        {"&#xA9;", "&#xA9;"},
        // Only complete references to characters XML allows keep their ampersand.
        {"&#", "&amp;#"},
        {"&#;", "&amp;#;"},
        {"&#12", "&amp;#12"},
        {"&#x;", "&amp;#x;"},
        {"&#1;", "&amp;#1;"},
        {"&#xD800;", "&amp;#xD800;"},
        {"&#99999999999;", "&amp;#99999999999;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contentXml(c.content), c.expected) << c.content;
}

TEST(XmlSerializer, CdataSectionsNeverHoldTheirTerminator)
{
    EXPECT_EQ(contentXml("x<y&z", true), "<![CDATA[x<y&z]]>");
    EXPECT_EQ(contentXml("x]]>y", true), "<![CDATA[x]]]]><![CDATA[>y]]>");
    EXPECT_EQ(contentXml("]]>]]>", true), "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>");
    EXPECT_EQ(contentXml("a]]", true), "<![CDATA[a]]]]>");
    // Read back, the split sections give the data again.
    std::unique_ptr<TreeNode> back = parseXml("<a>" + contentXml("x]]>y]]]>z", true) + "</a>");
    EXPECT_STREQ(back->getContent(), "x]]>y]]]>z");
}

TEST(XmlSerializer, AttributeValuesKeepOnlyCharacterReferences)
{
    TreeNode node("a");
    node.addAttribute("v", "&copy; &#169; \"q\" <x> a&b &#");
    EXPECT_EQ(serializeXml(node),
              "\r\n<a v=\"&amp;copy; &#169; &quot;q&quot; &lt;x&gt; a&amp;b &amp;#\"></a>\r\n");
}

TEST(XmlSerializer, LineBreaksAndTabsInAttributeValuesAreReferences)
{
    // Standing as they are, a reader would take them for spaces. Content keeps them.
    TreeNode node("a");
    node.addAttribute("v", "l1\r\nl2\tx\ry");
    node.setContent("l1\r\nl2\tx");
    EXPECT_EQ(serializeXml(node), "\r\n<a v=\"l1&#13;&#10;l2&#9;x&#13;y\">l1\r\nl2\tx</a>\r\n");
    // Read back, the value is the same again.
    std::unique_ptr<TreeNode> back = parseXml(serializeXml(node));
    StringBuffer value;
    ASSERT_TRUE(back->getAttributeValueByName("v", value));
    EXPECT_STREQ(value.getString(), "l1\r\nl2\tx\ry");
}

TEST(XmlSerializer, DeclarationPutsStandaloneLastAndKeepsThatOrder)
{
    std::unique_ptr<TreeNode> root =
        parseXml("<?xml standalone='no' version='1.0' encoding='utf-8'?><r/>");
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\r\n\r\n<r></r>\r\n";
    EXPECT_EQ(serializeXml(*root), expected);
    EXPECT_EQ(serializeXml(*root), expected);
    StringBuffer name;
    root->getDocument()->getDeclaration()->getAttributeName(2, name);
    EXPECT_STREQ(name.getString(), "standalone");
}

TEST(XmlSerializer, WhatTheLenientParserTookIsWrittenAsXmlAllowsIt)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        // Names that are not XML Names are repaired; the tree keeps them as read.
        {"<1a b='x' 2c='y' d&e='z'><_ok/><a.b/><-x/></1a>",
         "\r\n<_1a b=\"x\" _2c=\"y\" d_e=\"z\">\r\n<_ok></_ok>\r\n<a.b></a.b>\r\n<_-x></_-x>\r\n"
         "</_1a>\r\n"},
        {"<\xC3\x97x\xFF\xC3\xA9/>", "\r\n<_x_\xC3\xA9></_x_\xC3\xA9>\r\n"},
        // An attribute name once: the first of those held under it.
        {"<r a='1' b='2' a='3'/>", "\r\n<r a=\"1\" b=\"2\"></r>\r\n"},
        {"<r a_b='1' a&b='2'/>", "\r\n<r a_b=\"1\"></r>\r\n"},
        // The declaration: version first (1.0 unless a 1.x is held), an encoding of the form
        // XML allows, standalone last when yes or no, nothing else.
        {"<?xml encoding='utf-8' version='1.0' foo='bar'?><r/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n<r></r>\r\n"},
        {"<?xml version='2.0' standalone='maybe' encoding='a b'?><r/>",
         "<?xml version=\"1.0\" ?>\r\n\r\n<r></r>\r\n"},
        {"<?xml standalone='yes' version='1.1'?><r/>",
         "<?xml version=\"1.1\" standalone=\"yes\" ?>\r\n\r\n<r></r>\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTrip(c.text), c.expected) << c.text;
    std::unique_ptr<TreeNode> root = parseXml("<1a/>");
    EXPECT_STREQ(root->getTag(), "1a");
}

TEST(XmlSerializer, StylesheetInstructionsComeBeforeTheDoctype)
{
    std::unique_ptr<TreeNode> root =
        parseXml("<!DOCTYPE r><?xml-stylesheet type=\"text/css\" href=\"s.css\"?><r/>");
    StringBuffer items;
    root->appendPrologItems(items);
    EXPECT_STREQ(items.getString(), "<?xml-stylesheet type=\"text/css\" href=\"s.css\" ?>\r\n");
    EXPECT_EQ(serializeXml(*root),
              "<?xml-stylesheet type=\"text/css\" href=\"s.css\" ?>\r\n<!DOCTYPE r>\n\r\n\r\n"
              "<r></r>\r\n");
}

// Lets through Latin-1 only, as a Latin-1 target would.
struct Latin1Only : CharacterFilter {
    bool writable(u32 codePoint) override { return codePoint < 0x100; }
};

TEST(XmlSerializer, AFilterTurnsTheCharactersItRefusesIntoReferences)
{
    TreeNode node("r");
    node.addAttribute("name", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    TreeNode::createChildWithContent(&node, "t", "\xE2\x82\xAC 5 &copy; \xF0\x9F\x98\x80 \xC3\xA9");
    TreeNode::createChildWithContent(&node, "c", "a&b \xC3\xA9<")->setCdata(true);
    TreeNode::createChildWithContent(&node, "d", "x\xE2\x82\xAC]]>y")->setCdata(true);
    TreeNode::createChildWithContent(&node, "bad", "x\xFFy");
    StringBuffer out;
    Latin1Only filter;
    node.serialize(out, 0, &filter);
    EXPECT_STREQ(out.getString(), "\r\n<r name=\"Gr\xC3\xBC\xC3\x9F &#8364;\">\r\n"
                                  "<t>&#8364; 5 &#169; &#128512; \xC3\xA9</t>\r\n"
                                  "<c><![CDATA[a&b \xC3\xA9<]]></c>\r\n"
                                  "<d><![CDATA[x]]>&#8364;<![CDATA[]]]]><![CDATA[>y]]></d>\r\n"
                                  "<bad>x&#65533;y</bad>\r\n</r>\r\n");
    // Read back, the sections and the reference between them give the text again.
    std::unique_ptr<TreeNode> back = parseXml(out.getString());
    EXPECT_STREQ(back->getChild(2)->getContent(), "x\xE2\x82\xAC]]>y");
}

TEST(XmlSerializer, WhatXmlCannotCarryIsWrittenAsTheReplacementCharacter)
{
    // Control characters other than tab, line feed and carriage return, U+FFFE and U+FFFF, and
    // every byte outside a well-formed UTF-8 sequence; in content, attribute values and CDATA.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string content;
        std::string cdata;
    } cases[] = {
        {"x\x01y\x1F", "x" + r + "y" + r, "<![CDATA[x" + r + "y" + r + "]]>"},
        {"a\tb\nc\rd", "a\tb\nc\rd", "<![CDATA[a\tb\nc\rd]]>"},
        {"x\xFFy", "x" + r + "y", "<![CDATA[x" + r + "y]]>"},
        {"\xC3", r, "<![CDATA[" + r + "]]>"},
        {"\xC3\xA9\xE2\x82", "\xC3\xA9" + r + r, "<![CDATA[\xC3\xA9" + r + r + "]]>"},
        {"\xED\xA0\x80", r + r + r, "<![CDATA[" + r + r + r + "]]>"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r, "<![CDATA[" + r + r + "]]>"},
        {"\x0B]]>\x0C", r + "]]&gt;" + r, "<![CDATA[" + r + "]]]]><![CDATA[>" + r + "]]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(contentXml(c.text.c_str()), c.content);
        EXPECT_EQ(contentXml(c.text.c_str(), true), c.cdata);
    }
    TreeNode node("a");
    node.addAttribute("v", "x\x01\xFF\ty");
    EXPECT_EQ(serializeXml(node), "\r\n<a v=\"x" + r + r + "&#9;y\"></a>\r\n");
    // With a filter that refuses it, the replacement character is a reference too.
    Latin1Only filter;
    TreeNode filtered("a");
    filtered.setContent("x\x01y");
    TreeNode::createChildWithContent(&filtered, "c", "x\x01y")->setCdata(true);
    StringBuffer out;
    filtered.serialize(out, 0, &filter);
    EXPECT_STREQ(out.getString(),
                 "\r\n<a>x&#65533;y\r\n<c><![CDATA[x]]>&#65533;<![CDATA[y]]></c>\r\n</a>\r\n");
}

TEST(XmlSerializer, ContentStopsAtItsFirstNul)
{
    TreeNode node("a");
    node.setContentBytes("ab\0cd", 5);
    EXPECT_EQ(node.getContentSize(), 5u);
    EXPECT_EQ(serializeXml(node), "\r\n<a>ab</a>\r\n");
}

} // namespace
