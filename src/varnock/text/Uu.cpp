#include <varnock/text/Uu.h>

#include <cstring>

namespace varnock {

namespace {

constexpr char kBegin[] = "begin ";
constexpr size_t kBeginLength = sizeof kBegin - 1;

// One line of the text: [start, end), without its CR and LF.
struct Line {
    const char* start;
    const char* end;
    size_t size() const { return size_t(end - start); }
};

// Reads the line at p (p < textEnd): the line without its line break, and the position after
// it.
const char* readLine(const char* p, const char* textEnd, Line& line)
{
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(textEnd - p)));
    const char* end = lf ? lf : textEnd;
    line.start = p;
    line.end = end;
    while (line.end > line.start && line.end[-1] == '\r')
        --line.end;
    return lf ? lf + 1 : textEnd;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool beginsWithNoCase(const Line& line, const char* prefix, size_t n)
{
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = line.start[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// "begin" (any case), blanks, an octal mode, blanks, and a file name that runs to the end of the
// line; the name goes to name (not copied: a long line may hold many "begin " that fail).
bool parseBeginLine(const Line& line, Line& name)
{
    if (!beginsWithNoCase(line, "begin", 5)) return false;
    const char* p = line.start + 5;
    if (p == line.end || !isBlank(*p)) return false;
    while (p < line.end && isBlank(*p))
        ++p;
    const char* mode = p;
    while (p < line.end && *p >= '0' && *p <= '7')
        ++p;
    if (p == mode || p == line.end || !isBlank(*p)) return false;
    while (p < line.end && isBlank(*p))
        ++p;
    if (p == line.end) return false;
    name.start = p;
    name.end = line.end;
    return true;
}

u32 uuValue(char c)
{
    return u32(u8(c) - 32) & 63;
}

bool isUuChar(char c)
{
    return u8(c) >= 0x20 && u8(c) <= 0x60;
}

enum class LineKind { Data, Closing, Other };

// What a line after the begin line is; for a data line, count is its byte count.
LineKind classify(const Line& line, u32& count)
{
    // An empty line is a zero-count line whose space a mail transport stripped.
    if (line.size() == 0 || line.start[0] == ' ' || line.start[0] == '`') return LineKind::Closing;
    if (line.size() >= 3 && std::memcmp(line.start, "end", 3) == 0) return LineKind::Closing;
    for (const char* p = line.start; p < line.end; ++p)
        if (!isUuChar(*p)) return LineKind::Other;
    count = uuValue(line.start[0]);
    const size_t needed = (count + 2) / 3 * 4;
    return line.size() - 1 >= needed ? LineKind::Data : LineKind::Other;
}

void decodeDataLine(const Line& line, u32 count, DataBuffer& out)
{
    const char* p = line.start + 1;
    u8 bytes[3 * 22]; // 63 bytes at most
    u32 n = 0;
    for (u32 due = count; due > 0; p += 4) {
        const u32 w = uuValue(p[0]), x = uuValue(p[1]), y = uuValue(p[2]), z = uuValue(p[3]);
        const u8 group[3] = {u8(w << 2 | x >> 4), u8(x << 4 | y >> 2), u8(y << 6 | z)};
        const u32 take = due < 3 ? due : 3;
        for (u32 k = 0; k < take; ++k)
            bytes[n++] = group[k];
        due -= take;
    }
    out.append(bytes, n);
}

enum class BlockResult { NoBeginLine, CutOff, Complete };

// Decodes the block whose begin line is beginLine (next: the position after it): its bytes
// appended to out, its name to name. On CutOff out may hold part of the block, which the caller
// takes back. *closing, when given, is set to the start of the closing line of a complete block.
BlockResult decodeBlock(const Line& beginLine, const char* next, const char* textEnd,
                        DataBuffer& out, StringBuffer& name, const char** closing = nullptr)
{
    Line nameRange;
    if (!parseBeginLine(beginLine, nameRange)) return BlockResult::NoBeginLine;
    const char* p = next;
    Line line;
    while (p < textEnd) {
        const char* start = p;
        p = readLine(p, textEnd, line);
        u32 count = 0;
        switch (classify(line, count)) {
        case LineKind::Closing:
            name.clear();
            name.appendN(nameRange.start, int(nameRange.size()));
            if (closing) *closing = start;
            return BlockResult::Complete;
        case LineKind::Other:
            return BlockResult::CutOff;
        case LineKind::Data:
            decodeDataLine(line, count, out);
            break;
        }
    }
    return BlockResult::CutOff;
}

} // namespace

int Uu::decodeWithHeader(const StringBuffer& text, std::vector<DataBuffer>& datas,
                         std::vector<StringBuffer>& names)
{
    const char* const start = text.getString();
    const char* const end = start + text.getSize();
    int found = 0;
    // The line that holds the latest "begin " found. Every "begin " inside one line ends its begin
    // line at the same place and is followed by the same data lines, so the line end is looked for
    // once, and once one of them has found the data cut off the others are not tried.
    const char* lineEnd = start;
    const char* afterLine = start;
    for (const char* p = start; size_t(end - p) >= kBeginLength;) {
        const char* at = p;
        while (size_t(end - at) >= kBeginLength && std::memcmp(at, kBegin, kBeginLength) != 0)
            ++at;
        if (size_t(end - at) < kBeginLength) break;
        if (at >= afterLine) {
            Line line;
            afterLine = readLine(at, end, line);
            lineEnd = line.end;
        }
        DataBuffer data;
        StringBuffer name;
        const char* closing = nullptr;
        switch (decodeBlock(Line{at, lineEnd}, afterLine, end, data, name, &closing)) {
        case BlockResult::Complete:
            datas.push_back(std::move(data));
            names.push_back(name);
            ++found;
            // Blocks do not overlap: a "begin " later in this block's begin line is part of its
            // file name, and its data lines hold none.
            p = closing;
            break;
        case BlockResult::CutOff:
            p = afterLine;
            break;
        case BlockResult::NoBeginLine:
            p = at + kBeginLength;
            break;
        }
    }
    return found;
}

bool Uu::decodeString(const StringBuffer& text, DataBuffer& out)
{
    m_fileName.clear();
    const char* p = text.getString();
    const char* const end = p + text.getSize();
    const u32 before = out.getSize();
    while (p < end) {
        Line line;
        const char* next = readLine(p, end, line);
        if (beginsWithNoCase(line, kBegin, kBeginLength)) {
            StringBuffer name;
            if (decodeBlock(line, next, end, out, name) == BlockResult::Complete) {
                m_fileName.setStringSb(name);
                return true;
            }
            out.shorten(out.getSize() - before);
        }
        p = next;
    }
    return false;
}

} // namespace varnock
