// Traditional Zip decryption of arbitrary data: the first byte gives the password's length, then
// the password, the 12-byte header and the data. The header check and the decryption run on any
// bytes, and encrypting the decrypted data again under fresh keys gives the input back.

#include <varnock/zip/PwdProtect.h>

#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t passwordLength = data[0] % 32;
    if (size < 1 + passwordLength + PwdProtect::kHeaderSize) return 0;
    const std::string password(reinterpret_cast<const char*>(data + 1), passwordLength);
    const u8* header = data + 1 + passwordLength;
    const u8* body = header + PwdProtect::kHeaderSize;
    const u32 n = u32(size - 1 - passwordLength - PwdProtect::kHeaderSize);

    PwdProtect reader;
    reader.setPassword(password.c_str());
    reader.initKeys();
    reader.checkHeader(header, header[0] | header[1] << 8, header[2] << 24, (header[3] & 1) != 0);
    std::vector<u8> plain(body, body + n);
    reader.decryptBuffer(plain.data(), n);

    PwdProtect writer;
    writer.setPassword(password.c_str());
    writer.initKeys();
    std::vector<u8> header12(header, header + PwdProtect::kHeaderSize);
    writer.decryptBuffer(header12.data(), PwdProtect::kHeaderSize);
    writer.encryptBuffer(plain.data(), n);
    if (n > 0 && std::memcmp(plain.data(), body, n) != 0) __builtin_trap();
    return 0;
}
