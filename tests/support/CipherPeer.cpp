/*
 * Encrypts through OpenSSL's EVP interface to give cipher tests a reference result, and reorders
 * bytes within 4-byte groups so that data of differing byte order can be compared.
 */
#include "support/CipherPeer.h"

#include <openssl/evp.h>

#include <utility>

namespace varnock_test {

std::string openSslEncrypt(const char* cipherName, const std::string& key, const std::string& iv,
                           const std::string& data, bool pad)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char zeroIv[16] = {};
    const unsigned char* ivBytes =
        iv.empty() ? zeroIv : reinterpret_cast<const unsigned char*>(iv.data());
    // Spare room for the padding, which adds at most one block.
    std::string out(data.size() + 32, '\0');
    int n = 0, tail = 0;
    // The cipher is set without a key first, because a variable key length must be fixed before
    // the key is read. The chain stops at the first refusal.
    const bool ok =
        cipher && ctx && EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1 &&
        EVP_EncryptInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                            ivBytes, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0) == 1 &&
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          int(data.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[size_t(n)]), &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    // With padding, 16 bytes under AES-128-CBC give n = 16 and tail = 16, so 32 are returned.
    return ok ? out.substr(0, size_t(n + tail)) : std::string();
}

std::string reverseHalves(std::string bytes)
{
    // "ABCDEFGH" becomes "DCBAHGFE"; one to three leftover bytes at the end stay as they are.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

} // namespace varnock_test
