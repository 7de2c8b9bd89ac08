#pragma once
// Expression: a mail-filter expression and its evaluator. The mail manager keeps a fetched or
// loaded e-mail only when its filter evaluates to true for it.
//
// The language
//  - Operands: a bare word is a term, whose value the source gives (Email2: "body" is the first
//    text body, any other word the first header field of that name); a double-quoted text is a
//    literal. A backslash takes the next character literally in both (it cannot carry a blank or
//    a parenthesis into a term).
//  - Operators: not/!, and/&&, or/||, like, contains, =, !=/<>, <, >, <=, >=, and parentheses.
//    The word operators match in any letter case and only as whole words: a word operator ends
//    at the end of the text, a blank, a parenthesis or a double quote, so "Organization" and
//    "notes" are header names. A backslash in front ("\not") makes a term of the word.
//  - Comparisons bind tighter than and/or, which have equal precedence and group from the
//    left; a negation applies to the operand or value right after it ("not (a = b)" negates a
//    comparison). and/or take the truth of bare terms on both sides: a term's value is true when
//    it is a non-zero number or other non-empty text; a literal alone is false.
//  - Comparisons are of text, ignoring ASCII letter case ("10" < "9"); "like" with a literal
//    holding '*' matches the literal as a wildcard pattern ('*' any run, '?' only itself).
//
// The evaluator
//  - evaluate balances the parentheses of the text in place (only those outside literals
//    count), tokenizes it and runs a shift/reduce loop over the tokens: each token is pushed and
//    the top of the stack reduced while a rule applies, looking ahead one token so that an
//    operand about to be compared is not taken into and/or first. Whatever is left, the truth of
//    the bottom token is the result: the evaluator never fails, and an empty text is false.
//  - Nothing recurses; the stack and the token list grow with the text.
//
// The setting operatorWordsAsPrefixes reads the text as filters stored for the older tokenizer
// were written: a word operator matches at the start of any word, so "notes" reads as "not"
// followed by the term "es". It is off by default.
#include <varnock/email/ExpressionTermSource.h>
#include <varnock/email/ExpressionToken.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>

#include <memory>
#include <vector>

namespace varnock {

class Expression : public VarnockObject {
public:
    // A copy of the text (null: empty); verbose and operatorWordsAsPrefixes off.
    explicit Expression(const char* text);
    ~Expression() override;

    // When set, evaluate appends a trace of its work to the caller's buffer.
    bool verbose = false;
    // The compatibility reading of word operators described above.
    bool operatorWordsAsPrefixes = false;

    // Evaluates the expression against the source. The object may be evaluated again for other
    // sources; the text stays balanced after the first call.
    bool evaluate(ExpressionTermSource& source, StringBuffer& trace);

    // The expression as it stands (balanced once evaluated).
    const StringBuffer& getText() const { return m_text; }

private:
    using TokenList = std::vector<std::unique_ptr<ExpressionToken>>;

    // What tokenizing learnt besides the tokens: the parentheses outside literals, and whether
    // the text ends inside an unterminated literal (with a backslash that escapes nothing).
    struct Scan {
        int openCount = 0;
        int closeCount = 0;
        bool endsInLiteral = false;
        bool endsInBackslash = false;
    };

    // Makes the text's parentheses balance: missing ')' at the end (after closing a literal
    // left open, so that the ')' stays outside it), missing '(' at the front.
    void balanceParentheses(const Scan& scan);
    void tokenize(TokenList& out, Scan& scan) const;
    // The kind of the operator that begins at text + pos and its length, or kNothing.
    s32 matchOperator(u32 pos, u32& length) const;

    bool shiftReduce(TokenList& tokens, ExpressionTermSource& source, StringBuffer& trace);
    // One reduction step on the stack, with the kind of the next token to come (kNothing at the
    // end); whether it reduced.
    bool reduce(TokenList& stack, s32 lookahead, ExpressionTermSource& source, StringBuffer& trace);
    bool reduceLogical(TokenList& stack, ExpressionTermSource& source, StringBuffer& trace);
    bool reduceComparison(TokenList& stack, ExpressionTermSource& source, StringBuffer& trace);
    bool reduceNegation(TokenList& stack, ExpressionTermSource& source, StringBuffer& trace);

    StringBuffer m_text;
};

} // namespace varnock
