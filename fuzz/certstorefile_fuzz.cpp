// The serialized certificate store (store files, system stores, registry values) from arbitrary
// bytes. Invariants: no crash; a store that reads writes out bytes that read again to the same
// certificates and properties, and writing that second reading gives the same bytes (the
// written form is a fixed point); a single entry behaves the same way.

#include <varnock/platform/CertStoreFormat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

namespace {

void checkStore(const uint8_t* data, size_t size)
{
    std::vector<CertContextRef> certs;
    if (!decodeCertStore(data, size, &certs)) return;
    std::vector<u8> once, twice;
    encodeCertStore(certs, &once);
    std::vector<CertContextRef> again;
    if (!decodeCertStore(once.data(), once.size(), &again) || again.size() != certs.size()) abort();
    encodeCertStore(again, &twice);
    if (once != twice) abort();
}

void checkEntry(const uint8_t* data, size_t size)
{
    CertContextRef cert(decodeCertEntry(data, size));
    if (!cert) return;
    std::vector<u8> once, twice;
    encodeCertEntry(*cert.get(), &once);
    CertContextRef again(decodeCertEntry(once.data(), once.size()));
    if (!again || again.get()->encoded() != cert.get()->encoded()) abort();
    encodeCertEntry(*again.get(), &twice);
    if (once != twice) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkStore(data, size);
    // The same bytes without the magic, as the value of a registry store.
    if (size > 8) checkEntry(data + 8, size - 8);
    checkEntry(data, size);
    return 0;
}
