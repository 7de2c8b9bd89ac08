// Splitting into a string table and a text buffer's pieces, word wrapping and name/value pairs on
// arbitrary text. Splits must agree with a plain model of the quote and escape rules; wrapped lines
// must give back the text, fit the width and break at the last blank that fits.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringPair.h>
#include <varnock/foundation/StringParse.h>
#include <varnock/foundation/StringTable.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::vector<std::string> modelSplit(const std::string& text, char delimiter, bool quotes,
                                    bool escapes)
{
    std::vector<std::string> pieces;
    std::string piece;
    bool inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escapes && c == '\\') {
            piece += c;
            if (i + 1 < text.size()) piece += text[++i];
            continue;
        }
        if (quotes && c == '"') {
            // A quote toggles, even when it is also the delimiter.
            inQuotes = !inQuotes;
            piece += c;
            continue;
        }
        if (c == delimiter && static_cast<u8>(c) < 128 && !(quotes && inQuotes)) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

bool isBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void checkWrap(const std::string& text, int width)
{
    ExtPtrArray lines;
    StringParse::wordWrap(text.c_str(), width, &lines);
    std::string joined;
    for (int i = 0; i < lines.getSize(); ++i) {
        const std::string line(static_cast<const char*>(lines.elementAt(i)));
        if (line.empty() || line.size() > static_cast<size_t>(width)) std::abort();
        const bool last = i + 1 == lines.getSize();
        if (!last) {
            // A line ends at a break byte, or is a word cut at exactly the width; in either case
            // no later break byte would still have fitted.
            if (!isBreak(line.back()) && line.size() != static_cast<size_t>(width)) std::abort();
            const std::string fit = text.substr(joined.size(), static_cast<size_t>(width));
            size_t lastBreak = std::string::npos;
            for (size_t k = 0; k < fit.size(); ++k)
                if (isBreak(fit[k])) lastBreak = k;
            const size_t expect = lastBreak == std::string::npos ? fit.size() : lastBreak + 1;
            if (line.size() != expect) std::abort();
        }
        joined += line;
    }
    if (joined != text) std::abort();
    lines.freeAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const char delimiter = static_cast<char>(data[0]);
    const bool quotes = data[1] & 1, escapes = data[1] & 2;
    const int width = 1 + (data[1] >> 2);
    const char* start = reinterpret_cast<const char*>(data + 2);
    const std::string text(start, strnlen(start, size - 2));

    StringTable table;
    table.append("first");
    table.split(text.c_str(), delimiter, quotes, escapes);
    const std::vector<std::string> expect = modelSplit(text, delimiter, quotes, escapes);
    if (table.getCount() != static_cast<int>(expect.size()) + 1) std::abort();
    StringBuffer piece;
    for (int i = 0; i < table.getCount(); ++i) {
        if (!table.getStringAt(i, piece)) std::abort();
        const std::string want = i == 0 ? std::string("first") : expect[size_t(i - 1)];
        if (want != std::string(piece.getString(), piece.getSize())) std::abort();
    }
    if (table.getStringAt(table.getCount(), piece) || piece.getSize() != 0) std::abort();
    table.appendN(text.data(), static_cast<u32>(text.size()));

    // The text buffer's split keeps empty pieces: joined at the delimiter they give the text
    // back, and its non-empty pieces are the table's.
    ExtPtrArray pieces;
    StringBuffer(text.c_str()).split(pieces, delimiter, quotes, escapes);
    std::string joined;
    std::vector<std::string> nonEmpty;
    for (int i = 0; i < pieces.getSize(); ++i) {
        auto* sb = static_cast<StringBuffer*>(pieces.elementAt(i));
        const std::string p(sb->getString(), sb->getSize());
        joined += (i ? std::string(1, delimiter) : std::string()) + p;
        if (!p.empty()) nonEmpty.push_back(p);
        delete sb;
    }
    if (joined != text || nonEmpty != expect) std::abort();

    checkWrap(text, width);

    const size_t half = text.size() / 2;
    const std::string key = text.substr(0, half), value = text.substr(half);
    StringPair pair(key.c_str(), value.c_str());
    if (key != pair.getKey() || value != pair.getValue()) std::abort();
    pair.getValueBuf().append(key.c_str());
    if (value + key != pair.getValue()) std::abort();
    return 0;
}
