/*
 * Feeds awkward text to the logger and lets independent tools judge the XML it renders. The first
 * test has xmllint check the documents, both in memory and as saved; the second has Python's
 * parser read the saved log and compares the element texts with the values logged. Both pass their
 * files through a temporary directory and stop at once if requirePeer reports false.
 */
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::runCommand;

namespace {

// Hostile texts: markup, section ends, references, control bytes, broken UTF-8.
const char* const kHostile[] = {
    "]]>",
    "a]]>b]]]]>c",
    "<![CDATA[x]]><evil attr='1'/>",
    "</VarnockLog><injected/>",
    "<",
    "&",
    "&amp; &nbsp; &#0; &#xD800;",
    "\x01\x02\x03\x08\x0b\x0c\x0e\x1f\x7f",
    "tab\there\nline\r\nend",
    "caf\xe9 \xff\xfe \xc3",
    "\xed\xa0\x80\xef\xbf\xbf\xf4\x90\x80\x80",
    "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
    "\"quotes\" and 'apostrophes'",
    "<?xml version='1.0'?>",
    "<!DOCTYPE x [<!ENTITY e 'boom'>]>&e;",
};

// Names that are no XML names as given.
const char* const kBadNames[] = {
    "with space", "2digit",   "-dash", ".dot", "a:b",      "x<y>",
    "",           "\xff\xfe", "\x01",  "]]>",  "xml:lang",
};

// Overwrites log.xml on each call and treats exit code 0 as acceptance; 2>&1 sends xmllint's
// messages into errors, for the failure text.
bool xmllintAccepts(const varnock_test::TempDir& dir, const std::string& xml, std::string* errors)
{
    std::string path = dir.file("log.xml");
    varnock_test::writeFileBytes(path, xml);
    return runCommand("xmllint --noout '" + path + "' 2>&1", errors) == 0;
}

} // namespace

TEST(LoggerPeer, XmlRenderingIsWellFormedForHostileInput)
{
    ASSERT_TRUE(varnock_test::requirePeer("xmllint"));
    varnock_test::TempDir dir;
    // Collects the input of all rounds into one document, while one isolates each text so a
    // failure points at it.
    Logger all;
    for (const char* text : kHostile) {
        Logger one;
        one.enterContext("Method", true);
        one.logError(text);
        one.logInfo(text);
        one.logRaw(text);
        one.logData("value", text);
        StringBuffer xml;
        one.getXmlLog(xml);
        std::string errors;
        EXPECT_TRUE(xmllintAccepts(dir, xml.getString(), &errors)) << text << "\n" << errors;

        // The text serves as a context name too, and the context is not left, so the fifteen texts
        // nest and the rendering must close the open elements itself.
        all.enterContext(text, true);
        all.logError(text);
        all.logData(text, text);
        all.logRaw(text);
    }
    for (const char* name : kBadNames) {
        all.enterContext(name, true);
        all.logData(name, name);
        all.leaveContext();
    }
    StringBuffer xml;
    all.getXmlLog(xml);
    std::string errors;
    EXPECT_TRUE(xmllintAccepts(dir, xml.getString(), &errors)) << errors;
    // The saved form is the same document.
    ASSERT_TRUE(all.saveXmlLog(false, dir.file("saved.xml").c_str()));
    EXPECT_EQ(runCommand("xmllint --noout '" + dir.file("saved.xml") + "'"), 0);
}

TEST(LoggerPeer, HostileValuesReadBackAsTextOnly)
{
    // An independent parser sees exactly one element per logged value, holding the value's
    // characters (those XML can carry) as text.
    ASSERT_TRUE(varnock_test::requirePeer("python3"));
    varnock_test::TempDir dir;
    // No value has a carriage return: an XML parser reads a literal one as a line feed.
    const char* const values[] = {
        "]]>",           "a]]>b",         "<![CDATA[x]]><evil/>", "</VarnockLog><i/>",
        "x & y < z > w", "tab\tnew\nline"};
    Logger log;
    for (const char* v : values)
        log.logData("v", v);
    ASSERT_TRUE(log.saveXmlLog(false, dir.file("log.xml").c_str()));
    std::string expected;
    // The byte 0x1E is not allowed in XML 1.0, so it marks where each value ends without appearing
    // in parsed text.
    for (const char* v : values)
        expected += std::string(v) + "\x1e";
    varnock_test::writeFileBytes(dir.file("expected.txt"), expected);
    // newline='' stops Python from translating line ends in the expected text, and a failed assert
    // gives the non-zero exit code checked below.
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "kids = list(root)\n"
        "assert root.tag == 'VarnockLog', root.tag\n"
        "assert all(k.tag == 'v' and len(k) == 0 for k in kids), [k.tag for k in kids]\n"
        "got = ''.join((k.text or '') + '\\x1e' for k in kids)\n"
        "want = open(sys.argv[2], encoding='utf-8', newline='').read()\n"
        "assert got == want, (got, want)\n";
    varnock_test::writeFileBytes(dir.file("check.py"), script);
    std::string out;
    EXPECT_EQ(runCommand("python3 '" + dir.file("check.py") + "' '" + dir.file("log.xml") + "' '" +
                             dir.file("expected.txt") + "' 2>&1",
                         &out),
              0)
        << out;
}
