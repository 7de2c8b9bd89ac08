#include <varnock/email/Expression.h>

#include <varnock/foundation/TextMatch.h>

#include <cstring>
#include <string>

namespace varnock {

namespace {

struct OperatorSpelling {
    const char* text;
    s32 kind;
    // A word operator (letters) as opposed to one of symbols.
    bool word;
};

// Tried in this order at the start of each token: longer spellings before their prefixes.
const OperatorSpelling kOperators[] = {
    {"like", ExpressionToken::kLike, true},  {"contains", ExpressionToken::kContains, true},
    {"not", ExpressionToken::kNegate, true}, {"or", ExpressionToken::kOr, true},
    {"||", ExpressionToken::kOr, false},     {"and", ExpressionToken::kAnd, true},
    {"&&", ExpressionToken::kAnd, false},    {"<=", ExpressionToken::kLte, false},
    {">=", ExpressionToken::kGte, false},    {"!=", ExpressionToken::kNe, false},
    {"!", ExpressionToken::kNegate, false},  {"<>", ExpressionToken::kNe, false},
    {"=", ExpressionToken::kEquals, false},  {">", ExpressionToken::kGt, false},
    {"<", ExpressionToken::kLt, false},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsTerm(char c)
{
    return c == '\0' || isBlank(c) || c == '(' || c == ')';
}

// Where a word operator may end: where a term would, or at a literal that follows directly.
bool endsOperatorWord(char c)
{
    return endsTerm(c) || c == '"';
}

// Reads the literal whose opening quote is at text[start] into out and returns the position
// after it. closed says whether its closing quote was found; danglingBackslash whether the text
// ended in a backslash that had nothing left to escape.
u32 readLiteral(const char* text, u32 n, u32 start, StringBuffer& out, bool& closed,
                bool& danglingBackslash)
{
    closed = false;
    u32 i = start + 1;
    for (; i < n; ++i) {
        if (text[i] == '\\') {
            if (i + 1 == n) {
                danglingBackslash = true;
                continue;
            }
            out.appendChar(text[++i]);
        } else if (text[i] == '"') {
            closed = true;
            return i + 1;
        } else {
            out.appendChar(text[i]);
        }
    }
    return i;
}

// Reads the term that begins at text[start] into out and returns the position where it ended.
u32 readTerm(const char* text, u32 start, StringBuffer& out)
{
    u32 i = start;
    for (; !endsTerm(text[i]); ++i) {
        if (text[i] == '\\') {
            // The escaped character joins the term unless it would end it.
            if (endsTerm(text[i + 1])) return i + 1;
            ++i;
        }
        out.appendChar(text[i]);
    }
    return i;
}

unsigned char foldAscii(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

// -1, 0 or 1 by the bytes after folding ASCII letters, unsigned.
int compareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char ca = foldAscii(*a);
        const unsigned char cb = foldAscii(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

const char* comparisonText(s32 kind)
{
    switch (kind) {
    case ExpressionToken::kLike:
        return " like ";
    case ExpressionToken::kContains:
        return " contains ";
    case ExpressionToken::kEquals:
        return " = ";
    case ExpressionToken::kNe:
        return " != ";
    case ExpressionToken::kGt:
        return " > ";
    case ExpressionToken::kLt:
        return " < ";
    case ExpressionToken::kLte:
        return " <= ";
    default:
        return " >= ";
    }
}

bool compareValues(s32 kind, const char* left, const char* right, bool rightIsTerm)
{
    switch (kind) {
    case ExpressionToken::kLike:
        if (!rightIsTerm && std::strpbrk(right, "*?")) return wildcardMatch(left, right, false);
        return compareNoCase(left, right) == 0;
    case ExpressionToken::kContains:
        return stristr(left, right) != nullptr;
    case ExpressionToken::kEquals:
        return compareNoCase(left, right) == 0;
    case ExpressionToken::kNe:
        return compareNoCase(left, right) != 0;
    case ExpressionToken::kGt:
        return compareNoCase(left, right) > 0;
    case ExpressionToken::kLt:
        return compareNoCase(left, right) < 0;
    case ExpressionToken::kLte:
        return compareNoCase(left, right) <= 0;
    default:
        return compareNoCase(left, right) >= 0;
    }
}

const char* truthText(bool b)
{
    return b ? "TRUE" : "FALSE";
}

// Removes the n tokens on top of the stack.
void dropTop(std::vector<std::unique_ptr<ExpressionToken>>& stack, size_t n)
{
    stack.resize(stack.size() - n);
}

} // namespace

Expression::Expression(const char* text) : m_text(text) {}

Expression::~Expression() = default;

bool Expression::evaluate(ExpressionTermSource& source, StringBuffer& trace)
{
    if (verbose) {
        trace.append("expression: ");
        trace.appendSb(m_text);
        trace.append("\n");
    }

    TokenList tokens;
    Scan scan;
    tokenize(tokens, scan);
    if (scan.openCount != scan.closeCount) {
        balanceParentheses(scan);
        tokens.clear();
        Scan again;
        tokenize(tokens, again);
    }
    if (verbose) {
        trace.append("balanced expression: ");
        trace.appendSb(m_text);
        trace.append("\n");
    }

    const bool result = shiftReduce(tokens, source, trace);
    if (verbose)
        trace.append(result ? "expression evaluates to TRUE\n" : "expression evaluates to FALSE\n");
    return result;
}

void Expression::balanceParentheses(const Scan& scan)
{
    if (scan.openCount > scan.closeCount) {
        if (scan.endsInLiteral) {
            // A backslash that escapes nothing would escape the closing quote.
            if (scan.endsInBackslash) m_text.shorten(1);
            m_text.appendChar('"');
        }
        m_text.appendCharN(')', scan.openCount - scan.closeCount);
    } else if (scan.closeCount > scan.openCount) {
        const std::string opens(static_cast<size_t>(scan.closeCount - scan.openCount), '(');
        m_text.prepend(opens.c_str());
    }
}

s32 Expression::matchOperator(u32 pos, u32& length) const
{
    const char* at = m_text.getString() + pos;
    for (const OperatorSpelling& op : kOperators) {
        const u32 n = static_cast<u32>(std::strlen(op.text));
        if (!startsWithNoCase(at, op.text)) continue;
        if (op.word && !operatorWordsAsPrefixes && !endsOperatorWord(at[n])) continue;
        length = n;
        return op.kind;
    }
    return ExpressionToken::kNothing;
}

void Expression::tokenize(TokenList& out, Scan& scan) const
{
    const char* text = m_text.getString();
    const u32 n = static_cast<u32>(std::strlen(text));
    StringBuffer piece;
    u32 i = 0;
    while (i < n) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (c == '(' || c == ')') {
            const bool open = c == '(';
            ++(open ? scan.openCount : scan.closeCount);
            out.push_back(std::make_unique<ExpressionToken>(
                open ? ExpressionToken::kLparen : ExpressionToken::kRparen, ""));
            ++i;
            continue;
        }
        u32 opLength = 0;
        const s32 op = matchOperator(i, opLength);
        if (op != ExpressionToken::kNothing) {
            out.push_back(std::make_unique<ExpressionToken>(op, ""));
            i += opLength;
            continue;
        }
        piece.clear();
        if (c == '"') {
            bool closed = false;
            i = readLiteral(text, n, i, piece, closed, scan.endsInBackslash);
            scan.endsInLiteral = !closed;
            out.push_back(
                std::make_unique<ExpressionToken>(ExpressionToken::kLiteral, piece.getString()));
            continue;
        }
        i = readTerm(text, i, piece);
        out.push_back(std::make_unique<ExpressionToken>(ExpressionToken::kTerm, piece.getString()));
    }
}

bool Expression::shiftReduce(TokenList& tokens, ExpressionTermSource& source, StringBuffer& trace)
{
    if (verbose) {
        for (const auto& t : tokens)
            t->dump(trace);
        trace.append("BEGIN SHIFT/REDUCE PHASE\n");
    }
    TokenList stack;
    stack.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        stack.push_back(std::move(tokens[i]));
        const s32 next =
            i + 1 < tokens.size() ? tokens[i + 1]->getKind() : ExpressionToken::kNothing;
        while (reduce(stack, next, source, trace)) {
        }
    }
    tokens.clear();
    return !stack.empty() && stack.front()->getTruth(source);
}

bool Expression::reduce(TokenList& stack, s32 lookahead, ExpressionTermSource& source,
                        StringBuffer& trace)
{
    const size_t size = stack.size();
    if (size < 2) return false;
    ExpressionToken& t1 = *stack[size - 1];
    ExpressionToken& t2 = *stack[size - 2];
    ExpressionToken* t3 = size >= 3 ? stack[size - 3].get() : nullptr;

    if (t3 && t3->getKind() == ExpressionToken::kLparen &&
        t1.getKind() == ExpressionToken::kRparen && (t2.isOperand() || t2.isBoolean())) {
        t3->set(t2.getKind(), t2.getText().getString());
        dropTop(stack, 2);
        if (verbose) trace.append("reduced {lparen} {value} {rparen}\n");
        return true;
    }
    // A bare operand on the right waits while a comparison is about to take it.
    if (t3 && t2.isLogical() && (t3->isBoolean() || t3->isOperand()) &&
        (t1.isBoolean() || (t1.isOperand() && !ExpressionToken::isComparisonKind(lookahead))))
        return reduceLogical(stack, source, trace);
    if (t3 && t2.isComparison() && t1.isOperand() && t3->isOperand())
        return reduceComparison(stack, source, trace);
    if (t2.getKind() == ExpressionToken::kNegate && (t1.isOperand() || t1.isBoolean()))
        return reduceNegation(stack, source, trace);
    if (t2.getKind() == ExpressionToken::kLparen && t1.getKind() == ExpressionToken::kRparen) {
        dropTop(stack, 2);
        if (verbose) trace.append("reduced {lparen} {rparen}\n");
        return false;
    }
    return false;
}

bool Expression::reduceLogical(TokenList& stack, ExpressionTermSource& source, StringBuffer& trace)
{
    const size_t size = stack.size();
    ExpressionToken& t1 = *stack[size - 1];
    ExpressionToken& t2 = *stack[size - 2];
    ExpressionToken& t3 = *stack[size - 3];
    const bool left = t3.getTruth(source);
    const bool right = t1.getTruth(source);
    const bool isAnd = t2.getKind() == ExpressionToken::kAnd;
    if (verbose) {
        trace.append("evaluating: ");
        trace.append(truthText(left));
        trace.append(isAnd ? " AND " : " OR ");
        trace.append(truthText(right));
        trace.append("\n");
    }
    const bool result = isAnd ? (left && right) : (left || right);
    t3.set(result ? ExpressionToken::kTrue : ExpressionToken::kFalse, "");
    dropTop(stack, 2);
    if (verbose) trace.append("reduced {logical-value} {logical-op} {logical-value}\n");
    return true;
}

bool Expression::reduceComparison(TokenList& stack, ExpressionTermSource& source,
                                  StringBuffer& trace)
{
    const size_t size = stack.size();
    ExpressionToken& t1 = *stack[size - 1];
    ExpressionToken& t2 = *stack[size - 2];
    ExpressionToken& t3 = *stack[size - 3];
    StringBuffer left;
    StringBuffer right;
    t3.getValue(source, left);
    t1.getValue(source, right);
    if (verbose) {
        trace.append("evaluating: ");
        trace.appendSb(t3.getText());
        trace.append(comparisonText(t2.getKind()));
        trace.appendSb(t1.getText());
        trace.append("\n");
    }
    const bool result = compareValues(t2.getKind(), left.getString(), right.getString(),
                                      t1.getKind() == ExpressionToken::kTerm);
    if (verbose) {
        trace.append("result = ");
        trace.append(truthText(result));
        trace.append("\n");
    }
    t3.set(result ? ExpressionToken::kTrue : ExpressionToken::kFalse, "");
    dropTop(stack, 2);
    if (verbose) trace.append("reduced {value} {binop} {value}\n");
    return true;
}

bool Expression::reduceNegation(TokenList& stack, ExpressionTermSource& source, StringBuffer& trace)
{
    const size_t size = stack.size();
    ExpressionToken& t1 = *stack[size - 1];
    ExpressionToken& t2 = *stack[size - 2];
    const bool result = !t1.getTruth(source);
    if (verbose) {
        trace.append("evaluating: !");
        trace.appendSb(t1.getText());
        trace.append("\n");
        trace.append("result = ");
        trace.append(truthText(result));
        trace.append("\n");
    }
    t2.set(result ? ExpressionToken::kTrue : ExpressionToken::kFalse, "");
    dropTop(stack, 1);
    if (verbose) trace.append("reduced {negation} {value}\n");
    return true;
}

} // namespace varnock
