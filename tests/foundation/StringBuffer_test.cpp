#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/platform/LastError.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace varnock;

namespace {

std::string str(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

TEST(StringBuffer, ConstructorsSetCapacityAndStep)
{
    struct Case {
        const char* name;
        StringBuffer sb;
        int capacity;
        int step;
        std::string text;
    };
    Case cases[] = {
        {"default", StringBuffer(), 200, 200, ""},
        {"text", StringBuffer("abc"), 4, 200, "abc"},
        {"null text", StringBuffer(static_cast<const char*>(nullptr)), 4, 200, ""},
        {"size 0", StringBuffer(0u), 200, 200, ""},
        {"size 50", StringBuffer(50u), 50, 50, ""},
        {"bytes with NUL", StringBuffer("a\0b", 3), 4, 200, std::string("a\0b", 3)},
        {"bytes with step", StringBuffer("xy", 2, 7), 3, 7, "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sb.getCapacity(), c.capacity);
        EXPECT_EQ(c.sb.getGrowthStep(), c.step);
        EXPECT_EQ(str(c.sb), c.text);
        EXPECT_EQ(c.sb.getString()[c.sb.getSize()], '\0');
        EXPECT_TRUE(c.sb.isValidObject());
    }
    StringBuffer withNul("a\0b", 3);
    StringBuffer copy(withNul);
    EXPECT_EQ(str(copy), std::string("a\0b", 3));
    EXPECT_EQ(copy.getCapacity(), 4);
}

TEST(StringBuffer, GrowthFollowsTheOperationsRule)
{
    struct Case {
        const char* name;
        const char* initial; // null: default buffer
        void (*grow)(StringBuffer&);
        int capacity;
        int step;
    };
    static const std::string k300(300, 'x');
    const Case cases[] = {
        {"append 300 to default", nullptr, [](StringBuffer& s) { s.append(k300.c_str()); }, 501,
         250},
        {"appendN 300 to default", nullptr, [](StringBuffer& s) { s.appendN(k300.data(), 300); },
         500, 250},
        {"append one byte to abc", "abc", [](StringBuffer& s) { s.append("d"); }, 205, 102},
        {"appendChar to abc", "abc", [](StringBuffer& s) { s.appendChar('d'); }, 204, 102},
        {"prepend to abc keeps step", "abc", [](StringBuffer& s) { s.prepend("d"); }, 205, 200},
        {"reserve keeps step", "abc", [](StringBuffer& s) { s.reserve(10); }, 214, 200},
        {"reserve that fits", nullptr, [](StringBuffer& s) { s.reserve(199); }, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb = c.initial ? StringBuffer(c.initial) : StringBuffer();
        c.grow(sb);
        EXPECT_EQ(sb.getCapacity(), c.capacity);
        EXPECT_EQ(sb.getGrowthStep(), c.step);
        EXPECT_LT(sb.getSize(), static_cast<u32>(sb.getCapacity()));
    }
}

TEST(StringBuffer, LargeBufferCapsTheStepAndKeepsEveryByte)
{
    StringBuffer sb;
    std::string chunk;
    for (int i = 0; i < 1000; ++i)
        chunk.push_back(static_cast<char>('a' + i % 26));
    const int rounds = 40000; // 40 MB
    for (int i = 0; i < rounds; ++i)
        ASSERT_TRUE(sb.append(chunk.c_str()));
    EXPECT_EQ(sb.getSize(), 1000u * rounds);
    EXPECT_EQ(sb.getGrowthStep(), 500000);
    EXPECT_LT(sb.getSize(), static_cast<u32>(sb.getCapacity()));
    EXPECT_LE(static_cast<u32>(sb.getCapacity()), sb.getSize() + 500000u + 1000u + 1u);
    for (u32 i = 0; i < sb.getSize(); i += 4099)
        ASSERT_EQ(sb.charAt(static_cast<int>(i)), static_cast<char>('a' + (i % 1000) % 26));
    EXPECT_EQ(sb.getString()[sb.getSize()], '\0');
}

TEST(StringBuffer, ArgumentsPointingIntoTheBufferItself)
{
    struct Case {
        const char* name;
        const char* initial;
        void (*edit)(StringBuffer&);
        std::string expected;
    };
    const Case cases[] = {
        {"append own text while growing", "abc", [](StringBuffer& s) { s.append(s.getString()); },
         "abcabc"},
        {"appendN own middle while growing", "abcd",
         [](StringBuffer& s) { s.appendN(s.getString() + 1, 2); }, "abcdbc"},
        {"appendSb itself", "xyz", [](StringBuffer& s) { s.appendSb(s); }, "xyzxyz"},
        {"prepend own tail while growing", "abc",
         [](StringBuffer& s) { s.prepend(s.getString() + 1); }, "bcabc"},
        {"setString own tail", "hello", [](StringBuffer& s) { s.setString(s.getString() + 2); },
         "llo"},
        {"setString own text", "same", [](StringBuffer& s) { s.setString(s.getString()); }, "same"},
        {"setStringSb itself", "self", [](StringBuffer& s) { s.setStringSb(s); }, "self"},
        {"assign itself", "self",
         [](StringBuffer& s) {
             const StringBuffer& same = s;
             s = same;
         },
         "self"},
        {"replaceAll with own text as needle and replacement", "ab-ab",
         [](StringBuffer& s) {
             const char* text = s.getString();
             s.replaceAll(text + 3, text);
         },
         "ab-ab-ab-ab"},
        {"replaceFirst with own text as replacement", "ab",
         [](StringBuffer& s) { s.replaceFirst("b", s.getString()); }, "aab"},
        {"replaceAllNoCase with own needle", "Ab ab AB",
         [](StringBuffer& s) { s.replaceAllNoCase(s.getString() + 6, "x"); }, "x x x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.initial);
        c.edit(sb);
        EXPECT_EQ(str(sb), c.expected);
    }
    // Repeated self-appends cross many growths.
    StringBuffer sb("0123456789");
    for (int i = 0; i < 12; ++i)
        sb.append(sb.getString());
    EXPECT_EQ(sb.getSize(), 10u << 12);
    EXPECT_EQ(sb.charAt(40959), '9');
}

TEST(StringBuffer, LetterCaseOfLatin1AndAsciiForms)
{
    // (upper, lower): pairs that toLowerCase and toUpperCase map onto each other.
    const unsigned char pairs[][2] = {{'A', 'a'},   {'Z', 'z'},   {0xC0, 0xE0}, {0xC9, 0xE9},
                                      {0xD6, 0xF6}, {0xD8, 0xF8}, {0xDE, 0xFE}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p[0]));
        StringBuffer lower(std::string(1, static_cast<char>(p[0])).c_str());
        lower.toLowerCase();
        EXPECT_EQ(static_cast<unsigned char>(lower.charAt(0)), p[1]);
        StringBuffer upper(std::string(1, static_cast<char>(p[1])).c_str());
        upper.toUpperCase();
        EXPECT_EQ(static_cast<unsigned char>(upper.charAt(0)), p[0]);
    }
    // Bytes without a partner stay as they are in both directions: the multiplication and
    // division signs, sharp s, y with diaeresis, and everything that is not a letter.
    const unsigned char fixed[] = {0xD7, 0xF7, 0xDF, 0xFF, 0xBF, 0xA0,
                                   0x80, '@',  '[',  '`',  '{',  '0'};
    for (unsigned char c : fixed) {
        SCOPED_TRACE(static_cast<int>(c));
        StringBuffer sb(std::string(1, static_cast<char>(c)).c_str());
        sb.toLowerCase();
        EXPECT_EQ(static_cast<unsigned char>(sb.charAt(0)), c);
        sb.toUpperCase();
        EXPECT_EQ(static_cast<unsigned char>(sb.charAt(0)), c);
    }
    StringBuffer mixed("\xC0\x42");
    mixed.toLowerCase();
    EXPECT_EQ(str(mixed), "\xE0\x62");

    // The ASCII forms keep UTF-8 sequences intact: "ÄÖx" stays valid UTF-8.
    StringBuffer utf8("\xC3\x84\xC3\x96X");
    utf8.toLowerCaseAscii();
    EXPECT_EQ(str(utf8), "\xC3\x84\xC3\x96x");
    utf8.toUpperCaseAscii();
    EXPECT_EQ(str(utf8), "\xC3\x84\xC3\x96X");
}

TEST(StringBuffer, InnerNulBytes)
{
    StringBuffer sb;
    sb.appendN("ab\0cd", 5);
    EXPECT_EQ(sb.getSize(), 5u);
    EXPECT_TRUE(sb.contains("ab"));
    EXPECT_FALSE(sb.contains("cd"));
    EXPECT_FALSE(sb.containsChar('c'));
    EXPECT_TRUE(sb.endsWith("ab"));
    EXPECT_EQ(sb.countCharOccurrences('\0'), 1);
    sb.toUpperCase();
    EXPECT_EQ(str(sb), std::string("AB\0cd", 5));

    StringBuffer other;
    other.setStringSb(sb);
    EXPECT_EQ(str(other), "AB");
    other.appendSb(sb);
    EXPECT_EQ(str(other), std::string("ABAB\0cd", 7));

    EXPECT_FALSE(StringBuffer("a\0b", 3).equalsSb(StringBuffer("a\0c", 3)));
    EXPECT_TRUE(StringBuffer("a\0b", 3).equalsIgnoreCaseSb(StringBuffer("A\0B", 3)));

    // Replacing keeps what follows the first NUL.
    sb.replaceAll("B", "bb");
    EXPECT_EQ(str(sb), std::string("Abb\0cd", 6));
    sb.replaceChar('\0', ' ');
    EXPECT_EQ(str(sb), "Abb cd");
}

TEST(StringBuffer, SearchAndCompare)
{
    StringBuffer sb("Hello World");
    struct Case {
        const char* name;
        bool actual;
        bool expected;
    };
    const Case cases[] = {
        {"contains", sb.contains("lo W"), true},
        {"contains null", sb.contains(nullptr), false},
        {"containsNoCase", sb.containsNoCase("WORLD"), true},
        {"containsChar", sb.containsChar('W'), true},
        {"beginsWith", sb.beginsWith("Hell"), true},
        {"beginsWith empty", sb.beginsWith(""), true},
        {"beginsWith null", sb.beginsWith(nullptr), false},
        {"endsWith", sb.endsWith("World"), true},
        {"endsWith empty", sb.endsWith(""), true},
        {"endsWith longer", sb.endsWith("xHello World"), false},
        {"endsWith null", sb.endsWith(nullptr), false},
        {"equals", sb.equals("Hello World"), true},
        {"equals null", sb.equals(nullptr), false},
        {"empty equals null", StringBuffer().equals(nullptr), true},
        {"equalsIgnoreCase", sb.equalsIgnoreCase("hello world"), true},
        {"equalsIgnoreCase prefix", sb.equalsIgnoreCase("hello"), false},
        {"matches", sb.matches("h*o*D", false), true},
        {"matches case", sb.matches("h*", true), false},
        {"matches null", sb.matches(nullptr, true), false},
        {"is7bit", sb.is7bit(), true},
        {"is7bit high byte", StringBuffer("a\xE9").is7bit(), false},
        {"is7bit empty", StringBuffer().is7bit(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(StringBuffer("a").compare("b"), -1);
    EXPECT_EQ(StringBuffer("b").compare("b"), 0);
    EXPECT_EQ(StringBuffer("\xE9").compare("a"), 1); // unsigned byte order
    EXPECT_EQ(StringBuffer("a").compare(nullptr), 1);
    EXPECT_EQ(sb.countCharOccurrences('o'), 2);
}

TEST(StringBuffer, AccessorsAndNumbers)
{
    StringBuffer sb("abc");
    EXPECT_EQ(sb.charAt(0), 'a');
    EXPECT_EQ(sb.charAt(-1), 0);
    EXPECT_EQ(sb.charAt(3), 0);
    EXPECT_EQ(sb.lastChar(), 'c');
    EXPECT_EQ(StringBuffer().lastChar(), 0);

    struct Case {
        const char* text;
        int value;
    };
    const Case numbers[] = {{"42", 42},
                            {" -7x", -7},
                            {"", 0},
                            {"abc", 0},
                            {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN},
                            {"+5", 5}};
    for (const Case& c : numbers)
        EXPECT_EQ(StringBuffer(c.text).intValue(), c.value) << c.text;

    EXPECT_STREQ(StringBuffer::intToStr(-2147483647 - 1), "-2147483648");
    StringBuffer n;
    n.appendInt(-12);
    n.appendInt(0);
    EXPECT_EQ(str(n), "-120");
}

TEST(StringBuffer, AppendVariants)
{
    StringBuffer sb;
    sb.append(nullptr);
    sb.append("");
    sb.appendN(nullptr, 3);
    sb.appendN("x", 0);
    sb.appendN("x", -1);
    sb.appendCharN('z', 0);
    sb.prepend(nullptr);
    EXPECT_EQ(sb.getSize(), 0u);
    sb.appendCharN('-', 3);
    sb.appendChar('>');
    sb.prepend("<");
    EXPECT_EQ(str(sb), "<--->");
    sb.setString(nullptr);
    EXPECT_EQ(str(sb), "");

    u8 bytes[18];
    for (int i = 0; i < 18; ++i)
        bytes[i] = static_cast<u8>(i);
    StringBuffer hex;
    hex.appendHexDump(bytes, 18);
    EXPECT_EQ(str(hex), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F \n1011 ");
    hex.clear();
    const u8 odd[] = {0xAB, 0xFF, 0x7E};
    hex.appendHexDump(odd, 3);
    hex.appendHexDump(nullptr, 3);
    hex.appendHexDump(odd, 0);
    EXPECT_EQ(str(hex), "ABFF 7E");
}

TEST(StringBuffer, DetachShrinkAndClear)
{
    StringBuffer sb;
    sb.append("some text");
    u32 length = 0;
    char* block = sb.detachString(&length);
    EXPECT_STREQ(block, "some text");
    EXPECT_EQ(length, 9u);
    StringBuffer::freeText(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.getCapacity(), sb.getGrowthStep());
    sb.append("again");
    EXPECT_EQ(str(sb), "again");

    sb.shrinkToFit();
    EXPECT_EQ(sb.getCapacity(), 6);
    sb.append("!");
    EXPECT_EQ(str(sb), "again!");
    const int capacity = sb.getCapacity();
    sb.clear();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.getCapacity(), capacity);

    StringBuffer small("abcd");
    small.reserve(2); // capacity 4 + 2 + 200 + 1: more than length + 4
    small.shrinkToFit();
    EXPECT_EQ(small.getCapacity(), 5);
}

TEST(StringBuffer, MoveTakesTheBlockAndLeavesAUsableEmptyText)
{
    static_assert(std::is_nothrow_move_constructible<StringBuffer>::value, "");
    static_assert(std::is_nothrow_move_assignable<StringBuffer>::value, "");
    std::string big(100000, 'x');
    big[500] = '\0';
    StringBuffer source;
    source.appendN(big.data(), static_cast<int>(big.size()));
    const char* block = source.getString();
    const int capacity = source.getCapacity();
    const int step = source.getGrowthStep();

    StringBuffer moved(std::move(source));
    EXPECT_EQ(moved.getString(), block); // no copy
    EXPECT_EQ(std::string(moved.getString(), moved.getSize()), big);
    EXPECT_EQ(moved.getCapacity(), capacity);
    EXPECT_EQ(moved.getGrowthStep(), step);
    EXPECT_NE(moved.getSerial(), source.getSerial());

    // The moved-from text is empty and works like any other, through growth, detach and the
    // replace-all members, small texts in its own block and large ones on the heap.
    EXPECT_TRUE(source.isValidObject());
    EXPECT_STREQ(source.getString(), "");
    EXPECT_EQ(source.getSize(), 0u);
    EXPECT_EQ(source.getCapacity(), 4);
    EXPECT_EQ(source.getGrowthStep(), 200);
    EXPECT_TRUE(source.append("ab"));
    EXPECT_EQ(source.getCapacity(), 4);
    EXPECT_TRUE(source.appendSb(source)); // an argument inside its own small block
    EXPECT_EQ(str(source), "abab");
    EXPECT_EQ(source.replaceAll("b", "xyz"), 2);
    EXPECT_EQ(str(source), "axyzaxyz");
    StringBuffer again(std::move(source));
    EXPECT_TRUE(source.append("q"));
    u32 length = 0;
    char* detached = source.detachString(&length);
    EXPECT_STREQ(detached, "q");
    EXPECT_EQ(length, 1u);
    StringBuffer::freeText(detached);
    StringBuffer emptyAgain(std::move(source));
    StringBuffer fromInline(std::move(emptyAgain)); // the small block's text is copied over
    EXPECT_TRUE(fromInline.append("z"));
    EXPECT_EQ(fromInline.replaceAll("z", "zz"), 1);
    EXPECT_EQ(str(fromInline), "zz");
    emptyAgain.shrinkToFit();
    emptyAgain.clear();
    EXPECT_TRUE(emptyAgain.appendN(big.data(), static_cast<int>(big.size())));
    EXPECT_EQ(std::string(emptyAgain.getString(), emptyAgain.getSize()), big);

    // Move assignment frees the target's old block and takes the source's.
    StringBuffer target("old text");
    target = std::move(moved);
    EXPECT_EQ(target.getString(), block);
    EXPECT_EQ(moved.getSize(), 0u);
    StringBuffer& alias = target;
    target = std::move(alias); // self-move keeps the text
    EXPECT_EQ(target.getSize(), big.size());
    StringBuffer smallSource("ab");
    StringBuffer fromSmall(std::move(smallSource));
    smallSource.append("c"); // lives in the small block now
    target = std::move(smallSource);
    EXPECT_EQ(str(target), "c");
    EXPECT_TRUE(target.append(" and more than four bytes"));
    EXPECT_EQ(str(target), "c and more than four bytes");

    // A growing vector moves its elements.
    std::vector<StringBuffer> lines;
    lines.emplace_back("first");
    const char* first = lines[0].getString();
    for (int i = 0; i < 100; ++i)
        lines.emplace_back("more");
    EXPECT_EQ(lines[0].getString(), first);
    EXPECT_EQ(str(lines[0]), "first");
}

TEST(StringBuffer, InPlaceEdits)
{
    struct Case {
        const char* name;
        const char* initial;
        void (*edit)(StringBuffer&);
        std::string expected;
    };
    const Case cases[] = {
        {"trimWhitespace only white", " \t\r\n ", [](StringBuffer& s) { s.trimWhitespace(); }, ""},
        {"trimWhitespace", "\r\n a b \t\n", [](StringBuffer& s) { s.trimWhitespace(); }, "a b"},
        {"trimBlanks keeps CR LF", "\t a\r\n ", [](StringBuffer& s) { s.trimBlanks(); }, "a\r\n"},
        {"trimBlanks empty", "", [](StringBuffer& s) { s.trimBlanks(); }, ""},
        {"collapseWhitespace", " a\r\n\tb   c  ", [](StringBuffer& s) { s.collapseWhitespace(); },
         " a b c "},
        {"toCRLF", "a\r\nb\nc\r", [](StringBuffer& s) { s.toCRLF(); }, "a\r\nb\r\nc"},
        {"toCRLF many", "\n\n\n", [](StringBuffer& s) { s.toCRLF(); }, "\r\n\r\n\r\n"},
        {"toLF", "a\r\nb\rc\r\n", [](StringBuffer& s) { s.toLF(); }, "a\nb\rc\n"},
        {"replaceChar", "a.b.c", [](StringBuffer& s) { s.replaceChar('.', '/'); }, "a/b/c"},
        {"replaceAnyOf5Chars", "a<b>c&d\"e'f;",
         [](StringBuffer& s) { s.replaceAnyOf5Chars("<>&\"';", '_'); }, "a_b_c_d_e_f;"},
        {"replaceAnyOf5Chars short set", "abc",
         [](StringBuffer& s) { s.replaceAnyOf5Chars("b", '-'); }, "a-c"},
        {"removeCharOccurrences", "a-b--c", [](StringBuffer& s) { s.removeCharOccurrences('-'); },
         "abc"},
        {"removeCharFrom", "a-b-c-", [](StringBuffer& s) { s.removeCharFrom('-', 2); }, "a-bc"},
        {"removeCharFrom past end", "a-b", [](StringBuffer& s) { s.removeCharFrom('-', 3); },
         "a-b"},
        {"removeChunk too long", "abcdef", [](StringBuffer& s) { s.removeChunk(2, 5); }, "abcdef"},
        {"removeChunk to end", "abcdef", [](StringBuffer& s) { s.removeChunk(2, 4); }, "ab"},
        {"removeChunk middle", "abcdef", [](StringBuffer& s) { s.removeChunk(1, 2); }, "adef"},
        {"removeChunk negative", "abcdef", [](StringBuffer& s) { s.removeChunk(-1, 2); }, "abcdef"},
        {"removeBeforeFirstChar", "key: value",
         [](StringBuffer& s) { s.removeBeforeFirstChar(':', false); }, ": value"},
        {"removeBeforeFirstChar with char", "key: value",
         [](StringBuffer& s) { s.removeBeforeFirstChar(':', true); }, " value"},
        {"removeBeforeFirstChar absent", "abc",
         [](StringBuffer& s) { s.removeBeforeFirstChar(':', true); }, "abc"},
        {"truncateAtFirstChar", "a;b;c", [](StringBuffer& s) { s.truncateAtFirstChar(';'); }, "a"},
        {"truncateAtLastChar keep", "a/b/c",
         [](StringBuffer& s) { s.truncateAtLastChar('/', false); }, "a/b/"},
        {"truncateAtLastChar drop", "a/b/c",
         [](StringBuffer& s) { s.truncateAtLastChar('/', true); }, "a/b"},
        {"truncateAtLastChar absent", "abc",
         [](StringBuffer& s) { s.truncateAtLastChar('/', true); }, "abc"},
        {"shorten", "abcdef", [](StringBuffer& s) { s.shorten(2); }, "abcd"},
        {"shorten past empty", "ab", [](StringBuffer& s) { s.shorten(5); }, ""},
        {"stripDirectory mixed", "c:/dir\\file.txt", [](StringBuffer& s) { s.stripDirectory(); },
         "file.txt"},
        {"stripDirectory none", "file.txt", [](StringBuffer& s) { s.stripDirectory(); },
         "file.txt"},
        {"stripDirectory trailing", "dir/", [](StringBuffer& s) { s.stripDirectory(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.initial);
        c.edit(sb);
        EXPECT_EQ(str(sb), c.expected);
        EXPECT_EQ(sb.getString()[sb.getSize()], '\0');
    }
}

TEST(StringBuffer, ReplaceOperations)
{
    struct Case {
        const char* text;
        const char* needle;
        const char* replacement;
        bool noCase;
        int count;
        std::string expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", false, 2, "bb"},
        {"aa", "a", "aa", false, 2, "aaaa"},
        {"a-b-c", "-", nullptr, false, 2, "abc"},
        {"abc", nullptr, "x", false, 0, "abc"},
        {"abc", "", "x", false, 0, "abc"},
        {"abc", "z", "x", false, 0, "abc"},
        {"Hello HELLO hello", "hello", "x", true, 3, "x x x"},
        {"Hello", "hello", "x", false, 0, "Hello"},
        {"\xC9t\xE9", "\xE9", "e", true, 1, "\xC9te"}, // only ASCII letters fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringBuffer sb(c.text);
        const int n = c.noCase ? sb.replaceAllNoCase(c.needle, c.replacement)
                               : sb.replaceAll(c.needle, c.replacement);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(str(sb), c.expected);
    }

    StringBuffer sb("a.b.c");
    EXPECT_EQ(sb.replaceAllWithChar(".", '/'), 2);
    EXPECT_EQ(str(sb), "a/b/c");

    StringBuffer first("one two one");
    EXPECT_TRUE(first.replaceFirst("one", "three"));
    EXPECT_EQ(str(first), "three two one");
    EXPECT_TRUE(first.replaceFirst("two", nullptr));
    EXPECT_EQ(str(first), "three two one");
    EXPECT_FALSE(first.replaceFirst("four", "x"));
    EXPECT_FALSE(first.replaceFirst("", "x"));
    EXPECT_FALSE(first.replaceFirst(nullptr, "x"));
    EXPECT_TRUE(first.replaceFirst("one", ""));
    EXPECT_EQ(str(first), "three two ");
}

TEST(StringBuffer, NameAndValue)
{
    struct Case {
        const char* text;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"  Name = \"v 1\" ", "Name", "v 1"},
        {"abc", "abc", ""},
        {"a=b\"", "a", "b"},
        {"\r\n key=\t value\r\n", "key", "value"},
        {"k==v", "k", "=v"},
        {"=v", "", "v"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringBuffer name("old"), value("old");
        StringBuffer(c.text).splitNameValue(name, value);
        EXPECT_EQ(str(name), c.name);
        EXPECT_EQ(str(value), c.value);
    }
    StringBuffer self("x = y");
    StringBuffer value;
    self.splitNameValue(self, value);
    EXPECT_EQ(str(self), "x");
    EXPECT_EQ(str(value), "y");
}

TEST(StringBuffer, SystemErrorTexts)
{
    StringBuffer sb("open failed: ");
    sb.appendSystemErrorText(ENOENT);
    EXPECT_EQ(str(sb), "open failed: " + lastErrorText(ENOENT));
    EXPECT_FALSE(lastErrorText(ENOENT).empty());

    // The whole buffer is trimmed, the leading white space of the earlier text included.
    StringBuffer padded("  ");
    setLastError(EACCES);
    padded.appendLastErrorText();
    EXPECT_EQ(str(padded), lastErrorText(EACCES));
    EXPECT_NE(lastErrorText(EACCES), lastErrorText(ENOENT));
}

TEST(StringBufferDeathTest, CorruptedObjectStopsTheProcess)
{
    // Memory that no longer holds a live buffer (its guard byte overwritten) must not be used: the
    // next edit stops the process. The bytes are overwritten through a volatile pointer so that
    // the optimiser cannot drop the writes; the table pointer in front is left alone.
    EXPECT_DEATH(
        {
            alignas(StringBuffer) unsigned char storage[sizeof(StringBuffer)];
            StringBuffer* sb = new (storage) StringBuffer;
            volatile unsigned char* bytes = storage;
            for (size_t i = sizeof(void*); i < sizeof storage; ++i)
                bytes[i] = 0;
            sb->append("x");
        },
        "StringBuffer");
}

namespace {

std::vector<std::string> piecesOf(const OwnedPtrArray<StringBuffer>& pieces)
{
    std::vector<std::string> out;
    for (int i = 0; i < pieces.getSize(); ++i)
        out.push_back(str(*pieces.elementAt(i)));
    return out;
}

} // namespace

TEST(StringBuffer, SplitAtDelimiter)
{
    struct Case {
        const char* text;
        char delimiter;
        bool quotes;
        bool escapes;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,,b,", ',', false, false, {"a", "", "b", ""}},
        {"x,\"y,z\",w", ',', true, false, {"x", "\"y,z\"", "w"}},
        {"x,\"y,z\",w", ',', false, false, {"x", "\"y", "z\"", "w"}},
        {"a\\,b,c", ',', false, true, {"a\\,b", "c"}},
        {"a\\\"b,\"c,d\"", ',', true, true, {"a\\\"b", "\"c,d\""}},
        {"", ',', false, false, {}},
        {",", ',', false, false, {"", ""}},
        {"abc", ',', false, false, {"abc"}},
        {"a\xE9"
         "b",
         '\xE9',
         false,
         false,
         {"a\xE9"
          "b"}}, // a delimiter above 127 never splits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OwnedPtrArray<StringBuffer> out;
        StringBuffer(c.text).split(out.fillTarget(), c.delimiter, c.quotes, c.escapes);
        EXPECT_EQ(piecesOf(out), c.pieces);
    }
    // Pieces do not keep the default block of 200 bytes.
    OwnedPtrArray<StringBuffer> out;
    StringBuffer("ab,cd").split(out.fillTarget(), ',', false, false);
    EXPECT_EQ(out.elementAt(0)->getCapacity(), 3);
}

TEST(StringBuffer, SplitBySubstring)
{
    struct Case {
        const char* text;
        const char* delimiter;
        int maxPieces;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"--a----b--", "--", 100, {"a", "b"}},
        {"--a----b--", "--", 1, {"a"}},
        {"--a----b--", "--", 0, {"a"}},
        {"a::b::c", "::", 2, {"a", "b"}},
        {"abc", "::", 5, {"abc"}},
        {"", "::", 5, {}},
        {"----", "--", 5, {}},
        {"a-b", "", 5, {"a-b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OwnedPtrArray<StringBuffer> out;
        StringBuffer(c.text).splitBySubstring(StringBuffer(c.delimiter), out.fillTarget(),
                                              c.maxPieces);
        EXPECT_EQ(piecesOf(out), c.pieces);
    }
}

TEST(StringBuffer, ByteBufferOperations)
{
    DataBuffer bytes;
    bytes.append("x\0y", 3);
    StringBuffer sb("<");
    sb.appendData(bytes);
    sb.appendData(DataBuffer());
    EXPECT_EQ(str(sb), std::string("<x\0y", 4));

    struct Case {
        const char* hex;
        std::string bytes;
    };
    const Case cases[] = {
        {"4a4B", "\x4A\x4B"},   {"", ""}, {"00ff7F", std::string("\0\xFF\x7F", 3)},
        {"4A 4B\r\n4C", "JKL"}, // separators between pairs are skipped
        {"414", "A"},           // an odd final digit is dropped
        {"zz41", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        DataBuffer out;
        out.append("p", 1);
        StringBuffer(c.hex).hexStringToBinary(out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()),
                  "p" + c.bytes);
    }
    // Long text crosses the local block several times.
    StringBuffer longHex;
    for (int i = 0; i < 1234; ++i)
        longHex.append(i % 2 ? "a5" : "5A");
    DataBuffer out;
    longHex.hexStringToBinary(out);
    ASSERT_EQ(out.getSize(), 1234u);
    EXPECT_EQ(out.getData2()[0], 0x5A);
    EXPECT_EQ(out.getData2()[1233], 0xA5);
}
