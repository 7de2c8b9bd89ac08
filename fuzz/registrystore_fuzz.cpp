// The registry's values file as it may be found on disk: any bytes at all. A file that does not
// follow the layout exactly must be reported as corrupt by every reader and left untouched by
// every writer; a file that does must read back value for value and survive a rewrite.

#include <varnock/platform/RegistryStore.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varnock;

namespace {

struct ModelValue {
    std::string name;
    u32 type;
    std::string data;
};

u32 readU32(const uint8_t* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// An independent reading of the layout; false for anything that is not exactly it.
bool parseModelValues(const uint8_t* data, size_t size, std::vector<ModelValue>* values)
{
    if (size < 8 || std::memcmp(data, "VNREG01\n", 8) != 0) return false;
    size_t pos = 8;
    while (pos != size) {
        ModelValue v;
        if (size - pos < 4) return false;
        u32 nameLen = readU32(data + pos);
        pos += 4;
        if (size - pos < nameLen) return false;
        v.name.assign(reinterpret_cast<const char*>(data + pos), nameLen);
        pos += nameLen;
        if (size - pos < 8) return false;
        v.type = readU32(data + pos);
        u32 dataLen = readU32(data + pos + 4);
        pos += 8;
        if (size - pos < dataLen) return false;
        v.data.assign(reinterpret_cast<const char*>(data + pos), dataLen);
        pos += dataLen;
        values->push_back(std::move(v));
    }
    return true;
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The first value whose name matches, as a lookup sees it.
const ModelValue* findModel(const std::vector<ModelValue>& values, const std::string& name)
{
    for (const ModelValue& v : values)
        if (sameNoCase(v.name, name)) return &v;
    return nullptr;
}

bool parseModel(const uint8_t* data, size_t size, std::vector<ModelValue>* values)
{
    if (parseModelValues(data, size, values)) return true;
    values->clear();
    return false;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string s_root;
std::string s_valuesPath;
RegKey s_key = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // tmpfs keeps the rewrite's fsync cheap.
    char root[] = "/dev/shm/regfuzz.XXXXXX";
    if (!mkdtemp(root)) std::abort();
    setenv("VARNOCK_REGISTRY_DIR", root, 1);
    s_root = root;
    std::atexit([] { std::filesystem::remove_all(s_root); });
    if (RegistryStore::createKey(kRegCurrentUser, "Fuzz", kKeyAllAccess, &s_key) != 0) std::abort();
    s_valuesPath = std::string(root) + "/HKEY_CURRENT_USER/Fuzz/%values";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(s_valuesPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::vector<ModelValue> model;
    const bool valid = parseModel(data, size, &model);

    std::vector<std::string> names;
    int rc = RegistryStore::listValueNames(s_key, &names);
    if (rc != (valid ? 0 : EBADMSG)) std::abort();
    if (names.size() != model.size()) std::abort();
    for (size_t i = 0; i < model.size(); ++i)
        if (names[i] != model[i].name) std::abort();

    for (const ModelValue& v : model) {
        u32 type = 0;
        std::vector<u8> bytes;
        if (RegistryStore::queryValue(s_key, v.name.c_str(), &type, &bytes) != 0) {
            // A name with a NUL cannot be asked for by its full text; its prefix may be absent.
            if (v.name.find('\0') == std::string::npos) std::abort();
            continue;
        }
        const ModelValue* first = findModel(model, std::string(v.name.c_str()));
        if (!first || type != first->type || std::string(bytes.begin(), bytes.end()) != first->data)
            std::abort();
    }
    if (!valid) {
        u32 type = 0;
        if (RegistryStore::queryValue(s_key, "", &type, nullptr) != EBADMSG) std::abort();
    }

    // A write must refuse a corrupt file and keep it as it was; on a sound file it updates or
    // appends one value and keeps all others.
    const char newData[] = "fresh";
    rc = RegistryStore::setValue(s_key, "Added", kRegSz, newData, sizeof newData);
    const std::string after = readFile(s_valuesPath);
    if (!valid) {
        if (rc != EBADMSG) std::abort();
        if (after != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
        rc = RegistryStore::deleteValue(s_key, "Added");
        if (rc != EBADMSG) std::abort();
        return 0;
    }
    if (rc != 0) std::abort();
    bool updated = false;
    for (ModelValue& v : model) {
        if (sameNoCase(v.name, "Added")) {
            v.type = kRegSz;
            v.data.assign(newData, sizeof newData);
            updated = true;
            break;
        }
    }
    if (!updated)
        model.push_back(ModelValue{"Added", kRegSz, std::string(newData, sizeof newData)});
    std::vector<ModelValue> reread;
    if (!parseModel(reinterpret_cast<const uint8_t*>(after.data()), after.size(), &reread))
        std::abort();
    if (reread.size() != model.size()) std::abort();
    for (size_t i = 0; i < model.size(); ++i)
        if (reread[i].name != model[i].name || reread[i].type != model[i].type ||
            reread[i].data != model[i].data)
            std::abort();
    return 0;
}
