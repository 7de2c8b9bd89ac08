#include <varnock/platform/OpenSslLibrary.h>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <mutex>

namespace varnock {

namespace {

struct Providers {
    bool defaultLoaded = false;
    bool legacyLoaded = false;
    OSSL_PROVIDER* defaultProvider = nullptr;
    OSSL_PROVIDER* legacyProvider = nullptr;
};

Providers& loadedProviders()
{
    static Providers loaded;
    return loaded;
}

// Runs at exit before OpenSSL's own clean-up (it is registered after OpenSSL's), so that the
// providers release what they hold: the legacy provider's child library context is freed only by
// unloading it.
void unloadProviders()
{
    Providers& loaded = loadedProviders();
    if (loaded.legacyProvider) OSSL_PROVIDER_unload(loaded.legacyProvider);
    if (loaded.defaultProvider) OSSL_PROVIDER_unload(loaded.defaultProvider);
    loaded.legacyProvider = loaded.defaultProvider = nullptr;
}

const Providers& providers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Providers& loaded = loadedProviders();
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
        // Loading a provider explicitly switches off the implicit fallback to "default", so both
        // are loaded by name; they stay for the process's lifetime and are unloaded at its exit.
        loaded.defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        loaded.legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        loaded.defaultLoaded = loaded.defaultProvider != nullptr;
        loaded.legacyLoaded = loaded.legacyProvider != nullptr;
        std::atexit(unloadProviders);
    });
    return loadedProviders();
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
