#include <varnock/foundation/StringTable.h>

#include <varnock/foundation/FileHandle.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnock {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

bool isLineBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

StringTable::StringTable() = default;

StringTable::~StringTable() = default;

bool StringTable::append(const char* text)
{
    if (!text || !*text) return true;
    return appendN(text, static_cast<u32>(std::strlen(text)));
}

bool StringTable::appendN(const char* bytes, u32 n)
{
    if (!bytes || n == 0 || bytes[0] == 0) return true;
    u32 offset = m_text.getSize();
    if (static_cast<u64>(offset) + n > static_cast<u64>(INT_MAX)) return false;
    if (!m_text.appendN(bytes, static_cast<int>(n))) return false;
    if (m_offsets.append(static_cast<int>(offset)) < 0) {
        m_text.shorten(n);
        return false;
    }
    if (m_lengths.append(static_cast<int>(n)) < 0) {
        m_offsets.pop();
        m_text.shorten(n);
        return false;
    }
    ++m_count;
    return true;
}

bool StringTable::getStringAt(int index, StringBuffer& out) const
{
    out.clear();
    if (index < 0 || index >= m_count) return false;
    return out.appendN(m_text.getString() + m_offsets.elementAt(index), m_lengths.elementAt(index));
}

void StringTable::split(const char* text, char delimiter, bool quotes, bool escapes)
{
    if (!text || !*text) return;
    const bool delimiterSplits = static_cast<u8>(delimiter) < 128;
    bool insideQuotes = false;
    bool escaped = false;
    size_t pieceStart = 0;
    size_t i = 0;
    for (; text[i]; ++i) {
        char c = text[i];
        if (escapes && escaped) {
            escaped = false;
            continue;
        }
        if (escapes && c == '\\') {
            escaped = true;
            continue;
        }
        if (quotes && c == '"') {
            insideQuotes = !insideQuotes;
            continue;
        }
        if (delimiterSplits && c == delimiter && !(quotes && insideQuotes)) {
            appendN(text + pieceStart, static_cast<u32>(i - pieceStart));
            pieceStart = i + 1;
        }
    }
    appendN(text + pieceStart, static_cast<u32>(i - pieceStart));
}

bool StringTable::appendFileLines(const char* path)
{
    if (!path || !*path) return false;
    std::FILE* file = openStdioFile(path, "rb", nullptr);
    if (!file) return false;

    // The line is collected across reads, so its length is bounded only by the file.
    std::string line;
    auto flushLine = [this, &line]() {
        size_t begin = 0, end = line.size();
        while (begin < end && isLineBlank(line[begin]))
            ++begin;
        while (end > begin && isLineBlank(line[end - 1]))
            --end;
        if (end > begin && end - begin <= static_cast<size_t>(INT_MAX))
            appendN(line.data() + begin, static_cast<u32>(end - begin));
        line.clear();
    };

    std::string chunk(kReadChunk, '\0');
    size_t got;
    while ((got = std::fread(&chunk[0], 1, chunk.size(), file)) > 0) {
        size_t start = 0;
        while (start < got) {
            const void* lf = std::memchr(chunk.data() + start, '\n', got - start);
            size_t stop =
                lf ? static_cast<size_t>(static_cast<const char*>(lf) - chunk.data()) : got;
            line.append(chunk, start, stop - start);
            if (!lf) break;
            flushLine();
            start = stop + 1;
        }
    }
    bool readFailed = std::ferror(file) != 0;
    closeStdioFile(file);
    flushLine();
    return !readFailed;
}

} // namespace varnock
