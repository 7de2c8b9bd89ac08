// The name-part splitter on arbitrary text, with both the subject and the issuer rules. Every
// pair has a key without surrounding white space and in upper case, and the issuer rules never
// give more pairs than the subject rules.

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/OwnedPtrArray.h>
#include <varnock/foundation/StringPair.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

namespace {

void checkKeys(const OwnedPtrArray<StringPair>& parts)
{
    for (int i = 0; i < parts.getSize(); ++i) {
        const std::string key = parts.elementAt(i)->getKey();
        for (char c : key)
            if (c >= 'a' && c <= 'z') abort();
        if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dn(reinterpret_cast<const char*>(data), size);
    OwnedPtrArray<StringPair> subject, issuer;
    Certificate::splitNameParts(dn.c_str(), true, subject);
    Certificate::splitNameParts(dn.c_str(), false, issuer);
    checkKeys(subject);
    checkKeys(issuer);
    if (issuer.getSize() > subject.getSize()) abort();
    return 0;
}
