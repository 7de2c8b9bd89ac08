// Password-encrypted buffers and Base64 strings from outside: any algorithm code, key length and
// ciphertext (bad padding, partial blocks) must give a result or a refusal, never a fault; and
// what is enciphered must decipher to the same bytes.

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int algorithm = int(int8_t(data[0])) % 6; // -5 to 5
    const int keyBits = int(data[1]) * 2;
    const u8* body = data + 2;
    const u32 n = u32(size - 2);
    const char* password = "fuzz password";

    DataBuffer plain;
    EasyCrypt::decryptBytes(algorithm, keyBits, password, body, n, plain);

    DataBuffer enc, back;
    // Empty data is an empty result whatever the algorithm; other data needs a cipher, which
    // every code but 0 names (1 AES, 2 Twofish, the others Blowfish).
    const bool known = algorithm != 0;
    const bool encrypted = EasyCrypt::encryptBytes(algorithm, keyBits, password, body, n, enc);
    if (encrypted != (known || n == 0)) std::abort();
    if (known) {
        if (enc.getSize() != (n ? 16 * (n / 16 + 2) : 0)) std::abort();
        if (!EasyCrypt::decryptBytes(algorithm, keyBits, password, enc.getData2(), enc.getSize(),
                                     back))
            std::abort();
        if (back.getSize() != n || (n && std::memcmp(back.getData2(), body, n) != 0)) std::abort();
    }

    StringBuffer text;
    text.appendN(body, int(n));
    EasyCrypt::decryptBase64String(password, text);
    return 0;
}
