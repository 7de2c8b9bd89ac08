#include <varnock/platform/LastError.h>

#include <varnock/platform/CryptoErrors.h>
#include <varnock/platform/StoreOwnership.h>

#include <cerrno>
#include <cstring>

namespace varnock {

namespace {

thread_local int t_lastError = 0;

// strerror_r comes in two shapes: the XSI one returns a status and fills the buffer, the GNU one
// returns a pointer that may or may not be the buffer. Overloads pick the right reading.
[[maybe_unused]] const char* messageFrom(int status, const char* buffer)
{
    return status == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char* messageFrom(const char* result, const char*)
{
    return result;
}

} // namespace

int getLastError()
{
    return t_lastError;
}

void setLastError(int code)
{
    t_lastError = code;
}

int setLastErrorFromErrno()
{
    t_lastError = errno;
    return t_lastError;
}

std::string lastErrorText(int code)
{
    const char* crypto = cryptoErrorText(static_cast<u32>(code));
    // A refused store is named with its owner, so the log says which one and why.
    if (static_cast<u32>(code) == cryptoerr::kUntrustedStore && !untrustedStoreText().empty())
        return "Untrusted store: " + untrustedStoreText() + ". " + crypto;
    if (crypto) return crypto;
    char buffer[512];
    buffer[0] = '\0';
    const int savedErrno = errno;
    const char* text = messageFrom(strerror_r(code, buffer, sizeof buffer), buffer);
    errno = savedErrno;
    return text ? std::string(text) : std::string();
}

} // namespace varnock
