#pragma once
// OpenSSL as the independent peer of the cipher tests, and the byte-order bridge between this
// system's Blowfish (little-endian halves) and the published one (big-endian halves).

#include <string>

namespace varnock_test {

// The encipherment of data by the named OpenSSL cipher ("AES-128-CBC", "BF-ECB", ...) under key
// (its length sets the key length) and iv (empty: none, or zero for a CBC cipher), with PKCS#7
// padding when pad is set. Empty when OpenSSL refuses.
std::string openSslEncrypt(const char* cipherName, const std::string& key, const std::string& iv,
                           const std::string& data, bool pad);

// The bytes of every 4-byte group reversed.
std::string reverseHalves(std::string bytes);

} // namespace varnock_test
