#include <varnock/crypto/CipherDefaults.h>

#include <cstring>
#include <mutex>

namespace varnock {

namespace {

const char kBuiltInPassword[] = "varnock";
const u8 kBuiltInTwofishIv[CipherDefaults::IV_SIZE] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

struct Settings {
    std::mutex lock;
    std::string password = kBuiltInPassword;
    u8 twofishIv[CipherDefaults::IV_SIZE];
    u8 interopKey[CipherDefaults::INTEROP_KEY_SIZE] = {};

    Settings() { std::memcpy(twofishIv, kBuiltInTwofishIv, sizeof twofishIv); }
};

Settings& settings()
{
    static Settings s;
    return s;
}

} // namespace

std::string CipherDefaults::defaultCipherPassword()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.password;
}

void CipherDefaults::setDefaultCipherPassword(const char* password)
{
    if (!password) return;
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.password = password;
}

void CipherDefaults::defaultTwofishIv(u8 out[IV_SIZE])
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(out, s.twofishIv, IV_SIZE);
}

void CipherDefaults::setDefaultTwofishIv(const u8 iv[IV_SIZE])
{
    if (!iv) return;
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(s.twofishIv, iv, IV_SIZE);
}

void CipherDefaults::aesInteropInitialKey(u8 out[INTEROP_KEY_SIZE])
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(out, s.interopKey, INTEROP_KEY_SIZE);
}

void CipherDefaults::setAesInteropInitialKey(const u8 key[INTEROP_KEY_SIZE])
{
    if (!key) return;
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::memcpy(s.interopKey, key, INTEROP_KEY_SIZE);
}

void CipherDefaults::restoreDefaults()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.password = kBuiltInPassword;
    std::memcpy(s.twofishIv, kBuiltInTwofishIv, IV_SIZE);
    std::memset(s.interopKey, 0, INTEROP_KEY_SIZE);
}

} // namespace varnock
