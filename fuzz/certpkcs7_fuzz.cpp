// PKCS#7 certificate bags from arbitrary bytes: the message reader, its count and every
// certificate it hands out, plus the index checks around them.

#include <varnock/crypto/Certificate.h>
#include <varnock/crypto/CryptoMsg.h>
#include <varnock/foundation/LogNull.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogNull log;
    CryptoMsg msg;
    if (!msg.setMessage(data, static_cast<u32>(size), &log)) {
        if (msg.getNumCerts() != 0) abort();
        return 0;
    }
    const int n = msg.getNumCerts();
    for (int i = 0; i < n && i < 8; ++i) {
        std::unique_ptr<Certificate> cert = msg.getCertificate(i, &log);
        if (cert && !cert->hasContext()) abort();
    }
    if (msg.getCertificate(n, &log) || msg.getCertificate(-1, &log)) abort();
    return 0;
}
