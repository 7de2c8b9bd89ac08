// File-name patterns over arbitrary names, with no file system involved: the matcher must agree
// with a plain dynamic-programming reading of '*', '?', ASCII case folding and the ".*" rule,
// and a path spec with wildcards must split into base directory and pattern at its last
// separator.

#include <varnock/foundation/FileList.h>
#include <varnock/foundation/FindFile.h>
#include <varnock/foundation/XString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

char fold(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool modelWildcards(const std::string& name, const std::string& pattern)
{
    // can[i][j]: name[i..] matches pattern[j..]
    const size_t n = name.size(), m = pattern.size();
    std::vector<std::vector<char>> can(n + 1, std::vector<char>(m + 1, 0));
    can[n][m] = 1;
    for (size_t j = m; j-- > 0;)
        can[n][j] = pattern[j] == '*' && can[n][j + 1];
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            const char p = pattern[j];
            if (p == '*')
                can[i][j] = can[i][j + 1] || can[i + 1][j];
            else if (p == '?' || fold(p) == fold(name[i]))
                can[i][j] = can[i + 1][j + 1];
        }
    }
    return can[0][0];
}

bool modelMatches(const std::string& name, const std::string& pattern)
{
    if (modelWildcards(name, pattern)) return true;
    const size_t m = pattern.size();
    return m >= 2 && pattern.compare(m - 2, 2, ".*") == 0 &&
           modelWildcards(name, pattern.substr(0, m - 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // name NUL pattern (both cut at a NUL); bounded so the model stays cheap.
    if (size > 512) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string name = input.substr(0, cut);
    std::string pattern = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    pattern = pattern.substr(0, pattern.find('\0'));

    if (FindFile::patternMatches(name.c_str(), pattern.c_str()) != modelMatches(name, pattern))
        std::abort();
    if (FindFile::patternMatches(nullptr, pattern.c_str()) ||
        FindFile::patternMatches(name.c_str(), nullptr))
        std::abort();

    // A spec whose last component has a wildcard: the pattern is that component, whatever the
    // base directory turns into. Names are kept to ASCII so the text conversions are exact.
    std::string spec;
    for (char c : name + "/" + pattern)
        spec += (static_cast<unsigned char>(c) < 0x80 && c != 0) ? c : '_';
    const size_t sep = spec.find_last_of("/\\");
    const std::string last = spec.substr(sep + 1);
    if (last.find_first_of("*?") != std::string::npos) {
        FileList list;
        XString specX;
        specX.setFromUtf8(spec.c_str());
        list.setFromPathPattern(specX);
        if (last != list.getPatternUtf8()) std::abort();
    }
    return 0;
}
