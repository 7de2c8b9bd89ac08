// Certificate text from arbitrary bytes: the first byte picks the PEM certificate header, the PEM
// PKCS#7 header or none (plain base64), the rest is the body. Both readers (text and binary) must
// survive any input; a certificate they return has a context.

#include <varnock/crypto/Certificate.h>
#include <varnock/foundation/LogNull.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const kHeaders[] = {"-----BEGIN CERTIFICATE-----\n",
                                           "-----BEGIN PKCS7-----\n", ""};
    std::string text = kHeaders[data[0] % 3];
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    LogNull log;
    std::unique_ptr<Certificate> fromText =
        Certificate::createFromText(text.data(), static_cast<u32>(text.size()), &log);
    std::unique_ptr<Certificate> fromBinary = Certificate::createFromBinary(
        reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), &log);
    if ((fromText && !fromText->hasContext()) || (fromBinary && !fromBinary->hasContext())) abort();
    return 0;
}
