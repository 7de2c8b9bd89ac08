#include <varnock/net/NtlmV2.h>

#include <varnock/crypto/Md4.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/LittleEndian.h>
#include <varnock/net/SecretWipe.h>

#include <cstring>
#include <vector>

namespace varnock {

namespace {

// The HMAC-MD5 of the concatenation of two byte ranges.
void hmacOfTwo(const u8 key[16], const u8* a, size_t aSize, const u8* b, size_t bSize, u8 out[16])
{
    std::vector<u8> message(aSize + bSize);
    if (aSize) std::memcpy(message.data(), a, aSize);
    if (bSize) std::memcpy(message.data() + aSize, b, bSize);
    HmacMD5::computeHmac(message.data(), u32(message.size()), key, 16, out);
    secureWipe(message.data(), message.size());
}

char16_t upperCaseUnit(char16_t c)
{
    if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
    if (c < 0x00E0) return c;
    if (c <= 0x00FE) return c == 0x00F7 ? c : char16_t(c - 0x20);
    if (c == 0x00FF) return 0x0178;
    if (c >= 0x0100 && c <= 0x017F) {
        // Latin Extended-A pairs its letters upper/lower, even code first, except the two runs
        // 0139..0148 and 0179..017E that start on an odd code; 0131, 0138 and 017F stand alone.
        const bool oddFirst = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
        if (c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
        if (oddFirst) return (c & 1) ? c : char16_t(c - 1);
        return (c & 1) ? char16_t(c - 1) : c;
    }
    if (c >= 0x03B1 && c <= 0x03CB) return c == 0x03C2 ? 0x03A3 : char16_t(c - 0x20);
    if (c >= 0x0430 && c <= 0x044F) return char16_t(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) return char16_t(c - 0x50);
    return c;
}

} // namespace

void NtlmV2::upperCaseUtf16(u8* text, size_t size)
{
    for (size_t i = 0; i + 1 < size; i += 2)
        writeLe16(text + i, upperCaseUnit(char16_t(readLe16(text + i))));
}

void NtlmV2::responseKeyNT(const u8* password, size_t passwordSize, const u8* user, size_t userSize,
                           const u8* domain, size_t domainSize, u8 out[KEY_SIZE])
{
    u8 ntHash[Md4::DIGEST_SIZE];
    Md4::digest(password, passwordSize, ntHash);
    std::vector<u8> upperUser(user, user + userSize);
    if (userSize) upperCaseUtf16(upperUser.data(), userSize);
    hmacOfTwo(ntHash, upperUser.data(), userSize, domain, domainSize, out);
    secureWipe(ntHash, sizeof ntHash);
}

bool NtlmV2::clientBlob(u64 time, const u8 clientChallenge[8], const DataBuffer& targetInfo,
                        DataBuffer& out)
{
    u8 header[BLOB_HEADER_SIZE] = {1, 1};
    writeLe32(header + 8, u32(time));
    writeLe32(header + 12, u32(time >> 32));
    std::memcpy(header + 16, clientChallenge, 8);
    const u8 trailer[4] = {};
    out.clear();
    return out.append(header, sizeof header) && out.appendBuffer(targetInfo) &&
           out.append(trailer, sizeof trailer);
}

bool NtlmV2::ntResponse(const u8 key[KEY_SIZE], const u8 serverChallenge[8], const DataBuffer& blob,
                        DataBuffer& ntResponse, u8 sessionBaseKey[KEY_SIZE])
{
    u8 proof[KEY_SIZE];
    hmacOfTwo(key, serverChallenge, 8, blob.getData2(), blob.getSize(), proof);
    HmacMD5::computeHmac(proof, KEY_SIZE, key, KEY_SIZE, sessionBaseKey);
    ntResponse.clear();
    return ntResponse.append(proof, KEY_SIZE) && ntResponse.appendBuffer(blob);
}

void NtlmV2::lmResponse(const u8 key[KEY_SIZE], const u8 serverChallenge[8],
                        const u8 clientChallenge[8], u8 out[24])
{
    hmacOfTwo(key, serverChallenge, 8, clientChallenge, 8, out);
    std::memcpy(out + KEY_SIZE, clientChallenge, 8);
}

void NtlmV2::mic(const u8 exportedSessionKey[KEY_SIZE], const DataBuffer& negotiate,
                 const DataBuffer& challenge, const DataBuffer& authenticate, u8 out[KEY_SIZE])
{
    std::vector<u8> all;
    all.reserve(size_t(negotiate.getSize()) + challenge.getSize() + authenticate.getSize());
    for (const DataBuffer* part : {&negotiate, &challenge, &authenticate})
        if (part->getSize())
            all.insert(all.end(), part->getData2(), part->getData2() + part->getSize());
    HmacMD5::computeHmac(all.data(), u32(all.size()), exportedSessionKey, KEY_SIZE, out);
}

} // namespace varnock
