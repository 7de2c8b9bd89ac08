// Names from archives and messages joined beneath a base directory: whatever the bytes, an
// accepted name stays below the base (no absolute form, no ".." component, no empty or "."
// component), and a refused one leaves the output alone.

#include <varnock/foundation/FileSys.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str(); // the interface takes NUL-terminated text
    LogNull log;
    const char* base = "/base";
    StringBuffer out("untouched");
    if (!FileSys::resolveBeneath(base, name.c_str(), out, log)) {
        if (std::string(out.getString()) != "untouched") abort();
        return 0;
    }
    std::string result = out.getString();
    if (result.rfind("/base/", 0) != 0) abort();
    std::string rest = result.substr(6);
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string part = rest.substr(i, j - i);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
            abort();
        i = j + 1;
    }
    return 0;
}
