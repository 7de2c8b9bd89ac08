#include <varnock/mail/CramMD5.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>

namespace varnock {

void CramMD5::computeResponse(const StringBuffer& user, const StringBuffer& password,
                              const DataBuffer& challenge, StringBuffer& out)
{
    out.appendSb(user);
    out.appendChar(' ');
    hmacHex(challenge, password, out);
}

void CramMD5::hmacHex(const DataBuffer& challenge, const StringBuffer& password, StringBuffer& out)
{
    u8 digest[HmacMD5::DIGEST_SIZE];
    HmacMD5::computeHmac(challenge.getData2(), challenge.getSize(), password.getString(),
                         static_cast<int>(password.getSize()), digest);
    toLowerHex(digest, HmacMD5::DIGEST_SIZE, out);
}

void CramMD5::toLowerHex(const u8* data, int n, StringBuffer& out)
{
    static const char kDigits[] = "0123456789abcdef";
    if (!data) return;
    for (int i = 0; i < n; ++i) {
        out.appendChar(kDigits[data[i] >> 4]);
        out.appendChar(kDigits[data[i] & 15]);
    }
}

} // namespace varnock
