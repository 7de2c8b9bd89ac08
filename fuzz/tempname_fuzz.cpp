// Temporary file names built from a base name taken from outside: whatever the base holds
// ("../", separators of either kind, dots, control bytes), the file is created directly inside
// the chosen directory, named after the base's last component as documented, and nowhere else.

#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

std::string s_outer; // holds only the directory "in"
std::string s_dir;

bool isRandomChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

size_t entriesIn(const std::string& dir)
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir);
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char outer[] = "/dev/shm/tempname.XXXXXX";
    if (!mkdtemp(outer)) std::abort();
    s_outer = outer;
    s_dir = s_outer + "/in";
    std::filesystem::create_directory(s_dir);
    std::atexit([] { std::filesystem::remove_all(s_outer); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const std::string base(text, strnlen(text, size));

    std::string last = base.substr(
        base.find_last_of("/\\") == std::string::npos ? 0 : base.find_last_of("/\\") + 1);
    if (last.empty()) last = "x";
    const size_t dot = last.rfind('.');
    const std::string stem = dot == std::string::npos ? last : last.substr(0, dot);
    const std::string ext = dot == std::string::npos ? ".tmp" : last.substr(dot);

    StringBuffer out("");
    const bool ok = FileSys::getTempFilenameUtf8(base.c_str(), s_dir.c_str(), out);
    const std::string path(out.getString(), out.getSize());
    if (entriesIn(s_outer) != 1) std::abort();
    const std::string prefix = s_dir + "/";
    const size_t nameLength = stem.size() + 5 + ext.size();
    if (!ok) {
        // Only a name the file system cannot hold may fail, and then nothing is left behind.
        if (nameLength <= 255 || entriesIn(s_dir) != 0) std::abort();
        return 0;
    }
    if (path.compare(0, prefix.size(), prefix) != 0) std::abort();
    const std::string name = path.substr(prefix.size());
    if (name.size() != nameLength || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '_' || name.compare(stem.size() + 5, std::string::npos, ext) != 0)
        std::abort();
    for (size_t i = stem.size() + 1; i < stem.size() + 5; ++i)
        if (!isRandomChar(name[i])) std::abort();
    if (entriesIn(s_dir) != 1 || !std::filesystem::is_regular_file(path)) std::abort();
    unlink(path.c_str());
    return 0;
}
