// The block-list loader and the domain normaliser on arbitrary bytes. The first byte chooses what
// the rest is: the bytes of a block-list file, the records inside one (compressed and encrypted
// here, so that the record reader itself is reached), a text of domains, or an HTML text whose
// linked domains are extracted. Whatever loads must
// be a list in hash order whose every name is found and listable, and must survive a save and a
// load unchanged; every normalised name is lower case, no longer than its text, and found once
// added, and the normaliser's host scan agrees with the URL parser.

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/email/BlackList2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/LogNull.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/VarnockBzip2.h>
#include <varnock/foundation/VarnockUrl.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace varnock;

namespace {

std::vector<std::string> namesOf(const BlackList2& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.getCount(); ++i) {
        StringBuffer name;
        if (!list.getDomain(i, name)) std::abort();
        names.emplace_back(name.getString(), name.getSize());
    }
    return names;
}

void checkList(const BlackList2& list)
{
    u32 previous = 0;
    for (const std::string& name : namesOf(list)) {
        const u32 hash = BlackList2::hashBytes(name.data(), static_cast<u32>(name.size()));
        if (hash < previous) std::abort();
        previous = hash;
        if (!BlackList2::isListableName(name.data(), static_cast<u32>(name.size()))) std::abort();
        if (!list.containsName(hash, name.data(), static_cast<u32>(name.size()))) std::abort();
    }
}

void checkSurvivesSaveAndLoad(BlackList2& list)
{
    DataBuffer records, packed, file;
    // Saving goes through a file; the same bytes are made here from the names in list order.
    for (const std::string& name : namesOf(list)) {
        const u32 hash = BlackList2::hashBytes(name.data(), static_cast<u32>(name.size()));
        const u32 fields[2] = {hash, static_cast<u32>(name.size())};
        records.append(fields, sizeof fields);
        records.append(name.data(), static_cast<u32>(name.size()) + 1);
    }
    const u32 end = BlackList2::kEndMark;
    records.append(&end, sizeof end);
    VarnockBzip2::compress(records, packed);
    ClsAesInterop aes;
    aes.setPassword(BlackList2::kDefaultFilePassword);
    if (!aes.encrypt(packed, file)) std::abort();
    BlackList2 again;
    LogNull log;
    if (!again.loadFileBytes(file, &log) || namesOf(again) != namesOf(list)) std::abort();
}

void loadFile(const uint8_t* data, size_t size)
{
    DataBuffer file;
    file.append(data, static_cast<u32>(size));
    BlackList2 list;
    LogNull log;
    if (list.loadFileBytes(file, &log)) checkList(list);
}

void loadRecords(const uint8_t* data, size_t size)
{
    DataBuffer records, packed, file;
    records.append(data, static_cast<u32>(size));
    VarnockBzip2::compress(records, packed);
    ClsAesInterop aes;
    aes.setPassword(BlackList2::kDefaultFilePassword);
    if (!aes.encrypt(packed, file)) return;
    BlackList2 list;
    LogNull log;
    if (!list.loadFileBytes(file, &log)) {
        if (list.getCount() != 0) std::abort();
        return;
    }
    checkList(list);
    checkSurvivesSaveAndLoad(list);
}

void normaliseText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    StringBuffer name(text.c_str());
    const u32 before = name.getSize();
    BlackList2::normalizeDomain(name);
    if (name.getSize() > before) std::abort();
    for (u32 i = 0; i < name.getSize(); ++i) {
        const char c = name.getString()[i];
        if (c >= 'A' && c <= 'Z') std::abort();
    }
    // The normaliser's host scan is the URL parser's, without the copies.
    const std::string raw(text.c_str());
    StringBuffer host;
    VarnockUrl::getUrlHost(raw.c_str(), host);
    u32 begin = 0, end = 0;
    BlackList2::urlHostRange(raw.data(), static_cast<u32>(raw.size()), begin, end);
    std::string scanned = raw.substr(begin, end - begin);
    for (char& c : scanned)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (scanned != host.getString()) std::abort();

    BlackList2 list;
    list.addDomains(text.c_str());
    checkList(list);
    const int count = list.getCount();
    list.addDomains(text.c_str());
    if (list.getCount() != count) std::abort();
    if (BlackList2::isListableName(name.getString(), name.getSize()) &&
        text.find_first_of(" \t\r\n") == std::string::npos && !list.isBlackListed(text.c_str()))
        std::abort();
    list.removeDomains(text.c_str());
    checkList(list);
}

// The domains linked from a text: each holds a '.', none comes twice, and once they are listed
// the text is found to link to a listed domain (extracting and normalising again agree).
void linkDomains(const uint8_t* data, size_t size)
{
    StringBuffer text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    BlackList2 list;
    OwnedPtrArray<StringBuffer> domains;
    list.extractLinkDomains(text, domains.fillTarget());
    std::set<std::string> seen;
    std::string all;
    bool anyListable = false;
    bool oneTokenEach = true;
    for (int i = 0; i < domains.getSize(); ++i) {
        const StringBuffer* d = domains.elementAt(i);
        if (!d->containsChar('.') || !seen.insert(d->getString()).second) std::abort();
        all += std::string(d->getString()) + "\n";
        // A quoted link may carry line ends into its host; such a name cannot be one token of
        // the list's text, so it is not checked below.
        if (std::string(d->getString()).find_first_of(" \t\r\n") != std::string::npos)
            oneTokenEach = false;
        anyListable = anyListable || BlackList2::isListableName(d->getString(), d->getSize());
    }
    if (list.containsBlackListedDomain(text)) std::abort();
    list.addDomains(all.c_str());
    if (oneTokenEach && anyListable && !list.containsBlackListedDomain(text)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 4) {
    case 0:
        loadFile(data + 1, size - 1);
        break;
    case 1:
        loadRecords(data + 1, size - 1);
        break;
    case 2:
        normaliseText(data + 1, size - 1);
        break;
    default:
        linkDomains(data + 1, size - 1);
        break;
    }
    return 0;
}
