// Key paths from outside: '/'-separated levels, each of which the store splits again at '\'.
// A path with a "." or ".." level or an over-long name must be refused, never leave the registry
// root; any other path must create, open again under other letter case, and hold a value.

#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VN_Registry.h>
#include <varnock/platform/RegistryStore.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::string s_outer; // holds only the registry root; anything else in it escaped

// The levels as the store sees them: split at both separators, empty ones dropped; false when a
// level is refused.
bool modelLevels(const std::string& path, std::vector<std::string>* levels)
{
    std::string level;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            level += path[i];
            continue;
        }
        if (level.empty()) continue;
        if (level == "." || level == "..") return false;
        size_t stored = 0;
        for (unsigned char c : level)
            stored += (c == '%' || c == '/' || c < 0x20 || c == 0x7F) ? 3 : 1;
        if (stored > 255) return false;
        levels->push_back(level);
        level.clear();
    }
    return true;
}

std::string swapCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

void checkContained()
{
    for (const auto& e : std::filesystem::directory_iterator(s_outer))
        if (e.path().filename() != "reg") std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char outer[] = "/dev/shm/vnregfuzz.XXXXXX";
    if (!mkdtemp(outer)) std::abort();
    s_outer = outer;
    std::atexit([] { std::filesystem::remove_all(s_outer); });
    setenv("VARNOCK_REGISTRY_DIR", (s_outer + "/reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const std::string path(text, strnlen(text, size));
    std::vector<std::string> levels;
    const bool valid = modelLevels(path, &levels);
    // A '/' level made only of backslashes names the key it is opened under, so the walk opens the
    // root itself; only a path without any '/' level gives no key.
    const bool anyLevel = path.find_first_not_of('/') != std::string::npos;

    VN_Registry reg;
    RegKey key = reg.openOrCreateCurrentUserKey(path.c_str(), nullptr);
    checkContained();
    if (!valid || !anyLevel) {
        if (key != 0) std::abort();
    } else {
        if (key == 0) std::abort();
        // The first level is listed under the root by the bytes it was written with.
        if (!levels.empty()) {
            std::vector<std::string> names;
            if (RegistryStore::listSubKeys(kRegCurrentUser, &names) != 0 || names.size() != 1 ||
                names[0] != levels[0])
                std::abort();
        }
        if (VN_Registry::setStringValue(key, "v", path.c_str()) != 0) std::abort();
        VN_Registry::closeKey(key);
        RegKey again = reg.openCurrentUserKey(swapCase(path).c_str(), true, nullptr);
        if (again == 0) std::abort();
        u32 n = 0;
        u8* value = VN_Registry::queryValue(again, "V", nullptr, &n);
        if (!value || n != path.size() + 1 || std::memcmp(value, path.c_str(), n) != 0)
            std::abort();
        std::free(value);
        VN_Registry::closeKey(again);
    }

    // The same text as company and product names.
    const size_t half = path.size() / 2;
    const std::string company = path.substr(0, half), product = path.substr(half);
    RegKey productKey = reg.openOrCreateProductKey(company.c_str(), product.c_str(), nullptr);
    checkContained();
    VN_Registry::closeKey(productKey);
    StringBuffer out;
    reg.readProductString(company.c_str(), product.c_str(), "none", out, nullptr);
    if (out.getSize() != 0) std::abort();
    checkContained();

    std::filesystem::remove_all(s_outer + "/reg");
    return 0;
}
