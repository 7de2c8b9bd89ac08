// The mbox splitter over arbitrary bytes, each message it hands out then parsed as an e-mail.
// What the splitter promises holds for any input: every message is CRLF text (no CR without its
// LF, no LF without its CR) no longer than twice the input; CR bytes in the input change nothing
// (the input without them, or with every LF written as CRLF, splits into the same messages); and
// there are never more messages than lines.
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/mail/MailMan.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::vector<std::string> split(const std::string& bytes)
{
    std::vector<std::string> out;
    MailMan::splitMbox(bytes.data(), bytes.size(), [&](StringBuffer& text) {
        out.emplace_back(text.getString(), text.getSize());
    });
    return out;
}

bool isCrlfText(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> messages = split(input);

    size_t lines = 1;
    std::string withoutCr, withCrlf;
    for (char c : input) {
        if (c == '\n') {
            ++lines;
            withCrlf += '\r';
        }
        if (c != '\r') withoutCr += c;
        withCrlf += c;
    }
    if (messages.size() > lines) abort();
    for (const std::string& m : messages)
        if (!isCrlfText(m) || m.size() > 2 * size) abort();
    if (split(withoutCr) != messages || split(withCrlf) != messages) abort();

    for (const std::string& m : messages) {
        StringBuffer text(m.data(), static_cast<unsigned>(m.size()));
        Email2::createFromMimeText(text, false, false, nullptr);
    }
    return 0;
}
