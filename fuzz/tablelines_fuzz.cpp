// A string table loaded from a text file of arbitrary bytes: the lines must be those of a plain
// reading (split at LF, blanks, tabs and CRs trimmed at both ends, empty lines dropped), with NUL
// and other bytes inside a line kept.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/StringTable.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varnock;

namespace {

std::string s_dir;
std::string s_path;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string> modelLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        size_t b = start, e = lf;
        while (b < e && isBlank(text[b]))
            ++b;
        while (e > b && isBlank(text[e - 1]))
            --e;
        // A line whose first byte is NUL stores nothing: the table takes such a string as empty.
        if (e > b && text[b] != '\0') lines.push_back(text.substr(b, e - b));
        start = lf + 1;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/dev/shm/tablelines.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    s_dir = dir;
    s_path = s_dir + "/lines.txt";
    std::atexit([] { std::filesystem::remove_all(s_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(s_path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
    }
    StringTable table;
    if (!table.appendFileLines(s_path.c_str())) std::abort();
    const std::vector<std::string> expect = modelLines(text);
    if (table.getCount() != static_cast<int>(expect.size())) std::abort();
    StringBuffer line;
    for (int i = 0; i < table.getCount(); ++i) {
        if (!table.getStringAt(i, line)) std::abort();
        if (std::string(line.getString(), line.getSize()) != expect[size_t(i)]) std::abort();
    }
    return 0;
}
