#pragma once
// ExpressionTermSource: what a mail-filter expression asks of the thing it is evaluated against.
// A term names a value ("body", or a header field name); the source appends that value as text.
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

class ExpressionTermSource {
public:
    virtual ~ExpressionTermSource() = default;
    // Appends the value of the term; nothing when the source has none.
    virtual void getTermValue(const char* termName, StringBuffer& out) = 0;
};

} // namespace varnock
