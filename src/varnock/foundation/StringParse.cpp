#include <varnock/foundation/StringParse.h>

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/MallocBlock.h>

#include <cstdlib>
#include <cstring>

namespace varnock {

namespace {

bool isBreakByte(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool appendCopy(ExtPtrArray& lines, const char* begin, size_t n)
{
    MallocBlock<char[]> copy(static_cast<char*>(std::malloc(n + 1)));
    if (!copy) return false;
    std::memcpy(copy.get(), begin, n);
    copy[n] = 0;
    if (!lines.appendPtr(copy.get())) return false;
    copy.release();
    return true;
}

} // namespace

StringParse::~StringParse() = default;

void StringParse::wordWrap(const char* text, int maxLength, ExtPtrArray* lines)
{
    if (!text || !lines || maxLength < 1) return;
    const size_t length = std::strlen(text);
    const size_t limit = static_cast<size_t>(maxLength);
    size_t start = 0;
    while (start < length) {
        // The line's last allowed byte; when the text ends first, the rest is the last line.
        size_t last = start + (limit - 1);
        if (last >= length) {
            appendCopy(*lines, text + start, length - start);
            return;
        }
        size_t breakAt = last;
        while (breakAt > start && !isBreakByte(text[breakAt]))
            --breakAt;
        size_t lineLength = isBreakByte(text[breakAt]) ? breakAt - start + 1 : limit;
        if (!appendCopy(*lines, text + start, lineLength)) return;
        start += lineLength;
    }
}

} // namespace varnock
