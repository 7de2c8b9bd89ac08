#include <varnock/mime/Rfc822Address.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;

namespace {

struct Parsed {
    std::string name;
    std::string address;
};

std::vector<Parsed> parseList(const char* text, bool noDuplicates = false, int* count = nullptr)
{
    OwnedPtrArray<Rfc822Address> out;
    const int n = Rfc822Address::parseAddressList(text, out, noDuplicates, nullptr);
    if (count) *count = n;
    std::vector<Parsed> result;
    for (int i = 0; i < out.getSize(); ++i) {
        StringBuffer name;
        out.elementAt(i)->getNameDecoded(name);
        result.push_back({name.getString(), out.elementAt(i)->getAddressStr()});
    }
    return result;
}

} // namespace

// The heuristics of the single-address reader, one row per rule.
TEST(Rfc822Address, SingleAddressHeuristics)
{
    struct Case {
        const char* text;
        bool valid;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"John Doe <jdoe@example.com>", true, "John Doe", "jdoe@example.com"},
        {"\"John Doe\" <jdoe@example.com>", true, "John Doe", "jdoe@example.com"},
        {"<jdoe@example.com>", true, "", "jdoe@example.com"},
        {"jdoe@example.com (John Doe)", true, "", "jdoe@example.com"},
        {"  jdoe@example.com  ", true, "", "jdoe@example.com"},
        {"jdoe@example.com <jdoe@example.com>", true, "", "jdoe@example.com"},
        {"'Ann' <ann@example.com>", true, "Ann", "ann@example.com"},
        {"\"Say \\\"hi\\\"\" <s@example.com>", true, "Say \"hi\"", "s@example.com"},
        {"CN=Mail Admin, O=Example <admin@example.com>", true, "CN=Mail Admin, O=Example",
         "admin@example.com"},
        {"undisclosed-recipients:;", false, "", ""},
        {"Undisclosed Recipients <x@example.com>", false, "", ""},
        {"no at sign here", false, "", ""},
        {"=?iso-8859-1?Q?J=F6rg?= <j@example.com>", true, "J\xC3\xB6rg", "j@example.com"},
        {"J\xC3\xB6rg M <j@example.com>", true, "J\xC3\xB6rg M", "j@example.com"},
    };
    for (const Case& c : cases) {
        StringBuffer text(c.text);
        std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&text, nullptr);
        ASSERT_EQ(a != nullptr, c.valid) << c.text;
        if (!a) continue;
        StringBuffer name;
        a->getNameDecoded(name);
        EXPECT_STREQ(name.getString(), c.name) << c.text;
        EXPECT_STREQ(a->getAddressStr(), c.address) << c.text;
    }
    StringBuffer empty;
    EXPECT_EQ(Rfc822Address::createFromText(&empty, nullptr), nullptr);
    EXPECT_EQ(Rfc822Address::createFromText(nullptr, nullptr), nullptr);
}

TEST(Rfc822Address, WideNamesAreStoredAsUtf8WordsAndXmlStays7bit)
{
    StringBuffer text("J\xC3\xB6rg <j@example.com>");
    std::unique_ptr<Rfc822Address> a = Rfc822Address::createFromText(&text, nullptr);
    ASSERT_TRUE(a);
    StringBuffer stored;
    a->getName(stored);
    EXPECT_TRUE(stored.is7bit());
    EXPECT_TRUE(stored.containsNoCase("=?utf-8?")) << stored.getString();

    // A name constructed from raw bytes stays raw and travels through XML as an "8bit" word.
    Rfc822Address raw("M\xFCller & Co", "<m@example.com>", false);
    StringBuffer xml;
    raw.appendXml(xml);
    EXPECT_TRUE(xml.is7bit());
    EXPECT_TRUE(xml.contains("<addr>m@example.com</addr>"));
    EXPECT_TRUE(xml.contains("?8bit?")) << xml.getString();
    EXPECT_TRUE(xml.contains("<name>=?8bit?Q?M=FCller_=26_Co?=</name>")) << xml.getString();
    Rfc822Address back("=?8bit?Q?M=FCller_=26_Co?=", "m@example.com", false);
    StringBuffer name;
    back.getName(name);
    EXPECT_STREQ(name.getString(), "M\xFCller & Co");

    Rfc822Address empty(nullptr, "", false);
    StringBuffer emptyXml;
    empty.appendXml(emptyXml);
    EXPECT_STREQ(emptyXml.getString(), "<address>\n\t<addr/>\n\t<name/>\n</address>");
}

TEST(Rfc822Address, ConstructedAddressCannotCarryLineBreaks)
{
    Rfc822Address a("Eve\r\nBcc: victim@example.com", "e@example.com\r\nX: y", false);
    StringBuffer full;
    a.getFullAddress(full);
    EXPECT_FALSE(full.containsChar('\r'));
    EXPECT_FALSE(full.containsChar('\n'));
    EXPECT_STREQ(a.getAddressStr(), "e@example.comX:y");
    a.setAddress("Name <new@example.com> trailing");
    EXPECT_STREQ(a.getAddressStr(), "new@example.com");
    EXPECT_TRUE(a.replaceString("example.com", "example.org"));
    EXPECT_STREQ(a.getAddressStr(), "new@example.org");
    EXPECT_FALSE(a.replaceString("absent", "x"));
}

TEST(Rfc822Address, ListsSplitUnfoldAndDropDuplicates)
{
    int count = 0;
    std::vector<Parsed> r =
        parseList("a@example.com, A@EXAMPLE.com, \"Doe, Jane\" <jane@example.com>", true, &count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].name, "Doe, Jane");
    EXPECT_EQ(r[1].address, "jane@example.com");

    r = parseList("One <one@example.com>,\r\n\tTwo <two@example.com>");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].name, "Two");
    EXPECT_EQ(parseList(nullptr).size(), 0u);
    EXPECT_EQ(parseList("undisclosed-recipients:;").size(), 0u);
}

// RFC 5322 Appendix A, the address examples as this reader gives them.
TEST(Rfc822Address, Rfc5322AppendixA)
{
    struct Case {
        const char* field;
        std::vector<Parsed> expected;
    };
    const Case cases[] = {
        // A.1.1
        {"John Doe <jdoe@machine.example>", {{"John Doe", "jdoe@machine.example"}}},
        {"Mary Smith <mary@example.net>", {{"Mary Smith", "mary@example.net"}}},
        // A.1.2
        {"\"Joe Q. Public\" <john.q.public@example.com>",
         {{"Joe Q. Public", "john.q.public@example.com"}}},
        {"Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
         {{"Mary Smith", "mary@x.test"}, {"", "jdoe@example.org"}, {"Who?", "one@y.test"}}},
        {"<boss@nil.test>, \"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
         {{"", "boss@nil.test"}, {"Giant; \"Big\" Box", "sysservices@example.net"}}},
        // A.1.3
        {"A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
         {{"Ed Jones", "c@a.test"}, {"", "joe@where.test"}, {"John", "jdoe@one.test"}}},
        {"Undisclosed recipients:;", {}},
        // A.5: comments stand anywhere and carry no part of the address
        {"Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>",
         {{"Pete", "pete@silly.test"}}},
        {"Chris Jones <c@(Chris's host.)public.example>", {{"Chris Jones", "c@public.example"}}},
        // A.6.1 (obsolete forms): a list with empty members
        {"Mary Smith <mary@x.test>, , jdoe@test  . example",
         {{"Mary Smith", "mary@x.test"}, {"", "jdoe@test"}}},
    };
    for (const Case& c : cases) {
        std::vector<Parsed> r = parseList(c.field);
        ASSERT_EQ(r.size(), c.expected.size()) << c.field;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].name, c.expected[i].name) << c.field;
            EXPECT_EQ(r[i].address, c.expected[i].address) << c.field;
        }
    }
}
