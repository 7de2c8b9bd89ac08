// The Crypt object's decoding members from arbitrary text: the first byte picks the encoding mode
// (base64, qp, hex, url, html) and the cipher, the second the padding scheme and the cipher mode;
// the rest is the encoded text given to every member that decodes, decrypts or inflates it, and
// as raw bytes to the decrypting and inflating members.

#include <varnock/crypto/ClsCrypt.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace varnock;

namespace {

const char* const kModes[] = {"base64", "qp", "hex", "url", "html"};
const char* const kCiphers[] = {"rijndael", "blowfish", "twofish", "none"};

XString xs(const char* utf8)
{
    XString x;
    x.setFromUtf8(utf8);
    return x;
}

std::string s_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/cryptdecode_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    s_dir = dir;
    std::atexit([] { std::filesystem::remove_all(s_dir); });
    for (const char* v : {"XDG_DATA_HOME", "VARNOCK_MACHINE_KEYS_DIR", "VARNOCK_MACHINE_STORES_DIR",
                          "VARNOCK_REGISTRY_DIR"})
        setenv(v, (std::string(dir) + "/" + v).c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    ClsCrypt crypt;
    XString mode = xs(kModes[data[0] % 5]), cipher = xs(kCiphers[(data[0] / 5) % 4]);
    if (!crypt.put_EncodingModeX(mode) || !crypt.put_CryptAlgorithmX(cipher)) abort();
    crypt.put_PaddingScheme(data[1] % 4);
    if (data[1] & 0x10) crypt.SetModeECB();
    XString password = xs("fuzz");
    crypt.SetSecretKeyViaPassPhraseX(password);

    const std::string textBytes(reinterpret_cast<const char*>(data + 2), size - 2);
    XString text = xs(textBytes.c_str());
    DataBuffer raw;
    raw.append(data + 2, u32(size - 2));

    DataBuffer bytes;
    XString out;
    if (crypt.DecryptBytesENCX(text, bytes) && data[0] % 5 == 4) abort();
    crypt.DecryptStringENCX(text, out);
    if (crypt.InflateBytesENCX(text, bytes) && data[0] % 5 == 4) abort();
    crypt.InflateStringENCX(text, out);
    DataBuffer signed_;
    signed_.append("x", 1);
    if (crypt.VerifyBytesENCX(signed_, text)) abort();
    crypt.DecodeBase64X(text, bytes);
    crypt.DecodeQuotedPrintableX(text, bytes);
    ClsCrypt::DecodeHexX(text, bytes);
    crypt.DecryptBytes(raw, bytes);
    crypt.DecryptStringX(raw, out);
    crypt.InflateBytes(raw, bytes);
    crypt.InflateStringX(raw, out);
    return 0;
}
