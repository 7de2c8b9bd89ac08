// File loads on arbitrary file contents: the length-prefixed reader may accept or refuse, but what
// it accepts must account for every byte of the file, and the header-only read must agree with
// it; the text load must keep a file without a byte-order mark byte for byte.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/varnock-bufferfiles-fuzz-" +
               std::to_string(getpid()) + ".bin";
    }();
    return path;
}

bool same(const DataBuffer& b, const uint8_t* data, size_t n)
{
    return b.getSize() == n && (n == 0 || std::memcmp(b.getData2(), data, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (int maxHeader : {64, 0x7FFFFFFF}) {
        DataBuffer header, body, only;
        bool ok = body.loadFileWithHeader(path.c_str(), header, maxHeader, nullptr);
        bool onlyOk = only.loadFileHeaderOnly(path.c_str(), maxHeader, nullptr);
        if (ok != onlyOk) std::abort();
        if (!ok) continue;
        if (u64(header.getSize()) + 4 + body.getSize() != size) std::abort();
        if (!same(header, data + 4, header.getSize()) || !same(only, data + 4, only.getSize()))
            std::abort();
        if (!same(body, data + 4 + header.getSize(), body.getSize())) std::abort();
    }

    XString name;
    name.setFromUtf8(path.c_str());
    StringBuffer text;
    if (!text.loadFromFile(name, nullptr)) std::abort();
    bool utf16 =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    bool utf8Mark = size > 3 && !std::memcmp(data, "\xEF\xBB\xBF", 3);
    if (!utf16) {
        size_t skip = utf8Mark ? 3 : 0;
        if (text.getSize() != size - skip ||
            (text.getSize() && std::memcmp(text.getString(), data + skip, text.getSize())))
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
