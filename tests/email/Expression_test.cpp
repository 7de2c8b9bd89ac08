// Expression: mail filters evaluated against e-mails loaded from MIME text, as one table of
// filter texts (with what the older prefix reading of operator words gives for each), and the
// trace, the balancing of parentheses and the truth of term values.
#include "EmailTestUtil.h"

#include <varnock/email/Email2.h>
#include <varnock/email/Expression.h>
#include <varnock/email/ExpressionToken.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace varnock;
using namespace email_test;

namespace {

enum Mail { Invoice, ZeroSubject, NoSubject };

const char* const kInvoiceMime = "From: Alice Example <alice@example.com>\r\n"
                                 "To: bob@example.org\r\n"
                                 "Subject: Your INVOICE for March\r\n"
                                 "Organization: Example Corp\r\n"
                                 "Notes: buy milk\r\n"
                                 "Order-Id: 17\r\n"
                                 "Andrew: 0\r\n"
                                 "Likes: tea\r\n"
                                 "Contains-Nothing: 0\r\n"
                                 "Not: yes\r\n"
                                 "X-Size: 10\r\n"
                                 "X-Zero: 0\r\n"
                                 "X-Question: what?\r\n"
                                 "X-Star: *\r\n"
                                 "X-Smiley: hello :)\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "\r\n"
                                 "Hello Bob, the invoice is attached.\r\n";

const char* const kZeroSubjectMime = "From: carol@example.net\r\n"
                                     "Subject: 0\r\n"
                                     "\r\n"
                                     "body\r\n";

const char* const kNoSubjectMime = "From: dave@example.net\r\n"
                                   "\r\n"
                                   "no subject here\r\n";

class ExpressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_mails[Invoice] = load(kInvoiceMime);
        m_mails[ZeroSubject] = load(kZeroSubjectMime);
        m_mails[NoSubject] = load(kNoSubjectMime);
        for (auto& m : m_mails)
            ASSERT_TRUE(m.second);
        ASSERT_EQ(field(*m_mails[Invoice], "Organization"), "Example Corp");
    }

    bool evaluate(Mail mail, const char* text, bool prefixes = false)
    {
        Expression e(text);
        e.operatorWordsAsPrefixes = prefixes;
        StringBuffer trace;
        return e.evaluate(*m_mails[mail], trace);
    }

    std::map<Mail, std::unique_ptr<Email2>> m_mails;
};

struct FilterCase {
    Mail mail;
    const char* text;
    bool expected;
    // With operatorWordsAsPrefixes set.
    bool withPrefixes;
};

const FilterCase kFilterCases[] = {
    // Empty text, bare terms and literals.
    {Invoice, "", false, false},
    {Invoice, "   \t\r\n", false, false},
    {Invoice, "subject", true, true},
    {ZeroSubject, "subject", false, false},
    {NoSubject, "subject", false, false},
    {Invoice, "\"any text at all\"", false, false},
    {Invoice, "\"1\"", false, false},
    {Invoice, "x-zero", false, false},
    {Invoice, "x-absent", false, false},
    // like: a literal with '*' is a pattern; without one the texts must be equal; '?' is itself.
    {Invoice, "subject like \"*invoice*\"", true, true},
    {NoSubject, "subject like \"*invoice*\"", false, false},
    {Invoice, "subject like \"invoice\"", false, false},
    {Invoice, "subject like \"your invoice for march\"", true, true},
    {Invoice, "subject like \"your invoice for marc?\"", false, false},
    {Invoice, "x-question like \"WHAT?\"", true, true},
    {Invoice, "x-question like \"wha?\"", false, false},
    {Invoice, "subject like x-star", false, false},
    {Invoice, "\"*\" like x-star", true, true},
    // contains: a literal at sign, and a bare one that names a (missing) field.
    {Invoice, "from contains \"@\"", true, true},
    {Invoice, "from contains @", false, false},
    {Invoice, "from CONTAINS \"ALICE@\"", true, true},
    {Invoice, "body contains \"invoice is attached\"", true, true},
    {Invoice, "BODY contains \"overdue\"", false, false},
    {Invoice, "subject contains\"invoice\"", true, true},
    // Operators between words need blanks: subject=... is one term, whose field is missing.
    {Invoice, "subject=\"Your INVOICE for March\"", false, false},
    {Invoice, "subject = \"your invoice for MARCH\"", true, true},
    {Invoice, "subject != \"your invoice for march\"", false, false},
    {Invoice, "subject <> \"something else\"", true, true},
    // Values compare as text.
    {Invoice, "x-size > \"9\"", false, false},
    {Invoice, "x-size < \"9\"", true, true},
    {Invoice, "x-size >= \"10\"", true, true},
    {Invoice, "x-size <= \"10\"", true, true},
    {Invoice, "x-size > \"1\"", true, true},
    {Invoice, "x-size = 17", false, false},
    {Invoice, "order-id = \"17\"", true, false},
    // Operator words are whole words; the prefix reading splits these header names.
    {Invoice, "Organization", true, false},
    {Invoice, "organization contains \"corp\"", true, false},
    {Invoice, "notes contains \"milk\"", true, true},
    {Invoice, "notes contains \"zzz\"", false, true},
    {Invoice, "not notes", false, false},
    {Invoice, "andrew", false, false},
    {Invoice, "likes = \"tea\"", true, false},
    {Invoice, "contains-nothing", false, false},
    {Invoice, "\\not", true, true},
    {Invoice, "not(x-absent)", true, true},
    {Invoice, "NOT x-absent", true, true},
    // and/or take the truth of bare terms on both sides; comparisons bind tighter.
    {Invoice, "subject and organization", true, true},
    {Invoice, "organization and subject", true, false},
    {Invoice, "subject and x-absent", false, false},
    {Invoice, "x-absent and subject", false, false},
    {Invoice, "x-absent or subject", true, true},
    {Invoice, "x-zero || subject", true, true},
    {Invoice, "subject && x-zero", false, false},
    {Invoice, "subject and from contains \"alice\"", true, true},
    {Invoice, "subject and from contains \"zed\"", false, false},
    {Invoice, "from contains \"zed\" or subject", true, true},
    {Invoice, "x-zero or \"literal\"", false, false},
    // Left to right at equal precedence: (a or b) and c, not a or (b and c).
    {Invoice, "subject contains \"invoice\" or from contains \"bob\" and to contains \"nobody\"",
     false, false},
    {Invoice, "subject contains \"zzz\" and from contains \"alice\" or to contains \"bob\"", true,
     true},
    // Negation takes the operand or value right after it.
    {Invoice, "not subject", false, false},
    {Invoice, "!x-absent", true, true},
    {Invoice, "not (subject contains \"zzz\")", true, true},
    {Invoice, "not subject contains \"zzz\"", false, false},
    {Invoice, "not not subject", true, true},
    // Parentheses: unclosed ones close at the end, a lone ')' is an empty pair, and those inside
    // literals do not count.
    {Invoice, "(subject contains \"invoice\"", true, true},
    {Invoice, "((subject contains \"invoice\") and (from contains \"alice\"", true, true},
    {Invoice, ")", false, false},
    {Invoice, "()", false, false},
    {Invoice, "() subject", true, true},
    {Invoice, "subject contains \"invoice\")", true, true},
    {Invoice, "x-smiley contains \":)\"", true, true},
    {Invoice, "(x-smiley contains \":)\"", true, true},
    {Invoice, "x-smiley contains \":(\" or subject", true, true},
    {Invoice, "(subject contains \"invoice", true, true},
    {Invoice, "(subject contains \"invoice\\", true, true},
    {Invoice, "(subject) = \"your invoice for march\"", true, true},
    // Two operands side by side: the first decides.
    {Invoice, "subject x-absent", true, true},
    {Invoice, "x-absent subject", false, false},
    // Escapes in literals and terms.
    {Invoice, "\"a\\\"b\" = \"A\\\"B\"", true, true},
    {Invoice, "x-sm\\iley contains \"hello\"", true, true},
};

} // namespace

TEST_F(ExpressionTest, FilterTable)
{
    for (const FilterCase& c : kFilterCases) {
        EXPECT_EQ(evaluate(c.mail, c.text), c.expected) << c.text;
        EXPECT_EQ(evaluate(c.mail, c.text, true), c.withPrefixes) << "prefixes: " << c.text;
    }
}

TEST_F(ExpressionTest, TraceOfEachReduction)
{
    Expression e("(not x-absent) and subject contains \"INVOICE\"");
    e.verbose = true;
    StringBuffer trace;
    EXPECT_TRUE(e.evaluate(*m_mails[Invoice], trace));
    EXPECT_EQ(str(trace), "expression: (not x-absent) and subject contains \"INVOICE\"\n"
                          "balanced expression: (not x-absent) and subject contains \"INVOICE\"\n"
                          "TOK_LPAREN: \n"
                          "TOK_NEGATE: \n"
                          "TOK_TERM: x-absent\n"
                          "TOK_RPAREN: \n"
                          "TOK_AND: \n"
                          "TOK_TERM: subject\n"
                          "TOK_CONTAINS: \n"
                          "TOK_LITERAL: INVOICE\n"
                          "BEGIN SHIFT/REDUCE PHASE\n"
                          "evaluating: !x-absent\n"
                          "result = TRUE\n"
                          "reduced {negation} {value}\n"
                          "reduced {lparen} {value} {rparen}\n"
                          "evaluating: subject contains INVOICE\n"
                          "result = TRUE\n"
                          "reduced {value} {binop} {value}\n"
                          "evaluating: TRUE AND TRUE\n"
                          "reduced {logical-value} {logical-op} {logical-value}\n"
                          "expression evaluates to TRUE\n");

    Expression quiet("subject");
    StringBuffer none;
    EXPECT_TRUE(quiet.evaluate(*m_mails[Invoice], none));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST_F(ExpressionTest, TraceOfEmptyPairAndFalseResult)
{
    Expression e(")");
    e.verbose = true;
    StringBuffer trace;
    EXPECT_FALSE(e.evaluate(*m_mails[Invoice], trace));
    EXPECT_EQ(str(trace), "expression: )\n"
                          "balanced expression: ()\n"
                          "TOK_LPAREN: \n"
                          "TOK_RPAREN: \n"
                          "BEGIN SHIFT/REDUCE PHASE\n"
                          "reduced {lparen} {rparen}\n"
                          "expression evaluates to FALSE\n");
}

// The text is balanced in place once, in a form that reads back as the same tokens, and the
// object then evaluates for other e-mails.
TEST_F(ExpressionTest, BalancedTextIsKeptForLaterEvaluations)
{
    const struct {
        const char* text;
        const char* balanced;
    } cases[] = {
        {"(subject", "(subject)"},
        {"((subject contains \"invoice\"", "((subject contains \"invoice\"))"},
        {"(subject contains \"invoice", "(subject contains \"invoice\")"},
        {"(subject contains \"invoice\\", "(subject contains \"invoice\")"},
        {"subject contains \"inv\"))", "((subject contains \"inv\"))"},
        {"x-smiley contains \":)\"", "x-smiley contains \":)\""},
        {"subject", "subject"},
    };
    for (const auto& c : cases) {
        Expression e(c.text);
        StringBuffer trace;
        EXPECT_TRUE(e.evaluate(*m_mails[Invoice], trace)) << c.text;
        EXPECT_EQ(str(e.getText()), c.balanced) << c.text;
        EXPECT_FALSE(e.evaluate(*m_mails[NoSubject], trace)) << c.text;
        EXPECT_TRUE(e.evaluate(*m_mails[Invoice], trace)) << c.text;
        EXPECT_EQ(str(e.getText()), c.balanced) << c.text;
    }
}

TEST(ExpressionTokenTest, TruthOfValues)
{
    const struct {
        const char* value;
        bool truth;
    } cases[] = {
        {"", false},
        {" \t ", false},
        {"0", false},
        {"000", false},
        {"+0", false},
        {"-0", false},
        {"  0", false},
        {"0abc", false},
        {"0.5", false},
        {"1", true},
        {"-0042abc", true},
        {"  7", true},
        // Beyond 64 bits: wrapping would make this 0.
        {"18446744073709551616", true},
        {"abc", true},
        {"-", true},
        {"+x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpressionToken::isTrueValue(c.value), c.truth) << "'" << c.value << "'";
}

TEST_F(ExpressionTest, TokenValuesAndDump)
{
    Email2& mail = *m_mails[Invoice];
    const struct {
        s32 kind;
        const char* text;
        const char* value;
        bool truth;
        const char* dump;
    } cases[] = {
        {ExpressionToken::kLiteral, "5", "5", false, "TOK_LITERAL: 5\n"},
        {ExpressionToken::kTerm, "x-size", "10", true, "TOK_TERM: x-size\n"},
        {ExpressionToken::kTrue, "", "1", true, "TOK_TRUE: \n"},
        {ExpressionToken::kFalse, "", "0", false, "TOK_FALSE: \n"},
        {ExpressionToken::kAnd, "", "0", false, "TOK_AND: \n"},
        {ExpressionToken::kContains, "", "0", false, "TOK_CONTAINS: \n"},
    };
    for (const auto& c : cases) {
        ExpressionToken t(c.kind, c.text);
        StringBuffer value("stale");
        t.getValue(mail, value);
        EXPECT_EQ(str(value), c.value) << c.dump;
        EXPECT_EQ(t.getTruth(mail), c.truth) << c.dump;
        StringBuffer dump;
        t.dump(dump);
        EXPECT_EQ(str(dump), c.dump);
    }
    ExpressionToken t(ExpressionToken::kTerm, "subject");
    t.set(ExpressionToken::kLiteral, t.getText().getString());
    EXPECT_EQ(t.getKind(), ExpressionToken::kLiteral);
    EXPECT_EQ(str(t.getText()), "subject");
    EXPECT_STREQ(ExpressionToken::kindName(ExpressionToken::kNothing), "nothing");
    EXPECT_STREQ(ExpressionToken::kindName(99), "TOK_UNKNOWN");
}

// Texts that reduce to nothing sensible still give an answer, and deep nesting costs no stack.
TEST_F(ExpressionTest, MalformedAndDeepTexts)
{
    const char* const texts[] = {"and", "or or or", "= = =",     "\"",   "\\",
                                 "not", "( ( )",    "< subject", "))((", "\"open"};
    for (const char* text : texts)
        EXPECT_FALSE(evaluate(Invoice, text)) << text;

    const std::string deep = std::string(200000, '(') + "subject contains \"invoice\"";
    EXPECT_TRUE(evaluate(Invoice, deep.c_str()));
    const std::string closers = "subject" + std::string(200000, ')');
    EXPECT_TRUE(evaluate(Invoice, closers.c_str()));
    std::string chain = "subject";
    for (int i = 0; i < 50000; ++i)
        chain += " and not x-absent";
    EXPECT_TRUE(evaluate(Invoice, chain.c_str()));
}
