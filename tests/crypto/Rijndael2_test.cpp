// AES: the published vectors through both engine implementations and through the Rijndael2
// object, the two implementations against each other, and the object's settings.

#include <varnock/crypto/AesEngine.h>
#include <varnock/crypto/CipherBlockBuffer.h>
#include <varnock/crypto/CryptHeader.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/foundation/HmacMD5.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Every implementation this processor can run: the portable one always, AES-NI where present.
std::vector<const AesEngine::Impl*> implementations()
{
    // The portable engine always sits at index 0, so tests that compare against the first result
    // compare against it. The pointers are borrowed from AesEngine, and the vector owns none of
    // them.
    std::vector<const AesEngine::Impl*> all{&AesEngine::portable()};
    // A null result means there is no hardware engine on this processor. The list then has one
    // entry, and loops over it still run.
    if (AesEngine::hardware()) all.push_back(AesEngine::hardware());
    return all;
}

// All byte fields are hex text. The number of key digits selects the AES variant (32, 48 or 64
// digits for 128, 192 or 256 bits), and iv is an empty string where cbc is false. Results are
// compared as text, so plain and cipher must keep the digit case that hexDigits produces.
struct Vector {
    const char* source;
    bool cbc;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
};

// Four 16-byte blocks, shared by the SP 800-38A rows. In the CBC rows this makes the chaining pass
// through three block boundaries, which a one-block message could not test.
const char kSp800Plain[] = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kSp800Iv[] = "000102030405060708090a0b0c0d0e0f";

const Vector kVectors[] = {
    {"FIPS-197 C.1", false, "000102030405060708090a0b0c0d0e0f", "",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2", false, "000102030405060708090a0b0c0d0e0f1011121314151617", "",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3", false, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"SP 800-38A F.1.1", false, "2b7e151628aed2a6abf7158809cf4f3c", "", kSp800Plain,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"SP 800-38A F.1.3", false, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "", kSp800Plain,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"SP 800-38A F.1.5", false, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "", kSp800Plain,
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"SP 800-38A F.2.1", true, "2b7e151628aed2a6abf7158809cf4f3c", kSp800Iv, kSp800Plain,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"SP 800-38A F.2.3", true, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", kSp800Iv,
     kSp800Plain,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"SP 800-38A F.2.5", true, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     kSp800Iv, kSp800Plain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Borrows the string's storage without copying, so the pointer is valid only while that string
// lives and is not changed. A temporary passed here lasts until the end of the full expression,
// which covers the call it is an argument of.
const u8* bytes(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

// Runs one implementation over the vector in the given direction; returns the output as hex.
std::string runEngine(const AesEngine::Impl& aes, const Vector& v, bool decrypting)
{
    const std::string key = bytesFromHex(v.key);
    const std::string in = bytesFromHex(decrypting ? v.cipher : v.plain);
    AesSchedule ks;
    // EXPECT is used because a fatal ASSERT returns without a value, which cannot compile in a
    // function that returns a string.
    EXPECT_TRUE(AesEngine::expandEncryptKey(bytes(key), u32(key.size()), ks));
    // The deciphering schedule is made in place from the enciphering one, so the expansion above
    // must come first. Afterwards ks no longer serves for enciphering.
    if (decrypting) AesEngine::toDecryptSchedule(ks);
    std::string out(in.size(), '\0');
    u8* o = reinterpret_cast<u8*>(&out[0]);
    if (v.cbc) {
        // A fresh copy for each run, because the engine overwrites the chaining value. For a
        // 64-byte message the cipher text has 128 hex digits, so the check below takes the 32
        // digits from offset 96, the last block.
        std::string chain = bytesFromHex(v.iv);
        u8* c = reinterpret_cast<u8*>(&chain[0]);
        (decrypting ? aes.decryptCbc : aes.encryptCbc)(ks, c, bytes(in), o, in.size() / 16);
        // The chaining value ends as the last ciphertext block, whichever the direction.
        EXPECT_EQ(hexDigits(chain), std::string(v.cipher).substr(std::strlen(v.cipher) - 32));
    } else {
        (decrypting ? aes.decryptEcb : aes.encryptEcb)(ks, bytes(in), o, in.size() / 16);
    }
    // Hex is returned so that a failed comparison prints in the same form as the vector table.
    return hexDigits(out);
}

} // namespace

TEST(AesEngine, PublishedVectorsInBothDirectionsOnEveryImplementation)
{
    for (const AesEngine::Impl* aes : implementations())
        for (const Vector& v : kVectors) {
            SCOPED_TRACE(std::string(aes->name) + " " + v.source);
            // Each direction starts from published data, not from the other direction's output. An
            // error that cancels itself out in a round trip would therefore still fail here.
            EXPECT_EQ(runEngine(*aes, v, false), v.cipher);
            EXPECT_EQ(runEngine(*aes, v, true), v.plain);
        }
}

TEST(AesEngine, ImplementationsAgreeOnEveryLaneCountAndInPlace)
{
    // 1 to 19 blocks cover the eight-block fast loops with every remainder.
    const std::vector<const AesEngine::Impl*> all = implementations();
    // results[0] is the reference further down, so an empty list has to stop the test here. With
    // only one engine the cross-comparison has nothing to compare, and just the round trips are
    // checked.
    ASSERT_GE(all.size(), 1u);
    for (u32 keyBytes : {16u, 24u, 32u})
        for (size_t blocks = 1; blocks < 20; ++blocks) {
            const std::vector<u8> key = randomBytes(keyBytes, u32(blocks));
            const std::vector<u8> data = randomBytes(16 * blocks, u32(blocks * 7 + keyBytes));
            AesSchedule enc, dec;
            ASSERT_TRUE(AesEngine::expandEncryptKey(key.data(), keyBytes, enc));
            // toDecryptSchedule converts its argument in place, so the copy is taken first to keep
            // enc usable for enciphering.
            dec = enc;
            AesEngine::toDecryptSchedule(dec);
            std::vector<std::vector<u8>> results;
            for (const AesEngine::Impl* aes : all) {
                // ecb is a separate output buffer, while cbc starts as a copy of the data and is
                // enciphered over itself. Between them they test both the two-buffer and the
                // in-place way of calling.
                std::vector<u8> ecb(data.size()), cbc(data), iv(16, 0x5A);
                aes->encryptEcb(enc, data.data(), ecb.data(), blocks);
                aes->encryptCbc(enc, iv.data(), cbc.data(), cbc.data(), blocks);
                std::vector<u8> back(ecb);
                // Input and output are the same buffer, so an engine that handles several blocks
                // at once must load them all before it stores any.
                aes->decryptEcb(dec, back.data(), back.data(), blocks);
                EXPECT_EQ(back, data) << aes->name;
                // encryptCbc has already moved iv on to the last ciphertext block, so deciphering
                // needs a new buffer holding the original starting value.
                std::vector<u8> ivBack(16, 0x5A), cbcBack(cbc);
                // In-place CBC deciphering is the delicate case: each block must be XORed with the
                // ciphertext before it, which the previous store has just overwritten. The engine
                // has to keep that ciphertext aside.
                aes->decryptCbc(dec, ivBack.data(), cbcBack.data(), cbcBack.data(), blocks);
                EXPECT_EQ(cbcBack, data) << aes->name;
                // Joining the ECB and CBC output lets one comparison per engine cover both modes.
                ecb.insert(ecb.end(), cbc.begin(), cbc.end());
                results.push_back(ecb);
            }
            // Starts at 1 because entry 0 is the portable engine's own result. Round trips alone
            // would not show two engines that are each consistent but produce different
            // ciphertext.
            for (size_t i = 1; i < results.size(); ++i)
                EXPECT_EQ(results[i], results[0]) << all[i]->name << " blocks " << blocks;
        }
}

TEST(AesEngine, CounterModeIsEcbOfTheIncrementedLittleEndianCounter)
{
    // The counter starts just below the 64-bit wrap, which must not carry into byte 8; 1 to 19
    // blocks cover the eight-block loop with every remainder; in and out may be one block.
    for (const AesEngine::Impl* aes : implementations()) {
        for (size_t blocks = 1; blocks < 20; ++blocks) {
            SCOPED_TRACE(std::string(aes->name) + " " + std::to_string(blocks));
            const std::vector<u8> key = randomBytes(32, u32(blocks));
            AesSchedule ks;
            ASSERT_TRUE(AesEngine::expandEncryptKey(key.data(), 32, ks));
            const std::vector<u8> data = randomBytes(16 * blocks, u32(blocks + 99));
            // The low eight bytes, read little-endian, are 0xFFFFFFFFFFFFFFFD. The counter is
            // incremented before use, so block 1 uses ...FE, block 2 ...FF and block 3 wraps to
            // zero. Runs of three or more blocks therefore cross the wrap, and the upper half
            // starting with 9 must stay as it is.
            u8 start[16] = {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 8, 7, 6, 5, 4, 3, 2};
            std::vector<u8> expected(data.size());
            u8 counter[16];
            std::memcpy(counter, start, 16);
            for (size_t b = 0; b < blocks; ++b) {
                // The loop condition does the work: it increments a byte and goes on to the next
                // only if that byte became zero. FD becomes FE and stops at once. With eight FF
                // bytes all turn to zero, and the i < 8 test ends the carry before byte 8.
                for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
                }
                u8 keystream[16];
                // The expected keystream comes from single-block portable ECB even when the
                // hardware engine is under test, so the expectation does not depend on the code
                // being checked.
                AesEngine::portable().encryptEcb(ks, counter, keystream, 1);
                for (int i = 0; i < 16; ++i)
                    expected[16 * b + i] = u8(data[16 * b + i] ^ keystream[i]);
            }
            u8 state[16];
            std::memcpy(state, start, 16);
            std::vector<u8> out(data);
            // Runs in place and advances state. A wrong order of loads and stores in the
            // multi-block loop would show up as wrong output.
            aes->ctrLe64(ks, state, out.data(), out.data(), blocks);
            EXPECT_EQ(out, expected);
            // The state must end as the counter used for the last block, not the one after it.
            // After one block its first byte is FE, so a following call that increments first
            // would continue with FF.
            EXPECT_EQ(hexDigits(state, 16), hexDigits(counter, 16));
            EXPECT_EQ(state[8], 9);
        }
    }
}

TEST(AesEngine, KeyLengthsOtherThan16_24_32AreRefused)
{
    AesSchedule ks;
    // Sized for the longest length tried, so that even the 33-byte case describes memory that
    // exists.
    const u8 key[33] = {};
    // The lengths sit just beside the accepted sizes, plus zero and 20, which is a whole number of
    // 32-bit words but still no AES key size.
    for (u32 n : {0u, 15u, 17u, 20u, 31u, 33u}) {
        EXPECT_FALSE(AesEngine::expandEncryptKey(key, n, ks)) << n;
        // A refused expansion must leave zero rounds, so the schedule cannot be mistaken for a
        // usable one.
        EXPECT_EQ(ks.rounds, 0);
    }
    // The length is valid here, so the refusal can only come from the null key pointer.
    EXPECT_FALSE(AesEngine::expandEncryptKey(nullptr, 16, ks));
}

TEST(Rijndael2, KeyLengthSettingRoundsToTheThreeSizes)
{
    // Values round up to the next size and are held within 128 to 256: 129 gives 192, 193 gives
    // 256, -5 gives 128 and 1000 gives 256.
    const struct {
        int bits;
        int expected;
    } cases[] = {{-5, 128},  {0, 128},   {128, 128}, {129, 192},
                 {192, 192}, {193, 256}, {256, 256}, {1000, 256}};
    for (const auto& c : cases) {
        Rijndael2 aes;
        aes.setKeyLength(c.bits);
        EXPECT_EQ(aes.getKeyLength(), c.expected) << c.bits;
    }
    EXPECT_EQ(Rijndael2().getKeyLength(), 256);
}

TEST(Rijndael2, BlockBuffersGiveThePublishedVectors)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.source);
        const std::string key = bytesFromHex(v.key), plain = bytesFromHex(v.plain);
        Rijndael2 aes;
        // The setting is in bits while the decoded key is in bytes: a 24-byte key gives 192.
        aes.setKeyLength(int(key.size() * 8));
        aes.setKey(bufferOf(key));
        // Only the ECB rows set a mode, because a new object already works in CBC. Their iv text
        // is empty, so it must not be handed to setIv, which takes a bare pointer with no length.
        if (v.cbc) {
            aes.setIv(bytes(bytesFromHex(v.iv)));
        } else {
            EXPECT_TRUE(aes.setModeEcb());
        }
        CipherBlockBuffer in, out, back;
        ASSERT_TRUE(in.allocate(int(plain.size())));
        std::memcpy(in.getData(), plain.data(), plain.size());
        // The length in use is set separately from the allocation, and it tells the cipher how
        // many bytes to process.
        in.setLength(u32(plain.size()));
        ASSERT_TRUE(aes.encryptBlock(in, out));
        // The block calls add no padding, so 64 bytes in give 64 bytes out. An extra padding block
        // would break the comparison with the published text.
        EXPECT_EQ(out.getLength(), plain.size());
        EXPECT_EQ(hexDigits(out.getData(), out.getLength()), v.cipher);
        // The same object deciphers without setting the IV again, which works for the CBC rows
        // only because enciphering leaves the object's IV unchanged.
        ASSERT_TRUE(aes.decryptBlock(out, back));
        EXPECT_EQ(hexDigits(back.getData(), back.getLength()), v.plain);
    }
}

TEST(Rijndael2, PasswordKeysUseTheDerivedBytesTheKeyLengthNeeds)
{
    // A 128-bit cipher works under MD5(password) alone, a 256-bit one under all 32 derived bytes:
    // enciphering under those raw keys gives the same bytes.
    const std::string password = "correct horse";
    u8 md5[16];
    HmacMD5::md5(bytes(password), password.size(), md5);
    Rijndael2 derived;
    derived.setPassword(password.c_str());
    DataBuffer all32;
    // The key length is still the default 256 bits here, so all 32 derived bytes are available to
    // cut shorter keys from.
    derived.getKey(all32);
    ASSERT_EQ(all32.getSize(), 32u);
    EXPECT_EQ(hexDigits(all32.getData2(), 16), hexDigits(md5, 16));

    const DataBuffer data = bufferOf(randomText(100, 3));
    for (int bits : {128, 192, 256}) {
        Rijndael2 byPassword, byKey;
        byPassword.setKeyLength(bits);
        byKey.setKeyLength(bits);
        byPassword.setPassword(password.c_str());
        DataBuffer cut;
        // Takes the leading bytes the cipher size needs: 192 bits uses the first 24 of the 32.
        cut.append(all32.getData2(), u32(bits / 8));
        byKey.setKey(cut);
        DataBuffer in1(data), in2(data);
        EXPECT_EQ(bytesOf(*byPassword.encryptBuffer(in1)), bytesOf(*byKey.encryptBuffer(in2)))
            << bits;
    }
}

TEST(Rijndael2, ZeroIvCbcStartsLikeEcbAndTheIvNeverAdvances)
{
    // Three whole blocks, so the second block can be compared as well as the first.
    const DataBuffer data = bufferOf(randomText(48, 9));
    // Neither object is given a key or an IV, so both work under the same default key and cbc
    // starts from the zero IV.
    Rijndael2 cbc, ecb;
    ecb.setModeEcb();
    DataBuffer in(data);
    const std::string first = bytesOf(*cbc.encryptBuffer(in));
    const std::string second = bytesOf(*cbc.encryptBuffer(in));
    EXPECT_EQ(first, second);
    EXPECT_EQ(bytesOf(in), bytesOf(data));
    // XOR with a zero IV leaves the first plaintext block unchanged, so CBC and ECB encipher the
    // same input there. From the second block on, CBC mixes in the previous ciphertext, and the
    // results part.
    EXPECT_EQ(first.substr(0, 16), bytesOf(*ecb.encryptBuffer(in)).substr(0, 16));
    EXPECT_NE(first.substr(16, 16), bytesOf(*ecb.encryptBuffer(in)).substr(16, 16));
}

TEST(Rijndael2, ChunkChainingFromAnEmptyBufferUsesSixteenZeroBytes)
{
    const DataBuffer data = bufferOf(randomText(32, 4));
    Rijndael2 aes;
    DataBuffer in(data);
    // The first chunk also puts the enciphering schedule in force that encryptNextChunk relies on.
    // Chunks are not padded, so 32 bytes stay 32.
    ASSERT_EQ(aes.encryptFirstChunk(in)->getSize(), 32u);
    DataBuffer chain;
    std::unique_ptr<DataBuffer> next = aes.encryptNextChunk(in, chain);
    // The call fills the empty buffer with zeros and does not write the new ciphertext's last
    // block back into it. The object's own IV reads as zero too.
    EXPECT_EQ(bytesOf(chain), std::string(16, '\0'));
    EXPECT_EQ(hexDigits(aes.getIv(), 16), std::string(32, '0'));
    // From a zero chaining value the chunk enciphers as the first chunk did from the zero IV.
    Rijndael2 fresh;
    EXPECT_EQ(bytesOf(*next), bytesOf(*fresh.encryptFirstChunk(in)));
}

TEST(Rijndael2, HeaderRecordCarriesAlgorithmAndKeyLength)
{
    Rijndael2 aes;
    aes.setKeyLength(192);
    CryptHeader header;
    aes.writeHeader(header);
    EXPECT_EQ(header.algorithm, CryptHeader::ALGORITHM_AES);
    EXPECT_EQ(header.cipherMode, CryptHeader::MODE_CBC);
    EXPECT_EQ(header.flags, 1);
    EXPECT_EQ(header.keyLength, 192u);
    EXPECT_EQ(header.plainLength, 0u);

    // The written record is reused with other values, so the reader must take its settings from
    // the record and not from its defaults of 256 bits and CBC.
    header.keyLength = 128;
    header.cipherMode = CryptHeader::MODE_ECB;
    Rijndael2 reader;
    reader.readHeader(header);
    EXPECT_EQ(reader.getKeyLength(), 128);
    EXPECT_EQ(reader.getMode(), Rijndael2::MODE_ECB);
    // The reader is in ECB at this point, so getting CBC shows that the value 7 is turned into CBC
    // and that the earlier mode is not simply kept.
    header.cipherMode = 7;
    reader.readHeader(header);
    EXPECT_EQ(reader.getMode(), Rijndael2::MODE_CBC);
}

TEST(Rijndael2, SetupKeyRejectsUnknownModesAndDirections)
{
    Rijndael2 aes;
    // Mode is the first argument and direction the second, and each has its own error code: -1 for
    // the mode, -2 for the direction, 0 for success.
    EXPECT_EQ(aes.setupKey(2, 0), -1);
    EXPECT_EQ(aes.setupKey(0, 2), -2);
    EXPECT_EQ(aes.setupKey(1, 1), 0);
}

TEST(Rijndael2, SetupKeyDecidesWhetherFollowingChunksHaveAKey)
{
    const DataBuffer block = bufferOf(std::string(16, 'x'));
    Rijndael2 reference;
    reference.setPassword("k");
    DataBuffer plain(block);
    // The expected ciphertext comes from a separate object, so nothing done here can leave a
    // schedule in the one under test.
    const std::unique_ptr<DataBuffer> first = reference.encryptFirstChunk(plain);
    ASSERT_EQ(first->getSize(), 16u);

    Rijndael2 aes;
    aes.setPassword("k");
    // A set-up for enciphering serves a following chunk as the first chunk's would (an empty
    // chaining value is 16 zero bytes, the default IV).
    ASSERT_EQ(aes.setupKey(Rijndael2::MODE_CBC, Rijndael2::DIRECTION_ENCRYPT), 0);
    DataBuffer chain;
    EXPECT_EQ(bytesOf(*aes.encryptNextChunk(plain, chain)), bytesOf(*first));
    // A set-up that fails leaves no schedule in force, not the earlier one.
    EXPECT_EQ(aes.setupKey(5, Rijndael2::DIRECTION_ENCRYPT), -1);
    // Without an enciphering schedule the call still returns a buffer, but an empty one. Callers
    // have to look at the size to notice the failure.
    EXPECT_EQ(aes.encryptNextChunk(plain, chain)->getSize(), 0u);
    // A set-up for deciphering is none for enciphering.
    ASSERT_EQ(aes.setupKey(Rijndael2::MODE_CBC, Rijndael2::DIRECTION_DECRYPT), 0);
    EXPECT_EQ(aes.encryptNextChunk(plain, chain)->getSize(), 0u);
    // Sixteen zero bytes match the default IV that first was enciphered from, so deciphering gives
    // back the original block.
    u8 zeroChain[16] = {};
    EXPECT_EQ(bytesOf(*aes.decryptNextChunk(*first, zeroChain)), bytesOf(block));
}

namespace {

// AES-CBC with PKCS#7 padding, from Project Wycheproof's aes_cbc_pkcs5_test.json: valid messages
// (the empty one among them) and every bad-padding vector of its AES-128 group, which share one
// key and IV. Each bad one is a message padded otherwise than PKCS#7 has it: with zeros, with
// 0xff, with a 0x80 bit, over more than a block, as ANSI X.923 and ISO 10126 do, longer than the
// message, or with mixed bytes.
struct Pkcs7Valid {
    // Serves only to name the vector in a failure message.
    int tcId;
    const char* key;
    const char* iv;
    const char* msg;
    const char* ct;
};

// The padding always adds at least one byte: an empty message becomes one block, 16 bytes become
// two, and 17 also become two. The last row has a 24-byte key, so the padding is tested with
// AES-192 as well.
const Pkcs7Valid kWycheproofValid[] = {
    {1, "e34f15c7bd819930fe9d66e0c166e61c", "da9520f7d3520277035173299388bee2", "",
     "b10ab60153276941361000414aed0a9d"},
    {2, "e09eaa5a3f5e56d279d5e7a03373f6ea", "c9ee3cd746bf208c65ca9e72a266d54f",
     "ef4eab37181f98423e53e947e7050fd0",
     "d1fa697f3e2e04d64f1a0da203813ca5bc226a0b1d42287b2a5b994a66eaf14a"},
    {5, "e1e726677f4893890f8c027f9d8ef80d", "155fd397579b0b5d991d42607f2cc9ad", "3f",
     "599d77aca16910b42d8b4ac9560efe1b"},
    {20, "831e664c9e3f0c3094c0b27b9d908eb2", "54f2459e40e002763144f4752cde2fb5",
     "26603bb76dd0a0180791c4ed4d3b058807",
     "8d55dc10584e243f55d2bdbb5758b7fabcd58c8d3785f01c7e3640b2a1dadcd9"},
    {62, "3d6bf9edae6d881eade0ff8c7076a4835b71320c1f36b631", "db20f9a6f4d6b4e478f1a4b9d4051d34", "",
     "ff0c315873b4b1872abef2353b792ef0"},
};

const char kBadPaddingKey[] = "db4f3e5e3795cc09a073fa6a81e5a6bc";
const char kBadPaddingIv[] = "23468aa734f5f0f19827316ff168e94f";
// Every ciphertext is a whole number of blocks, so a refusal cannot be blamed on its length. Many
// rows begin with the same block because, under one key and IV, equal first plaintext blocks
// encipher equally.
const struct {
    int tcId;
    const char* ct;
} kWycheproofBadPadding[] = {
    {25, "aa62606a287476777b92d8e4c4e53028"},
    {26, "ada437b682c92384b6c23ec10a21b3d8"},
    {27, "26c5b3e540ee3dd6b52d14afd01a44f8"},
    {28, "fbcbdfdaaf17980be939c0b243266ecbc0deb417e98aba3ee12fea2921f8ae51"},
    {29, "fbcbdfdaaf17980be939c0b243266ecb1188ff22f6563f6173440547d1e0dfd8"},
    {30, "726570a34cea08139d9f836579102a0e"},
    {31, "c8ef7ac3fd659ce7157d72a25f0a5048"},
    {32, "6123c889bbc766acd4bca4cb982f9978"},
    {33, "fbcbdfdaaf17980be939c0b243266ecb442cd16f7410fca70924b573f7967e84"},
    {34, "fbcbdfdaaf17980be939c0b243266ecbb20f899b0e7c1d65b931af94b5c44c25"},
    {35, "50aeed98a820c5a037a5aa4d4ef3090b"},
    {36, "25ee339006f948f42713543c62467ef9"},
    {37, "97914574676ed5b8db0b6f3931195b3f"},
    {38, "fbcbdfdaaf17980be939c0b243266ecb2874a1e2d28dd18e5573df9fd59fd789"},
    {39, "fbcbdfdaaf17980be939c0b243266ecbb547c4fddbdcd3e02f438a2e48587594"},
    {40, "d17ccbb26f0aa95f397b20063547349bac24c5429cbea591e96595cccc11451b"},
    {41, "fc07025e81d43efa85f92afdf8781b1e88598e12d6812df43733e93414b9e901"},
    {42, "deb1746f4e9e0be4a21825b071b6e93303031651e0c59091e2ae0fbcce11b987"},
    {43,
     "fbcbdfdaaf17980be939c0b243266ecb563d35096fde10ccb6f768438c9eb4ec90f399b76924c716e9f94143263"
     "306c6"},
    {44,
     "fbcbdfdaaf17980be939c0b243266ecbc8fd2e2c5362acf5212bd47859aa827d8469b87b0e6adafe3dba98c1885"
     "b6345"},
    {45, "ca5dd2d09bd56eec9e8acaeca20af68e"},
    {46, "01e53a5ec9b0957c45f79ed0f4b2b982"},
    {47, "fbcbdfdaaf17980be939c0b243266ecbd3909bb3457e5b946ff709be9a2ed84d"},
    {48, "fbcbdfdaaf17980be939c0b243266ecbc5ab3ab637166a6a067b82b5672c08f8"},
    {49, "ba0726bd6dea11382b19c842e2ddead2"},
    {50, "22f18b85c729903744fb8db5ed2840d4"},
    {51, "fbcbdfdaaf17980be939c0b243266ecb6b103fbe43519a18880b7e6d9153e1c2"},
    {52, "fbcbdfdaaf17980be939c0b243266ecbe00bdb15b8a61285447498700d35e0c6"},
    {53, "d17ccbb26f0aa95f397b20063547349b"},
    {54, "2056dfa339fa00be6836999411a98c76"},
    {55, "f92628f6418d8d9c9afac233861b3835"},
    {56, "fbcbdfdaaf17980be939c0b243266ecbc0c41093b495a7d5a080d976493fd0e7"},
    {57, "fbcbdfdaaf17980be939c0b243266ecb6770446a5ccaa26f7d4f970cc5834eba"},
    {58, "4ff3e623fdd432608c183f40864177af"},
    {59, "6a1ef1e6ae6a788777aabd9ccf3cf43a"},
    {60, "fbcbdfdaaf17980be939c0b243266ecbee1345cd513161b241f4ae2799b0327f"},
    {61, "fbcbdfdaaf17980be939c0b243266ecbe0d539beef6f2d4f7cda4fd9f4f05570"},
};

// Builds a new cipher for each call, so no vector inherits state from another. The mode stays at
// the default CBC, and the caller owns the object.
std::unique_ptr<Rijndael2> pkcs7Cipher(const char* keyHex, const char* ivHex)
{
    // Both strings are named locals so that the raw pointer given to setIv stays valid throughout
    // the call.
    const std::string key = bytesFromHex(keyHex), iv = bytesFromHex(ivHex);
    auto aes = std::make_unique<Rijndael2>();
    aes->setKeyLength(int(key.size() * 8));
    aes->setKey(bufferOf(key));
    aes->setIv(reinterpret_cast<const u8*>(iv.data()));
    return aes;
}

} // namespace

TEST(Rijndael2, WycheproofCbcPkcs7VectorsBothWaysAndEveryBadPaddingRefused)
{
    for (const Pkcs7Valid& v : kWycheproofValid) {
        SCOPED_TRACE(v.tcId);
        DataBuffer in = bufferOf(bytesFromHex(v.msg));
        EXPECT_EQ(hexDigits(bytesOf(*pkcs7Cipher(v.key, v.iv)->encryptBuffer(in))), v.ct);
        // Starts with old content to show that decryptAll replaces the output instead of appending
        // to it. The empty message is the sharpest case, as the buffer must end up with no bytes.
        DataBuffer out = bufferOf("stale");
        EXPECT_TRUE(pkcs7Cipher(v.key, v.iv)->decryptAll(bufferOf(bytesFromHex(v.ct)), out));
        EXPECT_EQ(hexDigits(bytesOf(out)), v.msg);
    }
    for (const auto& v : kWycheproofBadPadding) {
        SCOPED_TRACE(v.tcId);
        // Held in a variable, unlike above, because the object is asked about the refusal after
        // decryptAll returns.
        std::unique_ptr<Rijndael2> aes = pkcs7Cipher(kBadPaddingKey, kBadPaddingIv);
        DataBuffer out;
        EXPECT_FALSE(aes->decryptAll(bufferOf(bytesFromHex(v.ct)), out));
        // The false result only says that deciphering failed. This flag names the padding as the
        // cause, and the output must be empty so that no badly padded plaintext reaches the
        // caller.
        EXPECT_TRUE(aes->paddingRefused());
        EXPECT_EQ(out.getSize(), 0u);
    }
}
