// An outside program as a user writes it: public headers in their installed form, one piece of
// each dependency the library brings (bzip2 under the charset tables, OpenSSL), and an exit status
// that says whether each call gave the known answer.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/ZipCRC.h>
#include <varnock/platform/OpenSslLibrary.h>
#include <varnock/text/EncodingConvert.h>
#include <varnock/zip/ClsZ.h>

#include <cstdio>
#include <cstring>

int main()
{
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const auto* bytes = reinterpret_cast<const varnock::u8*>(text);
    const varnock::u32 n = sizeof text - 1;

    const varnock::u32 crc = varnock::ZipCRC::getCRC(bytes, n, nullptr);

    varnock::DataBuffer in, packed, unpacked;
    in.append(text, n);
    varnock::ClsZ z;
    const bool lzw = z.CompressMemory(in, packed) && z.UncompressMemory(packed, unpacked) &&
                     unpacked.getSize() == n && std::memcmp(unpacked.getData2(), text, n) == 0;

    // "Привет" in KOI8-R, a page read from the library's packed tables.
    const char russian[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    varnock::EncodingConvert conv;
    varnock::DataBuffer koi8;
    const bool converted =
        conv.convertCharsets("utf-8", "koi8-r", reinterpret_cast<const varnock::u8*>(russian),
                             sizeof russian - 1, koi8) &&
        koi8.getSize() == 6 && std::memcmp(koi8.getData2(), "\xF0\xD2\xC9\xD7\xC5\xD4", 6) == 0;

    const bool openssl = varnock::ensureOpenSsl();

    std::printf("crc32 %08x, compress round trip %s, koi8-r %s, openssl %s\n", crc,
                lzw ? "ok" : "FAILED", converted ? "ok" : "FAILED", openssl ? "ok" : "FAILED");
    return crc == 0x414FA339u && lzw && converted && openssl ? 0 : 1;
}
