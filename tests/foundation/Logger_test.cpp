#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/LogXmlText.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

using namespace varnock;

namespace {

std::string textOf(LogBase& log)
{
    // The returned std::string is a copy, made before this local buffer goes away.
    StringBuffer out;
    log.getTextLog(out);
    return out.getString();
}

std::string xmlOf(LogBase& log)
{
    StringBuffer out;
    log.getXmlLog(out);
    return out.getString();
}

std::string htmlOf(LogBase& log)
{
    StringBuffer out;
    log.getHtmlLog(out);
    return out.getString();
}

// Runs a small script on a log: "+Name" enters, "-" leaves, "e:t" / "i:t" / "x:t" log an
// error, information or raw line, "d:name=value" logs a pair; words separated by blanks.
void runScript(Logger& log, const std::string& script)
{
    // Splitting at blanks means that no name or text in a script can contain one; tests that need
    // blanks call the log directly.
    std::istringstream words(script);
    std::string w;
    while (words >> w) {
        // Extraction never yields an empty word, so the first character can be read. A word that
        // fits none of the forms is skipped silently.
        if (w[0] == '+')
            log.enterContext(w.c_str() + 1, true);
        else if (w == "-")
            log.leaveContext();
        else if (w.rfind("e:", 0) == 0)
            log.logError(w.c_str() + 2);
        else if (w.rfind("i:", 0) == 0)
            log.logInfo(w.c_str() + 2);
        else if (w.rfind("x:", 0) == 0)
            log.logRaw(w.c_str() + 2);
        else if (w.rfind("d:", 0) == 0) {
            // The first '=' splits the pair, so a value may contain more of them. For "d:n=v" eq
            // is 3: the name is one character from index 2, the value starts at index 4. A "d:"
            // word has to contain '='.
            size_t eq = w.find('=');
            log.logData(w.substr(2, eq - 2).c_str(), w.c_str() + eq + 1);
        }
    }
}

// The XML element a single value renders as, under a pair named "t".
std::string xmlOfValue(const char* value)
{
    Logger log;
    log.logData("t", value);
    std::string xml = xmlOf(log);
    // The root lines are cut off by length: 14 characters in front and 17 behind. For "plain" the
    // document has 43 characters, which leaves the 12 of "<t>plain</t>".
    const std::string head = "<VarnockLog>\r\n", tail = "\r\n</VarnockLog>\r\n";
    return xml.substr(head.size(), xml.size() - head.size() - tail.size());
}

} // namespace

TEST(Logger, EmptyLogRendersTheRootOnly)
{
    Logger log;
    // The second round repeats the checks on a log that was filled and cleared, so a cleared log
    // must render just like a new one.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(textOf(log), "VarnockLog:\r\n");
        EXPECT_EQ(xmlOf(log), "<VarnockLog>\r\n</VarnockLog>\r\n");
        EXPECT_EQ(htmlOf(log), "VarnockLog:<blockquote>\r\n</blockquote>\r\n");
        // A and B stay open here, so clearLog has to drop open contexts as well as finished ones.
        runScript(log, "+A +B e:x d:n=v");
        EXPECT_TRUE(log.clearLog());
        // The root itself counts as open, hence 1 and not 0.
        EXPECT_EQ(log.getErrorLog().getOpenDepth(), 1);
    }
}

TEST(Logger, RendersContextsErrorsAndPairs)
{
    Logger log;
    log.enterContext("ReadTextFile", true);
    // Text and HTML show errors and information lines alike; only the XML form tells them apart,
    // by the element name.
    log.logError("Failed to open file.");
    log.logData("filename", "/tmp/a.txt");
    log.logInfo("info line");
    log.leaveContext();
    EXPECT_EQ(textOf(log), "VarnockLog:\r\n"
                           "  ReadTextFile:\r\n"
                           "    Failed to open file.\r\n"
                           "    filename: /tmp/a.txt\r\n"
                           "    info line\r\n");
    EXPECT_EQ(xmlOf(log), "<VarnockLog>\r\n"
                          "<ReadTextFile>\r\n"
                          "<error>Failed to open file.</error>\r\n"
                          "<filename>/tmp/a.txt</filename>\r\n"
                          "<info>info line</info>\r\n"
                          "</ReadTextFile>\r\n"
                          "</VarnockLog>\r\n");
    EXPECT_EQ(htmlOf(log), "VarnockLog:<blockquote>\r\n"
                           "ReadTextFile:<blockquote>\r\n"
                           "Failed to open file.<br>\r\n"
                           "filename: /tmp/a.txt<br>\r\n"
                           "info line<br>\r\n"
                           "</blockquote>\r\n"
                           "</blockquote>\r\n");
    // Rendering replaces what the buffer held.
    StringBuffer out("old");
    log.getTextLog(out);
    // Searching backwards from position 0 can match only at the start, so this says that "old" is
    // gone from the front.
    EXPECT_EQ(std::string(out.getString()).rfind("VarnockLog:", 0), 0u);
}

TEST(Logger, EmptyContextsArePrunedBelowTheRoot)
{
    struct Case {
        const char* script;
        const char* text; // without the root line
    };
    // A context that is empty when left is dropped, unless it lies directly under the root. In "+A
    // +B +C - - -" C goes first, which leaves B empty, so B goes too, while A stays. A context
    // with a line or a surviving child is kept.
    const Case cases[] = {
        {"+A +B - -", "  A:\r\n"},
        {"+A +B i:x - -", "  A:\r\n    B:\r\n      x\r\n"},
        {"+A +B +C - - -", "  A:\r\n"},
        {"+A - +B -", "  A:\r\n  B:\r\n"},
        {"+A +B - i:y -", "  A:\r\n    y\r\n"},
        {"+A +B - +C d:k=v - -", "  A:\r\n    C:\r\n      k: v\r\n"},
        {"+A +B", "  A:\r\n    B:\r\n"}, // still open: not pruned
        {"- - - i:r", "  r\r\n"},        // leaving at the root does nothing
        {"+A +B - - - - +C -", "  A:\r\n  C:\r\n"},
    };
    for (const Case& c : cases) {
        Logger log;
        runScript(log, c.script);
        EXPECT_EQ(textOf(log), std::string("VarnockLog:\r\n") + c.text) << c.script;
    }
}

TEST(Logger, PairNamesAreCleaned)
{
    struct Case {
        const char* name;
        const char* value;
        bool logged;
        const char* line; // text line under the root
    };
    // Whitespace at both ends is trimmed and each inner blank becomes one underscore, so two
    // blanks give two. A name with nothing left, or a null name or value, makes logData return
    // false and log nothing; an empty value is still logged.
    const Case cases[] = {
        {" my name ", "v", true, "  my_name: v\r\n"},
        {"\t\r\nx y  z\n", "v", true, "  x_y__z: v\r\n"},
        {"   ", "v", false, ""},
        {"", "v", false, ""},
        {nullptr, "v", false, ""},
        {"n", nullptr, false, ""},
        {"empty", "", true, "  empty: \r\n"},
    };
    for (const Case& c : cases) {
        Logger log;
        EXPECT_EQ(log.logData(c.name, c.value), c.logged) << (c.name ? c.name : "(null)");
        EXPECT_EQ(textOf(log), std::string("VarnockLog:\r\n") + c.line);
    }
    Logger log;
    EXPECT_TRUE(log.logDataLong(" count ", -5));
    EXPECT_FALSE(log.logDataLong(" ", 1));
    log.logTickCount("tick");
    // Null text is accepted with true but adds no line. The full match below would fail on an
    // extra line.
    EXPECT_TRUE(log.logError(nullptr));
    EXPECT_TRUE(log.logInfo(nullptr));
    EXPECT_TRUE(log.logRaw(nullptr));
    EXPECT_TRUE(log.logTimestamp(3));
    // Tick count and time vary from run to run, so only their shape is checked. The seconds may
    // read 60, as in a leap second.
    std::regex expected(
        "VarnockLog:\r\n  count: -5\r\n  tick: [0-9a-f]+\r\n"
        "  Timestamp-3: ([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}\r\n");
    EXPECT_TRUE(std::regex_match(textOf(log), expected)) << textOf(log);
}

TEST(Logger, NumbersAreLoggedAsPrintfWritesThem)
{
    // The smallest value is written as a subtraction because the literal 2147483648 does not fit
    // an int.
    const s32 values[] = {0, 1, -1, 9, 10, -10, 123456789, 2147483647, -2147483647 - 1};
    for (s32 v : values) {
        Logger log;
        EXPECT_TRUE(log.logDataLong("n", v));
        // The longest number, -2147483648, takes 11 characters and the terminator, so 16 are
        // enough.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", int(v));
        EXPECT_EQ(textOf(log), std::string("VarnockLog:\r\n  n: ") + digits + "\r\n");
    }
}

TEST(Logger, XmlValuesCannotAddMarkup)
{
    struct Case {
        const char* value;
        const char* xml;
    };
    // Values containing '<' or '&' are wrapped in CDATA. A "]]>" inside would end the section
    // early, so it is split over two: "x]]>y" becomes one section holding "x]]" and one holding
    // ">y". Bytes that form no valid UTF-8 character, or one that XML does not allow, are written
    // as \x and two upper-case hex digits, inside CDATA too.
    const Case cases[] = {
        {"plain", "<t>plain</t>"},
        {"a<b", "<t><![CDATA[a<b]]></t>"},
        {"x&y", "<t><![CDATA[x&y]]></t>"},
        {"line\nbreak\ttab", "<t><![CDATA[line\nbreak\ttab]]></t>"},
        {"x]]>y", "<t><![CDATA[x]]]]><![CDATA[>y]]></t>"},
        {"]]>]]>", "<t><![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]></t>"},
        // Text that brings its own CDATA markers is still only text.
        {"<![CDATA[a]]></t><evil/><t>",
         "<t><![CDATA[<![CDATA[a]]]]><![CDATA[></t><evil/><t>]]></t>"},
        {"\x01"
         "ctl\x1f",
         "<t>\\x01ctl\\x1F</t>"},
        {"caf\xe9", "<t>caf\\xE9</t>"},
        {"ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "<t>ok \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80</t>"},
        {"\xef\xbf\xbe", "<t>\\xEF\\xBF\\xBE</t>"}, // U+FFFE is no XML character
        {"\xed\xa0\x80", "<t>\\xED\\xA0\\x80</t>"}, // a surrogate
        {"\xc0\xaf", "<t>\\xC0\\xAF</t>"},          // overlong '/'
        {"<\x02>", "<t><![CDATA[<\\x02>]]></t>"},
        {"cr\ronly", "<t>cr\ronly</t>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlOfValue(c.value), c.xml) << c.value;
}

TEST(Logger, XmlElementNamesAreMadeValid)
{
    struct Case {
        const char* context;
        const char* element;
    };
    // Each character that a name cannot contain becomes one underscore, however many bytes it has.
    // A character that is allowed inside but not at the start, such as a digit or '-', is kept
    // behind an added underscore, so "2nd" gives "_2nd". Null and empty names become a single
    // underscore, since an element needs a name.
    const Case cases[] = {
        {"ReadTextFile", "ReadTextFile"},
        {"my context", "my_context"},
        {"2nd", "_2nd"},
        {"-x.y", "_-x.y"},
        {"", "_"},
        {nullptr, "_"},
        {"a:b", "a_b"},
        {"a<b>/c", "a_b__c"},
        {"Gr\xc3\xb6\xc3\x9f"
         "e",
         "Gr\xc3\xb6\xc3\x9f"
         "e"},
        {"bad\xff", "bad_"},
        {"a\xc3\x97"
         "b",
         "a_b"}, // the multiplication sign is no name character
    };
    for (const Case& c : cases) {
        Logger log;
        log.enterContext(c.context, true);
        log.logInfo("x");
        std::string element = c.element;
        EXPECT_EQ(xmlOf(log), "<VarnockLog>\r\n<" + element + ">\r\n<info>x</info>\r\n</" +
                                  element + ">\r\n</VarnockLog>\r\n")
            << (c.context ? c.context : "(null)");
    }
    Logger log;
    // Both rules act on a pair name: the blank becomes an underscore, then the leading digit gets
    // one in front.
    log.logData("2nd value", "v");
    EXPECT_EQ(xmlOf(log), "<VarnockLog>\r\n<_2nd_value>v</_2nd_value>\r\n</VarnockLog>\r\n");
}

TEST(Logger, RawLinesMustBeWellFormedFragments)
{
    struct Case {
        const char* text;
        bool wellFormed;
    };
    // A fragment may mix text and elements but must balance by itself; "</VarnockLog><x>" would
    // otherwise close the root early. Processing instructions, DOCTYPE, names with a colon and
    // entities that XML does not predefine are refused as well.
    const Case cases[] = {
        {"", true},
        {"text only", true},
        {"<item a=\"1\" b='2'>t &amp; &#x41;&#65; <b/></item>", true},
        {"<a><!-- note --><![CDATA[<raw>]]></a>", true},
        {"<a\n/>", true},
        {"<a>", false},
        {"</VarnockLog><x>", false},
        {"<a></b>", false},
        {"<a b='1' b='2'/>", false},
        {"<a b=1/>", false},
        {"<a b='<'/>", false},
        {"<ab='1'/>", false},
        {"<a b='1'c='2'/>", false},
        {"<?pi x?>", false},
        {"<!DOCTYPE x>", false},
        {"&nbsp;", false},
        {"&#0;", false},
        {"&#x110000;", false},
        {"&#;", false},
        {"a & b", false},
        {"x]]>y", false},
        {"<!-- a -- b -->", false},
        {"<!-- a --->", false},
        {"<a:b/>", false},
        {"<1a/>", false},
        {"\x01", false},
        {"caf\xe9", false},
        {"<a>\xc3\xa9</a>", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logxml::isWellFormedFragment(c.text), c.wellFormed) << c.text;
        Logger log;
        log.logRaw(c.text);
        // A well-formed fragment must appear unchanged, anything else as escaped content. The
        // empty fragment is well formed and leaves an empty line, unlike null text, which leaves
        // none.
        StringBuffer expected("<VarnockLog>\r\n");
        if (c.wellFormed)
            expected.append(c.text);
        else
            logxml::appendContent(expected, c.text);
        expected.append("\r\n</VarnockLog>\r\n");
        EXPECT_EQ(xmlOf(log), expected.getString()) << c.text;
    }
}

TEST(Logger, HtmlEscapesLoggedText)
{
    Logger log;
    log.enterContext("<ctx>", true);
    log.logError("a<b & \"c\">");
    log.logData("<n>", "<v>");
    // Well-formed raw text passes unchanged into the XML form, but HTML escapes it like any other
    // text.
    log.logRaw("<b>raw</b>");
    EXPECT_EQ(htmlOf(log), "VarnockLog:<blockquote>\r\n"
                           "&lt;ctx&gt;:<blockquote>\r\n"
                           "a&lt;b &amp; &quot;c&quot;&gt;<br>\r\n"
                           "&lt;n&gt;: &lt;v&gt;<br>\r\n"
                           "&lt;b&gt;raw&lt;/b&gt;<br>\r\n"
                           "</blockquote>\r\n"
                           "</blockquote>\r\n");
}

TEST(Logger, DeepTreesRenderAndFreeWithoutRecursion)
{
    // Contexts entered and never left, far deeper than a recursive walk could go.
    const int depth = 200000;
    Logger log;
    for (int i = 0; i < depth; ++i)
        log.enterContext("c", true);
    log.logInfo("bottom");
    StringBuffer xml;
    log.getXmlLog(xml);
    // The root tags take 14 and 15 bytes, "<info>bottom</info>" with its line end 21. With 11 for
    // each of the 200000 levels that makes 2200050.
    EXPECT_EQ(xml.getSize(), u32(depth) * 11 + 29 + 21); // "<c>\r\n" + "</c>\r\n" per level
    EXPECT_TRUE(log.clearLog());
    // Filled again and left open, so that the destructor too has to free a tree of this depth.
    for (int i = 0; i < depth; ++i)
        log.enterContext("c", true);
}

TEST(Logger, SaveXmlLogWritesTheXmlForm)
{
    varnock_test::TempDir dir;
    Logger log;
    // The context is still open when the log is saved, so the file must contain its closing tag
    // all the same.
    runScript(log, "+SaveLastError e:a<b d:k=v");
    EXPECT_TRUE(log.saveXmlLog(false, dir.file("log.xml").c_str()));
    EXPECT_EQ(varnock_test::readFileBytes(dir.file("log.xml")), xmlOf(log));
    // The backslash must be taken as a directory separator, or second.xml would not be found
    // inside the directory.
    std::string backslashed = dir.path() + "\\second.xml";
    EXPECT_TRUE(log.saveXmlLog(true, backslashed.c_str()));
    EXPECT_EQ(varnock_test::readFileBytes(dir.file("second.xml")), xmlOf(log));
    // A missing directory is not created; the save reports failure.
    EXPECT_FALSE(log.saveXmlLog(false, dir.file("missing/log.xml").c_str()));
    EXPECT_FALSE(log.saveXmlLog(false, ""));
    EXPECT_FALSE(log.saveXmlLog(false, nullptr));
}

TEST(Logger, LogNullAcceptsEverythingAndKeepsBuffers)
{
    varnock_test::TempDir dir;
    LogNull nullLog;
    // Calls go through the base reference, as code that is handed some LogBase would make them.
    LogBase& log = nullLog;
    EXPECT_TRUE(log.enterContext("A", true));
    EXPECT_TRUE(log.logError("e"));
    EXPECT_TRUE(log.logInfo("i"));
    EXPECT_TRUE(log.logRaw("r"));
    // A Logger returns false for this pair, but LogNull reports success whatever it gets.
    EXPECT_TRUE(log.logData("", nullptr));
    EXPECT_TRUE(log.logDataLong("n", 1));
    EXPECT_TRUE(log.logTimestamp(1));
    log.logTickCount("t");
    EXPECT_TRUE(log.leaveContext());
    EXPECT_TRUE(log.clearLog());
    // Saving reports success too, yet no log content may turn up at that path.
    EXPECT_TRUE(log.saveXmlLog(false, dir.file("never.xml").c_str()));
    EXPECT_EQ(varnock_test::readFileBytes(dir.file("never.xml")), "");
    StringBuffer keep("keep");
    log.getTextLog(keep);
    log.getXmlLog(keep);
    log.getHtmlLog(keep);
    // A Logger replaces the buffer's contents when rendering; LogNull must leave them alone.
    EXPECT_STREQ(keep.getString(), "keep");
}
