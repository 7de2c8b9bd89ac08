// Header-tagged and plain AES data from outside through the AES interop object: any record
// (unknown algorithms, key lengths of any value, plaintext lengths beyond the data) and any
// ciphertext length must give a result or a refusal, never a fault. The first byte chooses the
// password (none, empty, or the next bytes up to a zero).

#include <varnock/crypto/ClsAesInterop.h>
#include <varnock/foundation/DataBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    ClsAesInterop interop;
    size_t pos = 1;
    if (data[0] % 3 == 1) {
        interop.setPassword("");
    } else if (data[0] % 3 == 2) {
        std::string password;
        while (pos < size && data[pos] != 0 && password.size() < 64)
            password += char(data[pos++]);
        interop.setPassword(password.c_str());
    }
    DataBuffer in;
    in.append(data + pos, u32(size - pos));
    DataBuffer out;
    const bool ok = interop.decrypt(in, out);
    // Whatever comes out of tagged data is cut to at most the ciphertext after the record.
    if (ok && out.getSize() > in.getSize()) std::abort();
    // The verified decryption accepts a subset of what decrypt accepts, with the same result.
    DataBuffer verified;
    if (interop.decryptVerified(in, verified) &&
        (!ok || verified.getSize() != out.getSize() ||
         (out.getSize() && std::memcmp(verified.getData2(), out.getData2(), out.getSize()) != 0)))
        std::abort();
    DataBuffer tagged;
    interop.decodeTagged(in, tagged);
    // Plain data deciphers to at most its own length and enciphers back to whole blocks.
    DataBuffer enc;
    if (interop.encrypt(in, enc) && in.getSize() && enc.getSize() % 16) std::abort();
    return 0;
}
