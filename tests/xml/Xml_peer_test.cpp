// The XML the library writes, checked by independent readers: every document passes
// `xmllint --noout`, and real-world documents (feeds, SOAP envelopes, configuration files, in
// several encodings) loaded and saved again read the same in Python's xml.etree.ElementTree as
// the originals do: same elements, attributes and text, with white space at the ends of text
// runs trimmed as the loader does and runs around child elements joined by one space.

#include "support/TestEnv.h"
#include "support/XmlText.h"

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/xml/ClsXml.h>
#include <varnock/xml/TreeNode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// For each pair of files given: prints nothing when both hold the same tree; else prints the
// files and the first difference. Exits 1 when any pair differs.
const char* kCompare = R"PY(
import sys, xml.etree.ElementTree as ET
WS = ' \t\r\n'
def canon(e):
    pieces = [e.text] + [c.tail for c in e]
    text = ' '.join(p.strip(WS) for p in pieces if p is not None and p.strip(WS))
    return (e.tag, sorted(e.attrib.items()), text, [canon(c) for c in e])
def first_difference(a, b, path):
    if a[0] != b[0]: return '%s: tag %r != %r' % (path, a[0], b[0])
    if a[1] != b[1]: return '%s: attributes %r != %r' % (path, a[1], b[1])
    if a[2] != b[2]: return '%s: text %r != %r' % (path, a[2], b[2])
    if len(a[3]) != len(b[3]): return '%s: %d children != %d' % (path, len(a[3]), len(b[3]))
    for i, (x, y) in enumerate(zip(a[3], b[3])):
        d = first_difference(x, y, '%s/%s[%d]' % (path, x[0], i))
        if d: return d
    return None
status = 0
for i in range(1, len(sys.argv) - 1, 2):
    a = canon(ET.parse(sys.argv[i]).getroot())
    b = canon(ET.parse(sys.argv[i + 1]).getroot())
    d = first_difference(a, b, '')
    if d:
        print(sys.argv[i], sys.argv[i + 1], d)
        status = 1
sys.exit(status)
)PY";

// Prints the root's attribute a, the text of its first and second child, separated by '|', as
// UTF-8. Encodings expat cannot read (the multi-byte ones) are decoded by Python's own codec for
// the declared name.
const char* kRead = R"PY(
import re, sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
try:
    r = ET.fromstring(data)
except ValueError:
    name = re.search(rb'encoding="([^"]+)"', data).group(1).decode()
    r = ET.fromstring(data.decode(name))
sys.stdout.buffer.write((r.get('a') + '|' + r[0].text + '|' + r[1].text).encode('utf-8'))
)PY";

class XmlPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("xmllint"));
        ASSERT_TRUE(requirePeer("python3"));
        writeFileBytes(m_dir.file("compare.py"), kCompare);
        writeFileBytes(m_dir.file("read.py"), kRead);
    }

    // xmllint's verdict on the files; its messages go to *messages.
    bool wellFormed(const std::vector<std::string>& paths, std::string* messages)
    {
        // --huge: some trees are deeper than xmllint's default limit of 256.
        std::string command = "xmllint --noout --huge";
        for (const std::string& p : paths)
            command += " '" + p + "'";
        return runCommand(command + " 2>&1", messages) == 0;
    }

    TempDir m_dir;
};

std::vector<std::string> corpus()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("xml")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(XmlPeer, RealWorldDocumentsSurviveLoadAndSave)
{
    const std::vector<std::string> names = corpus();
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        XString source;
        source.setFromUtf8(dataPath("xml/" + name).c_str());
        XString saved;
        saved.setFromUtf8(m_dir.file("saved-" + name).c_str());
        ClsXml doc;
        ASSERT_TRUE(doc.LoadXmlFile(source));
        ASSERT_TRUE(doc.SaveXml(saved));
        std::string messages;
        EXPECT_TRUE(wellFormed({saved.getUtf8()}, &messages)) << messages;
        std::string difference;
        EXPECT_EQ(runCommand("python3 " + m_dir.file("compare.py") + " '" + source.getUtf8() +
                                 "' '" + saved.getUtf8() + "'",
                             &difference),
                  0)
            << difference;

        // Without trimming the text differs in its white space only; it stays well-formed.
        ClsXml untrimmed;
        ASSERT_TRUE(untrimmed.LoadXmlFile2(source, false));
        saved.setFromUtf8(m_dir.file("untrimmed-" + name).c_str());
        ASSERT_TRUE(untrimmed.SaveXml(saved));
        EXPECT_TRUE(wellFormed({saved.getUtf8()}, &messages)) << messages;
    }
}

TEST_F(XmlPeer, TextThatLooksLikeMarkupIsWrittenWellFormed)
{
    // Trees whose texts hold everything the escaping must handle, built through the interface.
    std::unique_ptr<TreeNode> root(TreeNode::createRoot("doc"));
    root->setDocEncoding("utf-8");
    root->setDocStandalone("yes");
    const char* texts[] = {
        "x]]>y",
        "]]>",
        "]]]]>>",
        "&#",
        "&#;",
        "&#x;",
        "&#0;",
        "&#65",
        "& #65;",
        "&copy;",
        "&copy",
        "&nbsp;&Eacute;&Utilde;&hibar;&brkbar;",
        "&amp;lt;",
        "AT&T",
        "<tag attr='v'>",
        "a < b > c",
        "\"quoted\" 'single'",
        "&#xD800;",
        "&#1114112;",
        "tab\there",
        "\xE2\x82\xAC",
    };
    int i = 0;
    for (const char* text : texts) {
        TreeNode* plain = TreeNode::createChildWithContent(root.get(), "t", text);
        plain->addAttribute("v", text);
        plain->addAttribute("n", "x");
        TreeNode* cdata = TreeNode::createChildWithContent(root.get(), "c", text);
        cdata->setCdata(true);
        TreeNode::createChild(cdata, ("child" + std::to_string(i++)).c_str());
    }
    TreeNode::createChild(root.get(), nullptr); // written as <nothing>
    const std::string written = serializeXml(*root);
    writeFileBytes(m_dir.file("tricky.xml"), written);
    std::string messages;
    EXPECT_TRUE(wellFormed({m_dir.file("tricky.xml")}, &messages)) << messages;
    // Read back by our own parser, the tree is written the same way again.
    EXPECT_EQ(roundTrip(written), written);
}

TEST_F(XmlPeer, SavedEncodingsAreReadByTheOtherReaders)
{
    struct Case {
        const char* encoding;
        const char* file;
    } cases[] = {
        {"utf-8", "u8.xml"},       {"ISO-8859-1", "latin1.xml"}, {"windows-1252", "cp1252.xml"},
        {"us-ascii", "ascii.xml"}, {"utf-16", "u16.xml"},        {"UTF-16BE", "u16be.xml"},
        {"shift_jis", "sjis.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        ClsXml doc;
        XString text;
        text.setFromUtf8(
            "<r a=\"gr\xC3\xBC\xC3\x9F &amp; \xE2\x82\xAC\"><t>caf\xC3\xA9 \xE2\x82\xAC "
            "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80</t>"
            "<c><![CDATA[\xC3\xA9<\xE2\x82\xAC>]]></c></r>");
        ASSERT_TRUE(doc.LoadXml(text));
        XString encoding;
        encoding.setFromUtf8(c.encoding);
        doc.put_Encoding(encoding);
        XString path;
        path.setFromUtf8(m_dir.file(c.file).c_str());
        ASSERT_TRUE(doc.SaveXml(path));
        std::string messages;
        EXPECT_TRUE(wellFormed({m_dir.file(c.file)}, &messages)) << messages;
        // Whatever the encoding, the reader gets the same characters back.
        std::string out;
        EXPECT_EQ(
            runCommand("python3 " + m_dir.file("read.py") + " '" + m_dir.file(c.file) + "'", &out),
            0);
        EXPECT_EQ(out, "gr\xC3\xBC\xC3\x9F & \xE2\x82\xAC|caf\xC3\xA9 \xE2\x82\xAC "
                       "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80|\xC3\xA9<\xE2\x82\xAC>");
    }
}

TEST_F(XmlPeer, LineBreaksAndTabsInAttributesReadBackAsTheyWere)
{
    // Each value as the readers see it, its tabs, line feeds and carriage returns spelled out.
    const char* kAttributes = R"PY(
import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot()
for i in range(len(r.attrib)):
    v = r.get('v%d' % i)
    print(v.replace('\t', '<TAB>').replace('\n', '<LF>').replace('\r', '<CR>'))
)PY";
    writeFileBytes(m_dir.file("attributes.py"), kAttributes);
    const char* values[] = {"l1\r\nl2", "a\tb", "\n", "x\ry", "\r\n\r\n", " \t lead", "&#10; kept"};
    ClsXml doc;
    XString tag;
    tag.setFromUtf8("r");
    doc.put_Tag(tag);
    std::string expected;
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        XString name, value;
        name.setFromUtf8(("v" + std::to_string(i)).c_str());
        value.setFromUtf8(values[i]);
        ASSERT_TRUE(doc.AddAttribute(name, value));
        std::string shown = values[i];
        for (const auto& [raw, spelled] :
             {std::pair<std::string, std::string>{"\t", "<TAB>"}, {"\n", "<LF>"}, {"\r", "<CR>"}})
            for (size_t at = 0; (at = shown.find(raw, at)) != std::string::npos;)
                shown.replace(at, 1, spelled);
        expected += shown + "\n";
    }
    // The kept reference is a line feed to every reader.
    expected.replace(expected.find("&#10; kept"), 10, "<LF> kept");
    XString path;
    path.setFromUtf8(m_dir.file("attributes.xml").c_str());
    ASSERT_TRUE(doc.SaveXml(path));
    std::string messages;
    EXPECT_TRUE(wellFormed({path.getUtf8()}, &messages)) << messages;
    std::string read;
    EXPECT_EQ(
        runCommand("python3 " + m_dir.file("attributes.py") + " '" + path.getUtf8() + "'", &read),
        0);
    EXPECT_EQ(read, expected);
    // xmllint reads them the same way.
    std::string lint;
    EXPECT_EQ(
        runCommand("xmllint --xpath 'string(/r/@v0)' '" + std::string(path.getUtf8()) + "'", &lint),
        0);
    EXPECT_EQ(lint, "l1\r\nl2\n");
    // And so does our own reader.
    ClsXml back;
    ASSERT_TRUE(back.LoadXmlFile(path));
    for (size_t i = 0; i + 1 < sizeof values / sizeof values[0]; ++i) {
        XString name, value;
        name.setFromUtf8(("v" + std::to_string(i)).c_str());
        ASSERT_TRUE(back.GetAttrValue(name, value));
        EXPECT_STREQ(value.getUtf8(), values[i]) << i;
    }
}

TEST_F(XmlPeer, BytesXmlCannotCarryDoNotSpoilTheSavedDocument)
{
    // The lenient parse keeps control characters and bytes that are not UTF-8; saving such a
    // document still gives XML that other readers take, with the replacement character there.
    const std::string source = m_dir.file("bytes.xml");
    writeFileBytes(source, "<r a=\"x\x01y\xFF\">t\x0B\xC3<c><![CDATA[\x02\xFE]]></c></r>");
    XString in, saved;
    in.setFromUtf8(source.c_str());
    saved.setFromUtf8(m_dir.file("bytes-saved.xml").c_str());
    ClsXml doc;
    ASSERT_TRUE(doc.LoadXmlFile(in));
    ASSERT_TRUE(doc.SaveXml(saved));
    std::string messages;
    EXPECT_TRUE(wellFormed({saved.getUtf8()}, &messages)) << messages;
    const char* kPrint = R"PY(
import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot()
sys.stdout.buffer.write((r.get('a') + '|' + r.text.strip() + '|' + r[0].text).encode('utf-8'))
)PY";
    writeFileBytes(m_dir.file("print.py"), kPrint);
    std::string out;
    EXPECT_EQ(runCommand("python3 " + m_dir.file("print.py") + " '" + saved.getUtf8() + "'", &out),
              0);
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(out, "x" + r + "y" + r + "|t" + r + r + "|" + r + r);
}

TEST_F(XmlPeer, RandomTextIsWrittenWellFormedWhateverTheParserTook)
{
    // Texts made of markup fragments in any order, read by the lenient parser: whatever tree it
    // makes of them is written as XML that xmllint takes.
    std::mt19937 random(20261229);
    const std::vector<std::string> pieces = {
        "<",
        ">",
        "a",
        "=",
        "'",
        "\"",
        "<!DOCTYPE ",
        "<!doctype",
        " [",
        "]",
        "]>",
        "<!ENTITY e 'v'>",
        "<!ATTLIST a b CDATA \"d\">",
        "<!ELEMENT a ANY>",
        "SYSTEM",
        "PUBLIC \"-//x\" ",
        "\"u\"",
        "%p;",
        "<?",
        "?>",
        "<?pi ",
        "<?xml version=\"1.0\"?>",
        "<?xml-stylesheet href=\"a\"?>",
        "<!--",
        "-->",
        "&",
        "#",
        ";",
        "&#10;",
        "&amp;",
        "<![CDATA[",
        "]]>",
        "/",
        " ",
        "\n",
        "\r",
        "\t",
        "x",
        "1",
        "-",
        ":",
        "\xFF",
        "\x01",
        "\xC3\xA9",
        "\xEF\xBF\xBF",
        "</",
        "<a>",
        "</a>",
        "<b x='1'>",
        "<r a=\"1\" a=\"2\">",
        "<1x>",
        "xml",
    };
    std::vector<std::string> written;
    for (int t = 0; t < 400; ++t) {
        std::string text = random() % 2 ? "<!DOCTYPE r<r>" : "<r>";
        const int n = static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i)
            text += pieces[random() % pieces.size()];
        std::unique_ptr<TreeNode> root = parseXml(text);
        if (!root) continue;
        const std::string name = m_dir.file("text" + std::to_string(t) + ".xml");
        writeFileBytes(name, serializeXml(*root));
        written.push_back(name);
    }
    ASSERT_GE(written.size(), 100u);
    for (size_t i = 0; i < written.size(); i += 200) {
        const std::vector<std::string> group(written.begin() + i,
                                             written.begin() + std::min(i + 200, written.size()));
        std::string messages;
        EXPECT_TRUE(wellFormed(group, &messages)) << messages;
    }
}

TEST_F(XmlPeer, RandomTreesAreWellFormedAndReadBackAlike)
{
    // Trees with texts made of the pieces escaping gets wrong most easily. What they are written
    // as must be well-formed, must mean to ElementTree what our own parser makes of it (read
    // back and written again), and writing that again must change nothing.
    std::mt19937 random(20260301);
    const std::vector<std::string> pieces = {
        "a",         "Z",         "0",      " ",       "\t",       "\n",
        "<",         ">",         "&",      ";",       "#",        "x",
        "]",         "]]>",       "'",      "\"",      "&amp;",    "&lt;",
        "&#65;",     "&#x1F600;", "&copy;", "&bogus;", "\xC3\xA9", "\xE2\x82\xAC",
        "<![CDATA[", "-->",       "<?",     "?>",      "/>",       "&amp;#65;",
        "&#0;",
    };
    const std::vector<std::string> names = {"a", "b", "item", "x-y.z", "_z", "\xC3\xA9t\xC3\xA9"};
    auto text = [&] {
        std::string s;
        const int n = static_cast<int>(random() % 8);
        for (int i = 0; i < n; ++i)
            s += pieces[random() % pieces.size()];
        return s;
    };
    std::vector<std::string> written;
    std::vector<std::string> pairs;
    for (int t = 0; t < 60; ++t) {
        std::unique_ptr<TreeNode> root(TreeNode::createRoot("root"));
        std::vector<TreeNode*> nodes = {root.get()};
        for (int n = 0; n < 40; ++n) {
            TreeNode* parent = nodes[random() % nodes.size()];
            TreeNode* node = TreeNode::createChild(parent, names[random() % names.size()].c_str());
            const std::string content = text();
            if (!content.empty()) node->setContent(content.c_str());
            node->setCdata(random() % 3 == 0);
            // Distinct names: XML allows each attribute once.
            const int attributes = static_cast<int>(random() % 3);
            for (int a = 0; a < attributes; ++a)
                node->addAttribute(("k" + std::to_string(a)).c_str(), text().c_str());
            nodes.push_back(node);
        }
        const std::string first = serializeXml(*root);
        const std::string again = roundTrip(first);
        EXPECT_EQ(roundTrip(again), again);
        const std::string name = m_dir.file("random" + std::to_string(t));
        writeFileBytes(name + "-1.xml", first);
        writeFileBytes(name + "-2.xml", again);
        written.push_back(name + "-1.xml");
        pairs.push_back(name + "-1.xml");
        pairs.push_back(name + "-2.xml");
    }
    std::string messages;
    EXPECT_TRUE(wellFormed(written, &messages)) << messages;
    std::string command = "python3 " + m_dir.file("compare.py");
    for (const std::string& p : pairs)
        command += " '" + p + "'";
    std::string difference;
    EXPECT_EQ(runCommand(command + " 2>&1", &difference), 0) << difference;
}

TEST_F(XmlPeer, EverythingTheXmlTestsWriteIsWellFormed)
{
    // The test programs sit beside this one; each is run with the collecting switch set.
    const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const char* programs[] = {"xml_XmlParser_test", "xml_XmlSerializer_test", "xml_TreeNode_test",
                              "xml_TreeSearch_test", "xml_ClsXml_test"};
    const std::string dir = m_dir.file("written");
    std::filesystem::create_directory(dir);
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const std::filesystem::path path = bin / program;
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " is not built";
        std::string output;
        EXPECT_EQ(
            runCommand("VARNOCK_TEST_XML_WRITTEN_DIR='" + dir + "' '" + path.string() + "' 2>&1",
                       &output),
            0)
            << output;
    }
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        written.push_back(entry.path().string());
    ASSERT_GE(written.size(), 100u);
    std::sort(written.begin(), written.end());
    // In groups, so that one command line stays short.
    for (size_t i = 0; i < written.size(); i += 200) {
        const std::vector<std::string> group(written.begin() + i,
                                             written.begin() + std::min(i + 200, written.size()));
        std::string messages;
        EXPECT_TRUE(wellFormed(group, &messages)) << messages;
    }
}

} // namespace
