#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ParseEngine.h>
#include <varnock/foundation/StringBuffer.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace varnock;

namespace {

std::string text(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// One capture run from a start position: what it captured and where it left the cursor.
struct CaptureCase {
    const char* name;
    const char* input;
    int start;
    std::function<void(ParseEngine&, StringBuffer&)> op;
    const char* captured;
    int endPosition;
};

void runCaptureCases(const CaptureCase* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const CaptureCase& c = cases[i];
        ParseEngine engine(c.input);
        engine.setPosition(c.start);
        StringBuffer out;
        c.op(engine, out);
        EXPECT_EQ(text(out), c.captured) << c.name;
        EXPECT_EQ(engine.getPosition(), c.endPosition) << c.name;
    }
}

} // namespace

TEST(ParseEngine, Captures)
{
    const CaptureCase cases[] = {
        {"toChar", "a=1; b=2", 0, [](ParseEngine& e, StringBuffer& o) { e.captureToChar(';', o); },
         "a=1", 3},
        {"toChar missing", "abc", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToChar(';', o); }, "abc", 3},
        {"toChar empty", "", 0, [](ParseEngine& e, StringBuffer& o) { e.captureToChar(';', o); },
         "", 0},
        {"toChar at end", "ab", 2, [](ParseEngine& e, StringBuffer& o) { e.captureToChar('b', o); },
         "", 2},
        {"nextOf", "key: value\r\n", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNextOf(": \t", o); }, "key", 3},
        {"nextOf empty set", "abc", 1,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNextOf("", o); }, "", 1},
        {"nextOf null set", "abc", 1,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNextOf(nullptr, o); }, "", 1},
        {"next2 uses two bytes", "ab;c d", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNext2(" ;", o); }, "ab", 2},
        {"next4 ignores fifth", "ab>c d", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNext4(" \t\r\n>", o); }, "ab>c", 4},
        {"next5", "ab>c d", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNext5(" \t\r\n>", o); }, "ab", 2},
        {"next7 short set", "ab/c", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToNext7("/", o); }, "ab", 2},
        {"outside quotes", "x=\"a;b\";y", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); }, "x=\"a;b\"",
         7},
        {"outside apostrophes", "x='a;b';y", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); }, "x='a;b'",
         7},
        {"mixed quotes", "x=\"it's;\";y", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); },
         "x=\"it's;\"", 9},
        {"unclosed quote falls back", "x=\"a;b;y", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); }, "x=\"a", 4},
        {"unclosed quote no target", "x=\"ab", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); }, "x=\"ab",
         5},
        {"doubled quote reopens", "\"a\"\"b;c\";d", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes(';', o); },
         "\"a\"\"b;c\"", 8},
        {"doubled quote skipped", "\"a\"\"b;c\";d", 0,
         [](ParseEngine& e, StringBuffer& o) { e.captureToCharOutsideQuotes2(';', o); }, "\"a\"\"b",
         5},
        {"through substring", "<!-- x -->rest", 0,
         [](ParseEngine& e, StringBuffer& o) {
             EXPECT_TRUE(e.captureThroughSubstringNoCase("-->", o));
         },
         "<!-- x -->", 10},
        {"through substring case", "aENDb", 0,
         [](ParseEngine& e, StringBuffer& o) {
             EXPECT_TRUE(e.captureThroughSubstringNoCase("end", o));
         },
         "aEND", 4},
        {"through substring absent", "abc", 1,
         [](ParseEngine& e, StringBuffer& o) {
             EXPECT_FALSE(e.captureThroughSubstringNoCase("x", o));
         },
         "", 1},
    };
    runCaptureCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ParseEngine, CaptureBalanced)
{
    const CaptureCase cases[] = {
        {"nested", "(a(b)c)d", 1,
         [](ParseEngine& e, StringBuffer& o) { EXPECT_TRUE(e.captureBalanced('(', ')', 1, o)); },
         "a(b)c)", 7},
        {"unclosed", "(a", 1,
         [](ParseEngine& e, StringBuffer& o) { EXPECT_FALSE(e.captureBalanced('(', ')', 1, o)); },
         "a", 2},
        {"depth zero", "(a)", 1,
         [](ParseEngine& e, StringBuffer& o) { EXPECT_TRUE(e.captureBalanced('(', ')', 0, o)); },
         "", 1},
        {"same open and close counts as close", "a|b|", 0,
         [](ParseEngine& e, StringBuffer& o) { EXPECT_TRUE(e.captureBalanced('|', '|', 1, o)); },
         "a|", 2},
        {"empty", "", 0,
         [](ParseEngine& e, StringBuffer& o) { EXPECT_FALSE(e.captureBalanced('<', '>', 1, o)); },
         "", 0},
    };
    runCaptureCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(ParseEngine, Seeks)
{
    struct Case {
        const char* name;
        const char* input;
        std::function<bool(ParseEngine&)> op;
        bool result;
        int endPosition;
    } cases[] = {
        {"charBefore stop", "ab;c=d", [](ParseEngine& e) { return e.seekCharBefore('=', ';'); },
         false, 2},
        {"charBefore target", "ab=c;d", [](ParseEngine& e) { return e.seekCharBefore('=', ';'); },
         true, 2},
        {"charBefore same byte", "ab=c", [](ParseEngine& e) { return e.seekCharBefore('=', '='); },
         false, 2},
        {"charBefore end", "abc", [](ParseEngine& e) { return e.seekCharBefore('=', ';'); }, true,
         3},
        {"toSubstringNoCase", "abCDef",
         [](ParseEngine& e) { return e.seekToSubstringNoCase("cd"); }, true, 2},
        {"toSubstringNoCase absent", "abc",
         [](ParseEngine& e) { return e.seekToSubstringNoCase("x"); }, false, 0},
        {"pastSubstringNoCase", "abCDef",
         [](ParseEngine& e) { return e.seekPastSubstringNoCase("cd"); }, true, 4},
        {"pastSubstring exact", "abCDcd", [](ParseEngine& e) { return e.seekPastSubstring("cd"); },
         true, 6},
        {"pastSubstring absent", "abCD", [](ParseEngine& e) { return e.seekPastSubstring("cd"); },
         false, 0},
        {"pastSubstring empty", "ab", [](ParseEngine& e) { return e.seekPastSubstring(""); }, false,
         0},
        {"seekChar", "ab;c",
         [](ParseEngine& e) {
             e.seekChar(';');
             return true;
         },
         true, 2},
        {"seekChar missing", "abc",
         [](ParseEngine& e) {
             e.seekChar(';');
             return true;
         },
         true, 3},
        {"skipChars4", " \t\r\nx",
         [](ParseEngine& e) {
             e.skipChars4(' ', '\t', '\r', '\n');
             return true;
         },
         true, 4},
        {"skipChars all", "   ",
         [](ParseEngine& e) {
             e.skipChars(" ");
             return e.atEnd();
         },
         true, 3},
        {"skipChars empty set", "  ",
         [](ParseEngine& e) {
             e.skipChars("");
             return e.atEnd();
         },
         false, 0},
    };
    for (const Case& c : cases) {
        ParseEngine engine(c.input);
        EXPECT_EQ(c.op(engine), c.result) << c.name;
        EXPECT_EQ(engine.getPosition(), c.endPosition) << c.name;
    }
}

TEST(ParseEngine, CapturesAppendAndTextCanGrow)
{
    ParseEngine engine("a=1;b=2");
    StringBuffer out;
    engine.captureToChar(';', out);
    engine.advance();
    engine.captureToChar(';', out);
    EXPECT_EQ(text(out), "a=1b=2");
    EXPECT_TRUE(engine.atEnd());

    // Appending keeps the position, and a cursor at the old end continues into the new text.
    engine.append(";c=3");
    engine.appendN("XYZ", 0);
    engine.appendN(nullptr, 3);
    EXPECT_EQ(engine.currentChar(), ';');
    engine.advance();
    out.clear();
    engine.captureToChar(';', out);
    EXPECT_EQ(text(out), "c=3");

    engine.setString(nullptr);
    EXPECT_TRUE(engine.atEnd());
    EXPECT_EQ(engine.getPosition(), 0);
    engine.advance();
    EXPECT_EQ(engine.getPosition(), 0);
}

TEST(ParseEngine, NulByteIsTheEndAndPositionStaysInRange)
{
    DataBuffer bytes;
    bytes.append("ab\0cd", 5);
    ParseEngine engine(bytes);
    EXPECT_EQ(engine.getText().getSize(), 5u);
    StringBuffer out;
    engine.captureToChar('d', out);
    EXPECT_EQ(text(out), "ab");
    EXPECT_TRUE(engine.atEnd());
    EXPECT_FALSE(engine.seekPastSubstring("cd"));

    engine.setPosition(100);
    EXPECT_EQ(engine.getPosition(), 5);
    engine.setPosition(-4);
    EXPECT_EQ(engine.getPosition(), 0);

    // Shortening the text behind the cursor's back must not let it read past the end.
    engine.setPosition(5);
    engine.getText().setString("x");
    EXPECT_TRUE(engine.atEnd());
    out.clear();
    engine.captureToChar(';', out);
    EXPECT_EQ(text(out), "");
    EXPECT_EQ(engine.getPosition(), 1);
}

TEST(ParseEngine, RemoveCharFromHereLeavesEarlierBytes)
{
    ParseEngine engine("a-b-c-d");
    engine.setPosition(3);
    engine.removeCharFromHere('-');
    EXPECT_EQ(text(engine.getText()), "a-bcd");
    EXPECT_EQ(engine.currentChar(), 'c');
}
