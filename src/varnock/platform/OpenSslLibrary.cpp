#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <mutex>

namespace varnock {

namespace {

struct Providers {
    bool defaultLoaded = false;
    bool legacyLoaded = false;
};

const Providers& providers()
{
    static Providers loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        // Loading a provider explicitly switches off the implicit fallback to "default", so both
        // are loaded by name; neither is ever unloaded (they stay for the process's lifetime).
        loaded.defaultLoaded = OSSL_PROVIDER_load(nullptr, "default") != nullptr;
        loaded.legacyLoaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
    });
    return loaded;
}

} // namespace

bool ensureOpenSsl()
{
    return providers().defaultLoaded;
}

bool openSslLegacyAvailable()
{
    return providers().legacyLoaded;
}

} // namespace varnock
