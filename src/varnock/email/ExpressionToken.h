#pragma once
// ExpressionToken: one token of a mail-filter expression (see Expression.h): an operator, a
// parenthesis, an operand (a quoted literal or a bare term naming a value of the source), or a
// true/false value that a reduction computed. Operators and computed values carry no text.
#include <varnock/email/ExpressionTermSource.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockObject.h>
#include <varnock/platform/Types.h>

namespace varnock {

class ExpressionToken : public VarnockObject {
public:
    // Token kinds. The numbers are part of the trace's vocabulary and stay as they are.
    static constexpr s32 kFalse = 0;
    static constexpr s32 kTrue = 1;
    // Never produced by the tokenizer; stands for "no token" where one is looked ahead for.
    static constexpr s32 kNothing = 2;
    static constexpr s32 kNegate = 3;
    static constexpr s32 kAnd = 4;
    static constexpr s32 kOr = 5;
    static constexpr s32 kLike = 6;
    static constexpr s32 kEquals = 7;
    static constexpr s32 kGt = 8;
    static constexpr s32 kLt = 9;
    static constexpr s32 kLte = 10;
    static constexpr s32 kGte = 11;
    static constexpr s32 kNe = 12;
    static constexpr s32 kLiteral = 13;
    static constexpr s32 kTerm = 14;
    static constexpr s32 kLparen = 15;
    static constexpr s32 kRparen = 16;
    static constexpr s32 kContains = 17;

    // A token of the kind with a copy of the text (null: empty).
    ExpressionToken(s32 kind, const char* text);
    ~ExpressionToken() override;

    // Replaces kind and text (the text may be this token's own).
    void set(s32 kind, const char* text);

    s32 getKind() const { return m_kind; }
    const StringBuffer& getText() const { return m_text; }

    // TRUE is true; a TERM is true when the source's value of it is true as text (see
    // isTrueValue); every other kind, a LITERAL too, is false.
    bool getTruth(ExpressionTermSource& source) const;
    // Replaces out with the token's value: a LITERAL's text, a TERM's value from the source, "1"
    // for TRUE and "0" for anything else.
    void getValue(ExpressionTermSource& source, StringBuffer& out) const;
    // Appends the trace line "<kind name>: <text>\n".
    void dump(StringBuffer& out) const;

    // The kind classes the reductions test.
    bool isOperand() const { return m_kind == kLiteral || m_kind == kTerm; }
    bool isBoolean() const { return m_kind == kFalse || m_kind == kTrue; }
    bool isLogical() const { return m_kind == kAnd || m_kind == kOr; }
    bool isComparison() const { return isComparisonKind(m_kind); }
    static bool isComparisonKind(s32 kind);

    // The trace name of a kind ("TOK_AND"); "TOK_UNKNOWN" outside the table.
    static const char* kindName(s32 kind);
    // The truth of a value as text: after leading white space, an optionally signed run of
    // decimal digits is true when it is not zero (what follows the digits does not count); any
    // other text is true. An empty value, or one of white space only, is false.
    static bool isTrueValue(const char* value);

private:
    s32 m_kind;
    StringBuffer m_text;
};

} // namespace varnock
