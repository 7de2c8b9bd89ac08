// Encrypts a file with the Crypt object exactly as `openssl enc -aes-256-cbc -K KEY -iv IV` does
// (AES-256 in CBC mode, PKCS#7 padding, no header and no salt), keeps the IV beside the data,
// decrypts it again, and prints the SHA-256 digest of the file. examples/checks/crypt.sh has
// openssl decrypt the output and sha256sum check the digest.
//
//   example_crypt FILE [OUTDIR]    (OUTDIR: where FILE.enc and FILE.iv are left)
//
// KeyLength must match the key: a 32-byte key under the default KeyLength of 128 would be used
// as AES-128 with its first 16 bytes.

#include "WorkDir.h"
#include <varnock/crypto/ClsCrypt.h>

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

std::string hex(const DataBuffer& bytes)
{
    StringBuffer out;
    bytes.toHexString(out);
    std::string s = out.getString();
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [OUTDIR]\n", argv[0]);
        return 2;
    }
    const WorkDir workDir(argc, argv, 2, "example_crypt");
    const std::string& work = workDir.path();
    if (work.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const std::string base = work + "/" + std::filesystem::path(argv[1]).filename().string();

    ClsCrypt crypt;
    XString aes = XString::fromUtf8("aes"), cbc = XString::fromUtf8("cbc"),
            sha256 = XString::fromUtf8("sha256");
    crypt.put_CryptAlgorithmX(aes);
    crypt.put_CipherModeX(cbc);
    crypt.put_KeyLength(256);   // the key below has 32 bytes
    crypt.put_PaddingScheme(0); // PKCS#7, as openssl enc writes it

    // A fresh random key and IV. A real program keeps the key secret and apart from the data;
    // the IV is not secret and travels beside the ciphertext.
    crypt.GenerateRandomIV();
    DataBuffer key, iv;
    crypt.get_IV(key); // 16 random bytes ...
    crypt.GenerateRandomIV();
    DataBuffer more;
    crypt.get_IV(more); // ... and 16 more make the 32-byte key
    key.appendBuffer(more);
    crypt.put_SecretKey(key);
    crypt.GenerateRandomIV();
    crypt.get_IV(iv);

    XString in = XString::fromUtf8(argv[1]), encrypted = XString::fromUtf8((base + ".enc").c_str()),
            decrypted = XString::fromUtf8((base + ".dec").c_str());
    bool ok = crypt.VnEncryptFileX(in, encrypted);
    XString ivPath = XString::fromUtf8((base + ".iv").c_str());
    ok = ok && crypt.WriteFileX(ivPath, iv);
    ok = ok && crypt.VnDecryptFileX(encrypted, decrypted);
    DataBuffer original, roundTrip;
    ok = ok && crypt.ReadFileX(in, original) && crypt.ReadFileX(decrypted, roundTrip) &&
         original.getSize() == roundTrip.getSize() &&
         std::memcmp(original.getData2(), roundTrip.getData2(), original.getSize()) == 0;
    std::printf("key %s\niv %s\nencrypted %s -> %s.enc (IV in %s.iv), decrypted again: %s\n",
                hex(key).c_str(), hex(iv).c_str(), argv[1], base.c_str(), base.c_str(),
                ok ? "ok" : "FAILED");

    crypt.put_HashAlgorithmX(sha256);
    DataBuffer digest;
    const bool hashed = crypt.HashBytes(original, digest);
    std::printf("sha256 %s\n", hashed ? hex(digest).c_str() : "FAILED");
    ok = ok && hashed;

    // Decrypting under the wrong key: the padding does not check out, so the call fails and
    // the log says so. (Without padding a wrong key cannot be detected at all.)
    DataBuffer wrongKey(key), cipherText, plain;
    wrongKey.getData2()[0] ^= 0x80;
    crypt.put_SecretKey(wrongKey);
    crypt.ReadFileX(encrypted, cipherText);
    const bool refused = !crypt.Decrypt(cipherText, plain);
    XString log;
    crypt.get_LastErrorText(log);
    std::printf("wrong key refused: %s; the log says:\n%s",
                refused ? "yes" : "no (the padding happened to check out)", log.getUtf8());

    return ok ? 0 : 1;
}
