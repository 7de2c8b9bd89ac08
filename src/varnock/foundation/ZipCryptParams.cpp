#include <varnock/foundation/ZipCryptParams.h>

#include <string.h>

namespace varnock {

ZipCryptParams::ZipCryptParams()
    : encryption(0), encryptKeyLength(0), passwordProtect(0), headerCheck(0)
{
}

ZipCryptParams::ZipCryptParams(const ZipCryptParams& other) : ZipCryptParams()
{
    copyFrom(other);
}

ZipCryptParams& ZipCryptParams::operator=(const ZipCryptParams& other)
{
    copyFrom(other);
    return *this;
}

ZipCryptParams::~ZipCryptParams()
{
    wipePassword();
}

void ZipCryptParams::wipePassword()
{
    // The whole block, not only the text: an earlier, longer password may linger past the end.
    // explicit_bzero cannot be optimised away although the buffer dies right after.
    int capacity = password.getCapacity();
    if (capacity > 0) explicit_bzero(password.pCharAt(0), static_cast<size_t>(capacity));
    password.clear();
}

void ZipCryptParams::setPassword(const char* utf8Password)
{
    // Wiped before the new text goes in, so a block freed by growth holds no secret.
    wipePassword();
    if (utf8Password) password.append(utf8Password);
}

void ZipCryptParams::copyFrom(const ZipCryptParams& other)
{
    if (&other == this) return;
    encryption = other.encryption;
    encryptKeyLength = other.encryptKeyLength;
    passwordProtect = other.passwordProtect;
    headerCheck = other.headerCheck;
    wipePassword();
    password.appendSb(other.password);
}

} // namespace varnock
