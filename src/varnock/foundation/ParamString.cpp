#include <varnock/foundation/ParamString.h>

#include <cstring>
#include <memory>

namespace varnock {

namespace {

const char kOpen[] = "<[[";
const char kClose[] = "]]>";
constexpr size_t kOpenLength = sizeof kOpen - 1;
constexpr size_t kCloseLength = sizeof kClose - 1;
// More digits than any run number can have.
constexpr size_t kMaxDigits = 10;

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Length of the line break at text[i] when it is a fold (CR LF, CR or LF followed by a blank or
// tab), else 0.
size_t foldLength(const char* text, size_t i)
{
    size_t n = text[i] == '\r' && text[i + 1] == '\n' ? 2 : 1;
    return text[i + n] == ' ' || text[i + n] == '\t' ? n : 0;
}

// The run number of a placeholder at text[i], or -1. The number must be written as "%d" writes it
// (no sign, no leading zeros), since only such text was ever produced.
long long placeholderAt(const char* text, size_t length, size_t i, size_t* placeholderLength)
{
    if (length - i < kOpenLength + 1 + kCloseLength || std::memcmp(text + i, kOpen, kOpenLength))
        return -1;
    size_t digits = i + kOpenLength;
    size_t end = digits;
    long long number = 0;
    while (end < length && end - digits < kMaxDigits && text[end] >= '0' && text[end] <= '9')
        number = number * 10 + (text[end++] - '0');
    size_t count = end - digits;
    if (count == 0 || (count > 1 && text[digits] == '0')) return -1;
    if (length - end < kCloseLength || std::memcmp(text + end, kClose, kCloseLength)) return -1;
    *placeholderLength = end + kCloseLength - i;
    return number;
}

} // namespace

ParamString::~ParamString()
{
    clear();
}

void ParamString::clear()
{
    m_text.clear();
    m_runs.clear();
    m_kinds.clear();
}

void ParamString::addRun(const char* bytes, u32 n, RunKind kind)
{
    int number = m_runs.getSize();
    m_runs.append(std::make_unique<StringBuffer>(bytes, n));
    m_kinds.append(kind);
    m_text.append(kOpen);
    m_text.appendInt(number);
    m_text.append(kClose);
}

void ParamString::setString(const char* value)
{
    clear();
    if (!value || !*value) return;
    size_t length = std::strlen(value);
    if (length > MAX_INPUT_LENGTH) return;

    size_t i = 0;
    while (i < length) {
        if (value[i] == '"') {
            // Find the closing quote; folds belong to the run, any other line break ends the
            // line and with it the chance to close.
            size_t j = i + 1;
            while (j < length && value[j] != '"') {
                if (isLineBreak(value[j])) {
                    size_t fold = foldLength(value, j);
                    if (!fold) break;
                    j += fold;
                } else {
                    ++j;
                }
            }
            if (j < length && value[j] == '"') {
                addRun(value + i + 1, static_cast<u32>(j - i - 1), QuotedRun);
                i = j + 1;
            } else {
                // Unclosed: the quote is an ordinary byte and no other quote follows before j.
                m_text.appendChar('"');
                ++i;
            }
        } else if (value[i] == '<' && std::strncmp(value + i, kOpen, kOpenLength) == 0) {
            addRun(kOpen, static_cast<u32>(kOpenLength), LiteralMarker);
            i += kOpenLength;
        } else {
            size_t j = i + 1;
            while (j < length && value[j] != '"' && value[j] != '<')
                ++j;
            m_text.appendN(value + i, static_cast<int>(j - i));
            i = j;
        }
    }
}

const char* ParamString::getParam(int index) const
{
    const StringBuffer* run = m_runs.elementAt(index);
    return run ? run->getString() : nullptr;
}

void ParamString::replaceParams(StringBuffer& text, bool requote) const
{
    const int runCount = m_runs.getSize();
    if (runCount == 0) return;
    const char* source = text.getString();
    const size_t length = text.getSize();

    StringBuffer result;
    result.reserve(static_cast<u32>(length));
    bool replaced = false;
    size_t copiedUpTo = 0;
    for (size_t i = 0; i + kOpenLength <= length;) {
        const void* hit = std::memchr(source + i, '<', length - i);
        if (!hit) break;
        i = static_cast<size_t>(static_cast<const char*>(hit) - source);
        size_t placeholderLength = 0;
        long long number = placeholderAt(source, length, i, &placeholderLength);
        if (number < 0 || number >= runCount) {
            ++i;
            continue;
        }
        result.appendN(source + copiedUpTo, static_cast<int>(i - copiedUpTo));
        bool quote = requote && m_kinds.elementAt(static_cast<int>(number)) == QuotedRun;
        if (quote) result.appendChar('"');
        result.appendSb(*m_runs.elementAt(static_cast<int>(number)));
        if (quote) result.appendChar('"');
        i += placeholderLength;
        copiedUpTo = i;
        replaced = true;
    }
    if (!replaced) return;
    result.appendN(source + copiedUpTo, static_cast<int>(length - copiedUpTo));
    text = result;
}

} // namespace varnock
