// The string-keyed map and the integer map driven by a fuzzer-written program of inserts,
// lookups and removals with hostile keys (empty, near-identical, embedded NULs), checked at
// every step against std::map, and in full (every entry listed exactly once) at the end.

#include <varnock/foundation/ExtPtrArray.h>
#include <varnock/foundation/HashMap.h>
#include <varnock/foundation/HashTable.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace varnock;

namespace {

struct Reader {
    const uint8_t* p;
    size_t left;
    u8 byte()
    {
        if (!left) return 0;
        --left;
        return *p++;
    }
    u32 word()
    {
        u32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // A key of up to 15 bytes; keys compare up to their first NUL, so the model keeps that part.
    std::string key()
    {
        size_t n = byte() % 16;
        std::string k;
        for (size_t i = 0; i < n && left; ++i)
            k += static_cast<char>(byte());
        return k;
    }
};

void runHashMap(Reader& in)
{
    HashMap map(1 + in.byte() % 7); // few buckets, so lists grow long
    std::map<std::string, std::string> model;
    while (in.left) {
        const u8 op = in.byte() % 5;
        const std::string raw = in.key();
        const std::string key(raw.c_str()); // the part the map sees
        if (op == 0 || op == 1) {
            std::string value = std::to_string(in.byte());
            if (op == 0)
                map.insertString(raw.c_str(), value.c_str());
            else
                map.insertSb(StringBuffer(raw.c_str()), new StringBuffer(value.c_str()));
            model[key] = value;
        } else if (op == 2) {
            bool removed = map.remove(raw.c_str());
            if (removed != (model.erase(key) == 1)) std::abort();
        } else {
            auto* found = static_cast<StringBuffer*>(map.lookup(raw.c_str()));
            auto it = model.find(key);
            if ((found != nullptr) != (it != model.end())) std::abort();
            if (found && it->second != found->getString()) std::abort();
            if (map.containsKey(raw.c_str()) != (it != model.end())) std::abort();
            if (map.hashFunc(raw.c_str()) >= map.getBucketCount()) std::abort();
            // Storing the object a key already holds keeps it alive.
            if (found && op == 4) {
                map.insert(raw.c_str(), found);
                if (map.lookup(raw.c_str()) != found || it->second != found->getString())
                    std::abort();
            }
        }
    }
    ExtPtrArray names, objects;
    map.getAllEntries(names, objects);
    if (names.getSize() != static_cast<int>(model.size()) || objects.getSize() != names.getSize())
        std::abort();
    std::map<std::string, std::string> listed;
    for (int i = 0; i < names.getSize(); ++i) {
        const char* name = static_cast<const char*>(names.elementAt(i));
        listed[name] = static_cast<StringBuffer*>(objects.elementAt(i))->getString();
    }
    if (listed != model) std::abort();
}

void runHashTable(Reader& in)
{
    HashTable table;
    std::map<u32, u32> model;
    // Keys from a few residues mod 800 collide on purpose.
    const u32 base = in.word();
    while (in.left) {
        const u8 op = in.byte();
        const u32 key = (op & 0x80) ? in.word() : base + 800u * (op & 0x0F);
        if (op & 0x40) {
            const u32 value = in.word();
            table.insert(key, value);
            model[key] = value;
        } else if ((op & 0x30) == 0x30) {
            table.clear();
            model.clear();
        } else {
            bool found = true;
            const u32 value = table.lookup(key, &found);
            auto it = model.find(key);
            if (found != (it != model.end())) std::abort();
            if (found ? value != it->second : value != 0) std::abort();
            HashTableEntry* e = table.findEntry(key);
            if ((e != nullptr) != found || (e && e->key != key)) std::abort();
        }
    }
    for (const auto& kv : model) {
        bool found = false;
        if (table.lookup(kv.first, &found) != kv.second || !found) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Reader in{data + 1, size - 1};
    if (data[0] & 1)
        runHashTable(in);
    else
        runHashMap(in);
    return 0;
}
