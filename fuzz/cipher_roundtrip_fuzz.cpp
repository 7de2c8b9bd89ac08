// The three ciphers under fuzzer-chosen keys, key lengths, modes, padding schemes and chunk
// sizes: a stream enciphered in chunks gives the bytes of one buffer call, deciphering gives the
// data back, and both AES implementations give the same bytes.

#include <varnock/crypto/AesEngine.h>
#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>
#include <varnock/foundation/DataBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace varnock;

namespace {

std::unique_ptr<SymmetricAlgorithm2> make(const uint8_t* p)
{
    std::unique_ptr<SymmetricAlgorithm2> c;
    switch (p[0] % 3) {
    case 0: {
        auto aes = std::make_unique<Rijndael2>();
        // Schemes 0 and 1 can be removed again; 3 adds nothing.
        aes->setPaddingScheme(p[1] % 3 == 2 ? 3 : p[1] % 3);
        c = std::move(aes);
        break;
    }
    case 1:
        c = std::make_unique<TwoFish>();
        break;
    default:
        c = std::make_unique<BlowFish>();
        break;
    }
    if (p[2] & 1) c->setModeEcb();
    c->setKeyLength(int(p[3]) * 2);
    return c;
}

std::string bytesOf(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    const size_t keyLength = data[4] % 70 < size - 6 ? data[4] % 70 : size - 6;
    const size_t chunk = 16 * (1 + data[5] % 8);
    DataBuffer key;
    key.append(data + 6, u32(keyLength));
    const std::string plain(reinterpret_cast<const char*>(data + 6 + keyLength),
                            size - 6 - keyLength);

    auto whole = make(data);
    whole->setKey(key);
    DataBuffer in;
    in.append(plain.data(), u32(plain.size()));
    const std::string expected = bytesOf(*whole->encryptBuffer(in));
    if (bytesOf(in) != plain) std::abort();

    auto chunked = make(data);
    chunked->setKey(key);
    std::string viaChunks;
    DataBuffer chain;
    for (size_t pos = 0; pos < plain.size() || pos == 0; pos += chunk) {
        DataBuffer piece;
        piece.append(plain.data() + pos, u32(std::min(chunk, plain.size() - pos)));
        const bool last = pos + chunk >= plain.size();
        std::unique_ptr<DataBuffer> out;
        if (plain.size() <= chunk)
            out = chunked->encryptBuffer(piece);
        else if (pos == 0)
            out = chunked->encryptFirstChunk(piece);
        else
            out = last ? chunked->encryptLastChunk(piece, chain)
                       : chunked->encryptNextChunk(piece, chain);
        viaChunks += bytesOf(*out);
        if (viaChunks.size() >= 16) {
            chain.clear();
            chain.append(viaChunks.data() + viaChunks.size() - 16, 16);
        }
        if (plain.size() <= chunk) break;
    }
    // Scheme 1 pads with random bytes, so only its deciphered form can be compared.
    const bool randomPadding = data[0] % 3 == 0 && data[1] % 3 == 1;
    if (randomPadding) {
        DataBuffer chunkedCipherText;
        chunkedCipherText.append(viaChunks.data(), u32(viaChunks.size()));
        if (bytesOf(*whole->decryptBuffer(chunkedCipherText)) != plain) std::abort();
    } else if (viaChunks != expected) {
        std::abort();
    }

    // Scheme 3 leaves zeros after a partial last block; the others give the data back exactly.
    const std::string back = bytesOf(*whole->decryptBuffer(*whole->encryptBuffer(in)));
    const bool zeroFilled = data[0] % 3 == 0 && data[1] % 3 == 2;
    if (zeroFilled ? back.compare(0, plain.size(), plain) != 0 : back != plain) std::abort();

    // The AES implementations agree block for block.
    if (AesEngine::hardware() && plain.size() >= 16) {
        u8 k[32] = {};
        if (keyLength) std::memcpy(k, key.getData2(), std::min<size_t>(keyLength, 32));
        AesSchedule ks;
        AesEngine::expandEncryptKey(k, 16 + 8 * (data[3] % 3), ks);
        const size_t blocks = plain.size() / 16;
        std::string a(16 * blocks, '\0'), b(16 * blocks, '\0');
        u8 chainA[16] = {}, chainB[16] = {};
        AesEngine::portable().encryptCbc(ks, chainA, reinterpret_cast<const u8*>(plain.data()),
                                         reinterpret_cast<u8*>(&a[0]), blocks);
        AesEngine::hardware()->encryptCbc(ks, chainB, reinterpret_cast<const u8*>(plain.data()),
                                          reinterpret_cast<u8*>(&b[0]), blocks);
        if (a != b) std::abort();
    }
    return 0;
}
