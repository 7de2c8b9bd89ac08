// Mail-filter expressions from arbitrary text, evaluated against one small fixed e-mail. The first
// byte picks the trace and the prefix reading of operator words; the rest is the filter text (up
// to its first NUL). Evaluation always answers, and the text it balanced in place means the same
// thing afterwards: evaluating it again, traced or not, or as a new expression, gives the same
// result and leaves the text as it is.
#include <varnock/email/Email2.h>
#include <varnock/email/Expression.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace varnock;

namespace {

const char kMail[] = "From: Alice <alice@example.com>\r\n"
                     "To: bob@example.org\r\n"
                     "Subject: Invoice 42 (overdue)\r\n"
                     "Organization: Example\r\n"
                     "X-Size: 10\r\n"
                     "X-Zero: 0\r\n"
                     "Content-Type: text/plain\r\n"
                     "\r\n"
                     "Hello \"Bob\", see the invoice.\r\n";

Email2& mail()
{
    static std::unique_ptr<Email2> e = [] {
        StringBuffer text(kMail);
        return Email2::createFromMimeText(text, false, false, nullptr);
    }();
    if (!e) abort();
    return *e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool verbose = data[0] & 1;
    const bool prefixes = data[0] & 2;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    Expression e(text.c_str());
    e.verbose = verbose;
    e.operatorWordsAsPrefixes = prefixes;
    StringBuffer trace;
    const bool first = e.evaluate(mail(), trace);
    if (verbose && trace.getSize() == 0) abort();
    const std::string balanced(e.getText().getString());

    e.verbose = !verbose;
    StringBuffer trace2;
    if (e.evaluate(mail(), trace2) != first) abort();
    if (balanced != e.getText().getString()) abort();

    Expression again(balanced.c_str());
    again.operatorWordsAsPrefixes = prefixes;
    StringBuffer trace3;
    if (again.evaluate(mail(), trace3) != first) abort();
    if (balanced != again.getText().getString()) abort();
    return 0;
}
