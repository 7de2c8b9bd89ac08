// The modes of use that SymmetricAlgorithm2 runs for every cipher: padded buffers, stream chunks,
// block buffers and the key material, checked on AES, Twofish and Blowfish alike.

#include <varnock/crypto/BlowFish.h>
#include <varnock/crypto/CipherBlockBuffer.h>
#include <varnock/crypto/CipherDefaults.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/crypto/TwoFish.h>

#include "support/BufferText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// One row of the table the tests loop over. The name goes into the failure trace, and one test
// also searches it for "cbc" to decide whether a check applies, so renaming a row can switch that
// check off.
struct CipherCase {
    const char* name;
    std::unique_ptr<SymmetricAlgorithm2> (*make)();
};

// Each call builds a fresh object under the same password, so two objects made from one row hold
// the same key and one can decipher what the other enciphered, with no chunk state shared between
// them.
template <class C> std::unique_ptr<SymmetricAlgorithm2> makeCipher()
{
    auto c = std::make_unique<C>();
    c->setPassword("chunk test");
    return c;
}

std::unique_ptr<SymmetricAlgorithm2> makeAesEcb()
{
    auto c = makeCipher<Rijndael2>();
    c->setModeEcb();
    return c;
}

std::unique_ptr<SymmetricAlgorithm2> makeTwofishEcb()
{
    auto c = makeCipher<TwoFish>();
    c->setModeEcb();
    return c;
}

// The order matters: the 800000-byte test picks rows 0, 2 and 4 by index and expects one row of
// each cipher there.
const CipherCase kCiphers[] = {
    {"aes-cbc", makeCipher<Rijndael2>},   {"aes-ecb", makeAesEcb},
    {"twofish-cbc", makeCipher<TwoFish>}, {"twofish-ecb", makeTwofishEcb},
    {"blowfish", makeCipher<BlowFish>},
};

// Enciphers data as the file operations do: a first chunk, middle chunks and a padded last one.
std::string encryptInChunks(SymmetricAlgorithm2& c, const std::string& data, size_t chunk)
{
    // Data that fits one chunk has no last chunk to carry the padding, so it goes through the
    // one-buffer call, which pads by itself.
    if (data.size() <= chunk) {
        DataBuffer in = bufferOf(data);
        return bytesOf(*c.encryptBuffer(in));
    }
    std::string out;
    DataBuffer chain;
    // With 97 bytes and chunks of 48 the positions are 0, 48 and 96: first, next, and last with
    // one byte. With 96 bytes position 48 is already the last, since 48 + 48 >= 96, so a full
    // chunk gets the padding and grows to 64 bytes.
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        DataBuffer in = bufferOf(data.substr(pos, chunk));
        std::unique_ptr<DataBuffer> piece = pos == 0 ? c.encryptFirstChunk(in)
                                            : pos + chunk >= data.size()
                                                ? c.encryptLastChunk(in, chain)
                                                : c.encryptNextChunk(in, chain);
        out += bytesOf(*piece);
        // The next call chains from the last 16 bytes of ciphertext so far. The substr needs at
        // least that much output by now, which holds while chunk is a nonzero multiple of 16.
        chain = bufferOf(out.substr(out.size() - 16));
    }
    return out;
}

std::string decryptInChunks(SymmetricAlgorithm2& c, const std::string& data, size_t chunk)
{
    if (data.size() <= chunk) return bytesOf(*c.decryptBuffer(bufferOf(data)));
    std::string out;
    // One array serves all calls. Unlike the enciphering loop, this one never refills it, so
    // whatever links one chunk to the next is up to the decipher calls.
    u8 chain[16] = {};
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        const DataBuffer in = bufferOf(data.substr(pos, chunk));
        std::unique_ptr<DataBuffer> piece = pos == 0 ? c.decryptFirstChunk(in, chain)
                                            : pos + chunk >= data.size()
                                                ? c.decryptLastChunk(in, chain)
                                                : c.decryptNextChunk(in, chain);
        out += bytesOf(*piece);
    }
    return out;
}

} // namespace

TEST(SymmetricAlgorithm2, TheBaseClassImplementsNoCipher)
{
    SymmetricAlgorithm2 base;
    DataBuffer in = bufferOf("data");
    EXPECT_EQ(base.encryptBuffer(in), nullptr);
    EXPECT_EQ(base.decryptBuffer(in), nullptr);
    EXPECT_EQ(base.encryptFirstChunk(in), nullptr);
    CipherBlockBuffer a, b;
    a.allocate(16);
    a.setLength(16);
    EXPECT_FALSE(base.encryptBlock(a, b));
    EXPECT_FALSE(base.setModeCbc());
    EXPECT_FALSE(base.setModeEcb());
    // As a password-to-key converter it works: MD5 of the password, then MD5 of its Base64.
    base.setPassword("abc");
    DataBuffer key;
    base.getKey(key);
    EXPECT_EQ(key.getSize(), 32u);
}

TEST(SymmetricAlgorithm2, PaddedBuffersRoundTripAtEverySizeAroundABlock)
{
    for (const CipherCase& cc : kCiphers)
        for (size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100}) {
            SCOPED_TRACE(std::string(cc.name) + " " + std::to_string(n));
            const std::string data = randomText(n, u32(n));
            auto c = cc.make();
            DataBuffer in = bufferOf(data);
            // Size 15 gets one pad byte and gives 16, size 16 gets a whole extra block and gives
            // 32, and size 100 gets twelve bytes and gives 112.
            std::unique_ptr<DataBuffer> enc = c->encryptBuffer(in);
            // 1 to 16 bytes of padding to a multiple of 16, for the 8-byte Blowfish blocks too.
            EXPECT_EQ(enc->getSize(), (n / 16 + 1) * 16);
            EXPECT_GE(enc->getCapacity(), enc->getSize() + 32);
            EXPECT_EQ(bytesOf(in), data);
            EXPECT_EQ(bytesOf(*c->decryptBuffer(*enc)), data);
        }
}

TEST(SymmetricAlgorithm2, EmptyInputIsOneBlockOfPaddingAndDecryptsToNothing)
{
    // PKCS#7 pads nothing to a whole block; other CBC implementations cannot read zero bytes.
    for (const CipherCase& cc : kCiphers) {
        SCOPED_TRACE(cc.name);
        auto c = cc.make();
        DataBuffer empty;
        std::unique_ptr<DataBuffer> enc = c->encryptBuffer(empty);
        ASSERT_EQ(enc->getSize(), 16u);
        EXPECT_EQ(empty.getSize(), 0u);
        std::unique_ptr<DataBuffer> back = c->decryptBuffer(*enc);
        EXPECT_EQ(back->getSize(), 0u);
        // An empty result alone would look the same as a refused one, so the flag is what tells
        // sixteen bytes of valid padding from an error.
        EXPECT_FALSE(c->paddingRefused());
        EXPECT_EQ(c->decryptBuffer(empty)->getSize(), 0u);
        EXPECT_EQ(c->encryptFirstChunk(empty)->getSize(), 0u);
        DataBuffer untouched = bufferOf("keep");
        // Empty input counts as success and leaves the output buffer as it was, while refused
        // ciphertext empties it, as the next test shows with its "stale" buffer.
        EXPECT_TRUE(c->decryptAll(empty, untouched));
        EXPECT_EQ(bytesOf(untouched), "keep");
    }
    // A scheme that adds nothing still leaves nothing.
    Rijndael2 none;
    none.setPaddingScheme(3);
    DataBuffer empty;
    EXPECT_EQ(none.encryptBuffer(empty)->getSize(), 0u);
}

TEST(SymmetricAlgorithm2, OnlyWholeValidPaddingIsRemoved)
{
    // The last 16 of 32 deciphered bytes, and whether they end in valid scheme-0 padding.
    struct Case {
        const char* what;
        std::string tail;
        bool valid;
    };
    std::vector<Case> cases;
    // Each tail is 16 bytes long: n = 4 gives twelve letters and four bytes of value 4, n = 16 a
    // block of nothing but padding.
    for (int n = 1; n <= 16; ++n)
        cases.push_back(
            {"good", std::string(size_t(16 - n), 'd') + std::string(size_t(n), char(n)), true});
    cases.push_back({"count 0", std::string(15, 'd') + '\0', false});
    cases.push_back({"count 17", std::string(15, '\x11') + '\x11', false});
    cases.push_back({"count 255", std::string(16, '\xFF'), false});
    cases.push_back({"one pad byte off", "dddddddddddd\x04\x04\x03\x04", false});
    // Ten letters, 05 and five 06: the count is 6, and the sixth byte from the end does not match.
    // A comparison that stopped one byte early would accept it.
    cases.push_back({"first pad byte off", "dddddddddd\x05\x06\x06\x06\x06\x06", false});
    cases.push_back({"sixteen, first off", "\x0F" + std::string(15, '\x10'), false});
    for (const CipherCase& cc : kCiphers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cc.name) + " " + c.what + " " +
                         std::to_string(u8(c.tail.back())));
            const std::string plain = randomText(16, 5) + c.tail;
            CipherBlockBuffer in, out;
            in.allocate(32);
            std::memcpy(in.getData(), plain.data(), 32);
            in.setLength(32);
            // encryptBlock enciphers the 32 bytes as they are and adds no padding, which is how a
            // broken tail gets into otherwise proper ciphertext.
            ASSERT_TRUE(cc.make()->encryptBlock(in, out));
            const std::string cipherText(reinterpret_cast<const char*>(out.getData()), 32);
            auto d = cc.make();
            DataBuffer result = bufferOf("stale");
            EXPECT_EQ(d->decryptAll(bufferOf(cipherText), result), c.valid);
            EXPECT_EQ(d->paddingRefused(), !c.valid);
            const size_t keep = c.valid ? 32 - size_t(u8(c.tail.back())) : 0;
            EXPECT_EQ(bytesOf(result), plain.substr(0, keep));
            // The one-buffer and the last-chunk forms refuse it alike.
            EXPECT_EQ(d->decryptBuffer(bufferOf(cipherText))->getSize(), keep);
            EXPECT_EQ(d->paddingRefused(), !c.valid);
            u8 chain[16] = {};
            // The result is dropped, but the call is needed: a last chunk without a first one of
            // the same direction gives an empty buffer, and the size check would then fail for
            // valid counts below 16.
            d->decryptFirstChunk(bufferOf(cipherText.substr(0, 16)), chain);
            EXPECT_EQ(d->decryptLastChunk(bufferOf(cipherText.substr(16)), chain)->getSize(),
                      c.valid ? 16 - size_t(u8(c.tail.back())) : 0);
            // For a valid count of 16 the last chunk gives 0 bytes just as a refusal does, so the
            // size alone does not settle it.
            EXPECT_EQ(d->paddingRefused(), !c.valid);
        }
}

TEST(SymmetricAlgorithm2, WrongKeyAndCutOrTamperedCiphertextFail)
{
    for (const CipherCase& cc : kCiphers) {
        SCOPED_TRACE(cc.name);
        const std::string data = randomText(40, 9);
        DataBuffer in = bufferOf(data);
        const std::string sealed = bytesOf(*cc.make()->encryptBuffer(in));
        std::string tamperedLast = sealed;
        tamperedLast[sealed.size() - 1] ^= 0x01;
        // In CBC a change to the block before the last flips the same bit of the padding.
        std::string tamperedChain = sealed;
        // The 40 bytes seal to 48, so this is index 31, the end of the middle 16-byte block. In
        // CBC the final 08 of the padding becomes 09, and nine bytes of 09 are not there.
        tamperedChain[sealed.size() - 17] ^= 0x01;
        const std::vector<std::string> bad = {sealed.substr(0, sealed.size() - 1),
                                              sealed.substr(0, sealed.size() - 16), tamperedLast};
        for (const std::string& input : bad) {
            auto d = cc.make();
            DataBuffer out;
            EXPECT_FALSE(d->decryptAll(bufferOf(input), out)) << input.size();
            EXPECT_TRUE(d->paddingRefused());
        }
        // ECB blocks do not depend on each other, so there the change would leave the padding
        // intact. Blowfish is skipped as well: with 8-byte blocks the changed byte does not lie in
        // the block before the last.
        if (std::string(cc.name).find("cbc") != std::string::npos) {
            auto d = cc.make();
            DataBuffer out;
            EXPECT_FALSE(d->decryptAll(bufferOf(tamperedChain), out));
        }
        // A wrong key turns the last block into noise, which still ends in valid padding about
        // once in 256 tries. The outcome therefore hangs on this text and these passwords, and
        // changing either may call for another choice.
        for (const char* password : {"another", "chunk tesT", ""}) {
            auto d = cc.make();
            d->setPassword(password);
            DataBuffer out;
            EXPECT_FALSE(d->decryptAll(bufferOf(sealed), out)) << password;
            EXPECT_TRUE(d->paddingRefused());
            EXPECT_EQ(out.getSize(), 0u);
        }
    }
}

TEST(SymmetricAlgorithm2, ChunksGiveTheBytesOfOneBufferAtEveryChunkBoundary)
{
    // Three blocks of 16. For k = 1 the sizes are 47, 48, 49 and 64: the first two take the
    // one-buffer path, 49 leaves one byte for the last chunk, and 64 leaves a full block.
    const size_t chunk = 48;
    for (const CipherCase& cc : kCiphers)
        for (size_t k = 1; k <= 3; ++k)
            for (size_t n : {k * chunk - 1, k * chunk, k * chunk + 1, k * chunk + 16}) {
                SCOPED_TRACE(std::string(cc.name) + " " + std::to_string(n));
                const std::string data = randomText(n, u32(n + k));
                auto whole = cc.make();
                DataBuffer in = bufferOf(data);
                const std::string expected = bytesOf(*whole->encryptBuffer(in));
                auto chunked = cc.make();
                EXPECT_EQ(encryptInChunks(*chunked, data, chunk), expected);
                // Deciphering in chunks (of another size) undoes either form.
                auto back = cc.make();
                EXPECT_EQ(decryptInChunks(*back, expected, 32), data);
            }
}

TEST(SymmetricAlgorithm2, StreamChunksOf800000BytesMatchOneBufferCall)
{
    // The chunk size of the file operations, around one and two chunks.
    for (const CipherCase& cc : {kCiphers[0], kCiphers[2], kCiphers[4]})
        for (size_t n : {800000, 800001, 800016, 1600000}) {
            SCOPED_TRACE(std::string(cc.name) + " " + std::to_string(n));
            const std::string data = randomText(n, u32(n));
            auto whole = cc.make();
            DataBuffer in = bufferOf(data);
            const std::string expected = bytesOf(*whole->encryptBuffer(in));
            auto chunked = cc.make();
            const std::string viaChunks = encryptInChunks(*chunked, data, 800000);
            // Comparing inside EXPECT_TRUE keeps the long binary strings out of the failure
            // message, where EXPECT_EQ would print them.
            EXPECT_TRUE(viaChunks == expected);
            auto back = cc.make();
            EXPECT_TRUE(bytesOf(*back->decryptBuffer(bufferOf(viaChunks))) == data);
            auto backInChunks = cc.make();
            EXPECT_TRUE(decryptInChunks(*backInChunks, expected, 800000) == data);
        }
}

TEST(SymmetricAlgorithm2, FollowingChunksNeedTheSetUpOfAFirstChunkOfTheirDirection)
{
    for (const CipherCase& cc : kCiphers) {
        auto c = cc.make();
        DataBuffer in = bufferOf(randomText(32, 1));
        DataBuffer chain;
        u8 chain16[16] = {};
        // Without a first chunk the result is an empty buffer and not null, so a caller has to
        // look at the size.
        EXPECT_EQ(c->encryptNextChunk(in, chain)->getSize(), 0u) << cc.name;
        EXPECT_EQ(c->decryptNextChunk(in, chain16)->getSize(), 0u) << cc.name;
        c->encryptFirstChunk(in);
        EXPECT_EQ(c->decryptLastChunk(in, chain16)->getSize(), 0u) << cc.name;
        // 32 bytes and a whole block of padding make 48. The decipher call in between has not
        // undone the set-up for enciphering.
        EXPECT_EQ(c->encryptLastChunk(in, chain)->getSize(), 48u) << cc.name;
    }
}

TEST(SymmetricAlgorithm2, WithoutPaddingAPartialLastBlockIsEncipheredAsZeroExtended)
{
    // Scheme 3 adds nothing; the 20 bytes come out as two whole blocks, the same ones that the
    // data with twelve zero bytes after it gives, so no byte of the output is left unwritten.
    const std::string data = randomText(20, 8);
    for (bool ecb : {false, true}) {
        Rijndael2 a, b;
        a.setPaddingScheme(3);
        b.setPaddingScheme(3);
        if (ecb) {
            a.setModeEcb();
            b.setModeEcb();
        }
        DataBuffer in = bufferOf(data);
        std::unique_ptr<DataBuffer> partial = a.encryptBuffer(in);
        DataBuffer padded = bufferOf(data + std::string(12, '\0'));
        EXPECT_EQ(partial->getSize(), 32u);
        EXPECT_EQ(bytesOf(*partial), bytesOf(*b.encryptBuffer(padded)));
        EXPECT_EQ(bytesOf(in), data);
        // Deciphering gives the data and the zeros; a trailing partial block is not ciphertext
        // and is dropped.
        EXPECT_EQ(bytesOf(*a.decryptBuffer(*partial)), data + std::string(12, '\0'));
        // 35 bytes go in, and the three after the second block are dropped without costing the 32
        // before them.
        EXPECT_EQ(a.decryptBuffer(bufferOf(bytesOf(*partial) + "xyz"))->getSize(), 32u);
    }
}

TEST(SymmetricAlgorithm2, RandomPaddingSchemesRoundTripThroughTheirRemoval)
{
    const std::string data = randomText(40, 2);
    Rijndael2 a;
    a.setPaddingScheme(1);
    DataBuffer in = bufferOf(data);
    std::unique_ptr<DataBuffer> one = a.encryptBuffer(in);
    EXPECT_EQ(one->getSize(), 48u);
    EXPECT_EQ(bytesOf(in), data);
    EXPECT_EQ(bytesOf(*a.decryptBuffer(*one)), data);
    // Scheme 2 writes random bytes only; they are taken off the input again all the same.
    a.setPaddingScheme(2);
    // Uses the buffer of the first run again, so its length must have gone back to 40; otherwise
    // leftover padding would be enciphered as data.
    std::unique_ptr<DataBuffer> two = a.encryptBuffer(in);
    EXPECT_EQ(two->getSize(), 48u);
    EXPECT_EQ(bytesOf(in), data);
    // Random bytes carry no count, so the test does not demand an exact length and compares the
    // first 40 bytes.
    EXPECT_EQ(bytesOf(*a.decryptBuffer(*two)).substr(0, 40), data);
}

TEST(SymmetricAlgorithm2, BlockBuffersProcessTheWholeCapacity)
{
    for (const CipherCase& cc : kCiphers) {
        SCOPED_TRACE(cc.name);
        auto c = cc.make();
        CipherBlockBuffer in, out, small, empty, target;
        in.allocate(20);
        EXPECT_EQ(in.getCapacity(), 32u);
        std::memcpy(in.getData(), "twenty bytes of text", 20);
        in.setLength(20);
        ASSERT_TRUE(c->encryptBlock(in, out));
        EXPECT_EQ(out.getLength(), 20u);
        EXPECT_EQ(out.getCapacity(), 32u);
        CipherBlockBuffer back;
        ASSERT_TRUE(c->decryptBlock(out, back));
        // Compares past the length of 20. The test never wrote the last twelve bytes of the input,
        // so their zeros come from allocate, which has to clear its memory.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData()), 32),
                  std::string("twenty bytes of text") + std::string(12, '\0'));

        // Into a caller's block: too small is refused, a length of 0 leaves it alone.
        small.allocate(16);
        EXPECT_FALSE(c->encryptBlockInto(in, small));
        target.allocate(32);
        EXPECT_TRUE(c->encryptBlockInto(in, target));
        // The same object enciphers the same block again to the same bytes, so in CBC too a block
        // call starts afresh and does not chain on from the call before.
        EXPECT_EQ(std::memcmp(target.getData(), out.getData(), 32), 0);
        target.setLength(7);
        EXPECT_TRUE(c->encryptBlockInto(empty, target));
        EXPECT_EQ(target.getLength(), 7u);
        // Unlike encryptBlockInto, this form replaces its output even for empty input, which
        // leaves the target without capacity.
        EXPECT_TRUE(c->encryptBlock(empty, target));
        EXPECT_EQ(target.getCapacity(), 0u);
    }
}

TEST(SymmetricAlgorithm2, ShortRawKeysAreZeroExtendedAndLongOnesCut)
{
    const std::string data = randomText(64, 6);
    struct KeyCase {
        int bits;
        std::string shortKey, longKey;
    };
    // The 29 zeros bring "abc" to 32 bytes, the full 256 bits. In the other row 16 characters
    // already fill 128 bits, so the 40 bytes after them must have no effect.
    const KeyCase cases[] = {{256, "abc", "abc" + std::string(29, '\0')},
                             {128, "0123456789abcdef", "0123456789abcdef" + randomText(40, 1)}};
    for (const CipherCase& cc : kCiphers)
        for (const KeyCase& k : cases) {
            auto a = cc.make(), b = cc.make();
            a->setKeyLength(k.bits);
            b->setKeyLength(k.bits);
            a->setKey(bufferOf(k.shortKey));
            b->setKey(bufferOf(k.longKey));
            DataBuffer in = bufferOf(data);
            EXPECT_EQ(bytesOf(*a->encryptBuffer(in)), bytesOf(*b->encryptBuffer(in)))
                << cc.name << " " << k.bits;
        }
}

TEST(SymmetricAlgorithm2, KeyMaterialComesFromTheLastKeyOrPasswordGiven)
{
    Rijndael2 a;
    a.setPassword("first");
    a.setKey(bufferOf("raw key"));
    DataBuffer key;
    a.getKey(key);
    EXPECT_EQ(bytesOf(key), "raw key");
    // A null password is ignored: it neither clears the raw key nor brings back the earlier
    // password.
    a.setPassword(nullptr);
    a.getKey(key);
    EXPECT_EQ(bytesOf(key), "raw key");

    // The password forms: bytes, text, and text converted into a code page first.
    Rijndael2 bytesForm, textForm, codePageForm;
    bytesForm.setPasswordBytes(bufferOf("p\xE4ss"));
    textForm.setPassword("p\xE4ss");
    // In UTF-8 the letter is the two bytes C3 A4; in code page 1252 it is the one byte E4, so all
    // three forms derive the key from the same four bytes.
    codePageForm.setPasswordInCodePage(xstr("p\xC3\xA4ss"), 1252);
    DataBuffer k1, k2, k3;
    bytesForm.getKey(k1);
    textForm.getKey(k2);
    codePageForm.getKey(k3);
    EXPECT_EQ(bytesOf(k1), bytesOf(k2));
    EXPECT_EQ(bytesOf(k1), bytesOf(k3));
}

TEST(SymmetricAlgorithm2, WithoutAKeyTheDefaultPasswordSettingKeysTheCipher)
{
    const std::string data = randomText(30, 3);
    auto encrypt = [&](SymmetricAlgorithm2& c) {
        DataBuffer in = bufferOf(data);
        return bytesOf(*c.encryptBuffer(in));
    };
    Rijndael2 unkeyed, byDefaultPassword;
    byDefaultPassword.setPassword(CipherDefaults::defaultCipherPassword().c_str());
    EXPECT_EQ(CipherDefaults::defaultCipherPassword(), "varnock");
    EXPECT_EQ(encrypt(unkeyed), encrypt(byDefaultPassword));

    // An object takes this setting when it is constructed: underNewSetting is built between the
    // change and the restore, and its output still differs although it enciphers after the
    // restore.
    CipherDefaults::setDefaultCipherPassword("another");
    Rijndael2 underNewSetting;
    CipherDefaults::restoreDefaults();
    EXPECT_NE(encrypt(underNewSetting), encrypt(unkeyed));
    Rijndael2 afterRestore;
    EXPECT_EQ(encrypt(afterRestore), encrypt(unkeyed));
}
