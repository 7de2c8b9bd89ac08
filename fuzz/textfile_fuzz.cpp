// Text files of arbitrary bytes read in a named charset through the public FileSys object: a
// read either gives text or fails with the text empty, and whatever text was read is written back
// and read again unchanged (a text that cannot be written is refused, never written in part).

#include <varnock/foundation/XString.h>
#include <varnock/text/ClsFileSys.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

std::string s_dir;

struct Named {
    const char* name;
    // ISO-2022-JP writes half-width katakana as their full-width forms, so its text is read and
    // written but not compared.
    bool exact;
};

const Named kCharsets[] = {{"utf-8", true},        {"utf-16", true},      {"utf-16be", true},
                           {"windows-1252", true}, {"shift_jis", true},   {"iso-2022-jp", false},
                           {"utf-7", true},        {"gb2312", true},      {"big5", true},
                           {"koi8-r", true},       {"iso-8859-15", true}, {"", true}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/dev/shm/textfile.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    s_dir = dir;
    std::atexit([] { std::filesystem::remove_all(s_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string path = s_dir + "/in.txt", outPath = s_dir + "/out.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    ClsFileSys fs;
    XString name, charset, text;
    name.setFromUtf8(path.c_str());
    const Named& named = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
    charset.setFromUtf8(named.name);
    if (!fs.ReadTextFile(name, charset, text)) {
        if (!text.isEmpty()) std::abort();
        return 0;
    }
    const std::string read = text.getUtf8();
    // A text that starts with U+FEFF or U+FFFE would be taken as a byte-order mark when read
    // again.
    if (read.compare(0, 3, "\xEF\xBB\xBF") == 0 || read.compare(0, 3, "\xEF\xBF\xBE") == 0)
        return 0;

    unlink(outPath.c_str());
    XString outName, again;
    outName.setFromUtf8(outPath.c_str());
    if (!fs.WriteTextFile(outName, text, charset)) {
        if (access(outPath.c_str(), F_OK) == 0) std::abort();
        return 0;
    }
    if (!fs.ReadTextFile(outName, charset, again)) {
        if (!read.empty()) std::abort();
        return 0;
    }
    if (named.exact && read != again.getUtf8()) std::abort();
    return 0;
}
