#include <varnock/email/ExpressionToken.h>

namespace varnock {

namespace {

const char* const kKindNames[] = {
    "TOK_FALSE", "TOK_TRUE",    "nothing",  "TOK_NEGATE", "TOK_AND",    "TOK_OR",
    "TOK_LIKE",  "TOK_EQUALS",  "TOK_GT",   "TOK_LT",     "TOK_LTE",    "TOK_GTE",
    "TOK_NE",    "TOK_LITERAL", "TOK_TERM", "TOK_LPAREN", "TOK_RPAREN", "TOK_CONTAINS",
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

ExpressionToken::ExpressionToken(s32 kind, const char* text) : m_kind(kind), m_text(text) {}

ExpressionToken::~ExpressionToken() = default;

void ExpressionToken::set(s32 kind, const char* text)
{
    m_kind = kind;
    m_text.setString(text);
}

bool ExpressionToken::isComparisonKind(s32 kind)
{
    switch (kind) {
    case kLike:
    case kEquals:
    case kGt:
    case kLt:
    case kLte:
    case kGte:
    case kNe:
    case kContains:
        return true;
    default:
        return false;
    }
}

const char* ExpressionToken::kindName(s32 kind)
{
    if (kind < 0 || kind >= static_cast<s32>(sizeof(kKindNames) / sizeof(kKindNames[0])))
        return "TOK_UNKNOWN";
    return kKindNames[kind];
}

// The digits decide by whether any of them is non-zero, which is the integer's truth without
// forming the integer: a long run of digits cannot overflow into a false zero.
bool ExpressionToken::isTrueValue(const char* value)
{
    if (!value) return false;
    const char* p = value;
    while (isSpace(*p))
        ++p;
    if (!*p) return false;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!isDigit(*digits)) return true;
    for (; isDigit(*digits); ++digits) {
        if (*digits != '0') return true;
    }
    return false;
}

bool ExpressionToken::getTruth(ExpressionTermSource& source) const
{
    if (m_kind == kTrue) return true;
    if (m_kind != kTerm) return false;
    StringBuffer value;
    source.getTermValue(m_text.getString(), value);
    return isTrueValue(value.getString());
}

void ExpressionToken::getValue(ExpressionTermSource& source, StringBuffer& out) const
{
    out.clear();
    switch (m_kind) {
    case kLiteral:
        out.appendSb(m_text);
        break;
    case kTerm:
        source.getTermValue(m_text.getString(), out);
        break;
    case kTrue:
        out.append("1");
        break;
    default:
        out.append("0");
        break;
    }
}

void ExpressionToken::dump(StringBuffer& out) const
{
    out.append(kindName(m_kind));
    out.append(": ");
    out.appendSb(m_text);
    out.append("\n");
}

} // namespace varnock
