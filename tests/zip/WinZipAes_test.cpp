// WinZip AES entry encryption: the FIPS-197 vectors through the block function the counter mode
// runs on, the counter mode's little-endian counter from 1 and its independence of how the data
// is split, and whole entries: round trips from memory and from a source at every strength, the
// layout's overhead, a wrong password (refused before any byte is written), tampered data, short
// data and an over-long password.

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/OutputDataBuffer.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/zip/WinZipAes.h>
#include <varnock/zip/WinZipAesContext.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

StringBuffer pw(const char* text)
{
    StringBuffer s;
    s.append(text);
    return s;
}

// All three fields are hex text. The length of the key selects the AES variant: 32, 48 or 64
// digits for 16, 24 or 32 bytes.
struct FipsCase {
    const char* key;
    const char* plain;
    const char* cipher;
};

const FipsCase kFips197[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// The pointer is valid only as long as the string. Passing a temporary works because it lives
// until the end of the full expression, so the result must not be kept in a variable then.
const u8* p8(const std::string& s)
{
    return reinterpret_cast<const u8*>(s.data());
}

TEST(WinZipAesCounterMode, Fips197VectorsAndTheLittleEndianCounterFromOne)
{
    for (const FipsCase& c : kFips197) {
        SCOPED_TRACE(c.key);
        const std::string key = bytesFromHex(c.key);
        AesSchedule ks;
        ASSERT_TRUE(aesSetEncryptKey(p8(key), u32(key.size()), ks));
        u8 out[16];
        ASSERT_TRUE(aesEncryptBlock(p8(bytesFromHex(c.plain)), out, ks));
        EXPECT_EQ(hexDigits(out, 16), c.cipher);
        // The key length may be given in bytes or in bits: 16 and 128 must build schedules that
        // encrypt alike.
        AesSchedule bits;
        ASSERT_TRUE(aesSetEncryptKey(p8(key), u32(key.size() * 8), bits));
        ASSERT_TRUE(aesEncryptBlock(p8(bytesFromHex(c.plain)), out, bits));
        EXPECT_EQ(hexDigits(out, 16), c.cipher);

        // Counter mode over zeros is the keystream: block n (from 0) is AES of the counter n + 1
        // as a little-endian number in the first 8 bytes. Block 300 crosses the byte carry.
        WinZipAesContext ctx;
        ctx = WinZipAesContext();
        // The context is filled by hand instead of by fileEncInit, which would derive a key from a
        // password; here the vector's own key must drive the counter.
        ctx.aes = ks;
        // A position at the end of the keystream buffer means that none of it is left, so the
        // first byte processed makes a new block.
        ctx.position = winzipaes::kKeystreamSize;
        std::string zeros(16 * 301, '\0');
        aesCtrCrypt(reinterpret_cast<u8*>(&zeros[0]), u32(zeros.size()), ctx);
        // Block 254 uses counter 255 (FF 00), block 255 uses 256 (00 01) and block 300 uses 301
        // (2D 01), so the low byte's overflow into the second is covered on both sides.
        for (u32 n : {0u, 1u, 254u, 255u, 300u}) {
            u8 counter[16] = {};
            const u32 value = n + 1;
            // Two bytes are enough, as the largest counter tested is 301; the other fourteen stay
            // zero.
            counter[0] = u8(value);
            counter[1] = u8(value >> 8);
            u8 expected[16];
            aesEncryptBlock(counter, expected, ks);
            EXPECT_EQ(hexDigits(zeros.data() + 16 * n, 16), hexDigits(expected, 16)) << n;
        }
    }
    // Twenty is no AES key length, neither in bytes nor in bits. A schedule whose setup failed
    // must be refused by the block function as well, instead of encrypting with a useless key.
    AesSchedule bad;
    EXPECT_FALSE(aesSetEncryptKey(p8(std::string(20, 'k')), 20, bad));
    u8 out[16] = {};
    EXPECT_FALSE(aesEncryptBlock(out, out, bad));
}

TEST(WinZipAesCounterMode, KeystreamDoesNotDependOnHowTheDataIsSplit)
{
    const std::string salt(16, 's');
    const std::string data = randomText(5000, 7);
    // Encrypts the same data under a new context, first in the given pieces and then the rest in
    // one call. The authentication code is appended to the result, so a comparison covers the
    // code's running state as well as the keystream.
    auto run = [&](const std::vector<u32>& pieces) {
        WinZipAesContext ctx;
        u8 verifier[2];
        EXPECT_EQ(fileEncInit(3, p8(std::string("pw")), 2, p8(salt), verifier, ctx), 0);
        std::string buf = data;
        u32 at = 0;
        for (u32 n : pieces) {
            fileEncEncrypt(reinterpret_cast<u8*>(&buf[at]), n, ctx);
            at += n;
        }
        fileEncEncrypt(reinterpret_cast<u8*>(&buf[at]), u32(buf.size() - at), ctx);
        u8 mac[10];
        EXPECT_EQ(fileEncEnd(mac, ctx), 10u);
        return buf + std::string(reinterpret_cast<char*>(mac), 10);
    };
    const std::string whole = run({});
    // The pieces 1 and 15 fill one block together, 16 is a whole block, and 17 leaves the next
    // piece to start one byte into a block. They add up to 1073 bytes, and the last call takes the
    // other 3927.
    EXPECT_EQ(run({1, 15, 16, 17, 1023, 1}), whole);
    // An empty piece in the middle must change neither the keystream position nor the code.
    EXPECT_EQ(run({4096, 0, 3}), whole);
}

TEST(WinZipAesCounterMode, InitRefusesLongPasswordsAndUnknownModes)
{
    WinZipAesContext ctx;
    u8 verifier[2];
    const std::string salt(16, 's');
    const std::string longPassword(129, 'p');
    EXPECT_EQ(fileEncInit(1, p8(longPassword), 129, p8(salt), verifier, ctx),
              winzipaes::kPasswordTooLong);
    // The same buffer passes when 128 is given as its length, so 128 is the longest password
    // accepted and the length argument alone decides.
    EXPECT_EQ(fileEncInit(1, p8(longPassword), 128, p8(salt), verifier, ctx), winzipaes::kInitOk);
    EXPECT_EQ(fileEncInit(4, p8(longPassword), 8, p8(salt), verifier, ctx), winzipaes::kBadMode);
    u8 v1[2], v2[2];
    // Mode 256 is another name for mode 3: the same password and salt must give the same verifier.
    // The password here is just the first four bytes of the salt string.
    ASSERT_EQ(fileEncInit(256, p8(salt), 4, p8(salt), v1, ctx), winzipaes::kInitOk);
    ASSERT_EQ(fileEncInit(3, p8(salt), 4, p8(salt), v2, ctx), winzipaes::kInitOk);
    EXPECT_EQ(hexDigits(v1, 2), hexDigits(v2, 2));
}

TEST(WinZipAesEntry, RoundTripsFromMemoryAndSourceAtEveryStrength)
{
    // The sizes include the empty entry and lie on both sides of the ten-byte code's length and of
    // 64 KiB, where reading in chunks could split the data differently.
    const u32 sizes[] = {0, 1, 9, 10, 11, 8095, 8096, 65535, 65536, 200001};
    for (int strength = 1; strength <= 3; ++strength) {
        for (u32 size : sizes) {
            SCOPED_TRACE(std::to_string(strength) + "/" + std::to_string(size));
            const std::string plain = randomText(size, size + strength);
            DataBuffer enc;
            OutputDataBuffer out(enc);
            RecordingLog log;
            ASSERT_TRUE(
                WinZipAes::encryptMemory(p8(plain), size, pw("geheim"), strength, &out, &log))
                << log.all();
            EXPECT_EQ(enc.getSize(), size + WinZipAes::overhead(strength));

            DataBuffer back;
            // Both flags start as true, so the check below proves that a successful call resets
            // them.
            bool badPassword = true, badMac = true;
            ASSERT_TRUE(WinZipAes::decryptBuffer(enc, pw("geheim"), strength, back, &log,
                                                 &badPassword, &badMac))
                << log.all();
            EXPECT_FALSE(badPassword || badMac);
            EXPECT_TRUE(bytesOf(back) == plain);

            // The same encrypted bytes go through the streaming path, which has to find the code
            // at the end while it reads.
            MemoryDataSource src;
            src.initSource(enc.getData2(), enc.getSize());
            DataBuffer streamed;
            OutputDataBuffer streamOut(streamed);
            ASSERT_TRUE(WinZipAes::decryptSource(&src, pw("geheim"), strength, &streamOut, &log,
                                                 &badPassword, &badMac))
                << log.all();
            EXPECT_TRUE(bytesOf(streamed) == plain);
        }
    }
    // The overhead is salt, two verifier bytes and a ten-byte code: 8 + 2 + 10 = 20, 12 + 2 + 10 =
    // 24 and 16 + 2 + 10 = 28. An unknown strength such as 9 gets the figure of strength 1.
    EXPECT_EQ(WinZipAes::overhead(1), 20u);
    EXPECT_EQ(WinZipAes::overhead(2), 24u);
    EXPECT_EQ(WinZipAes::overhead(3), 28u);
    EXPECT_EQ(WinZipAes::overhead(9), 20u);
}

// At strength 3 the first 16 bytes are the salt. The counter starts from 1 in each entry, so with
// the same password only a new salt keeps two entries from sharing a keystream.
TEST(WinZipAesEntry, EverySaltIsFresh)
{
    DataBuffer a, b;
    OutputDataBuffer oa(a), ob(b);
    ASSERT_TRUE(WinZipAes::encryptMemory(p8(std::string("x")), 1, pw("p"), 3, &oa, nullptr));
    ASSERT_TRUE(WinZipAes::encryptMemory(p8(std::string("x")), 1, pw("p"), 3, &ob, nullptr));
    EXPECT_NE(hexDigits(a.getData2(), 16), hexDigits(b.getData2(), 16));
}

TEST(WinZipAesEntry, FailuresAreToldApartAndLogged)
{
    const std::string plain = randomText(30000, 3);
    DataBuffer enc;
    OutputDataBuffer out(enc);
    ASSERT_TRUE(
        WinZipAes::encryptMemory(p8(plain), u32(plain.size()), pw("right"), 2, &out, nullptr));

    // A wrong password that the verifier rejects: the salt is fresh every run, so a fixed one
    // would pass the verifier once in 65,536 runs.
    std::string wrong;
    for (int i = 0; wrong.empty(); ++i) {
        const std::string guess = "wrong" + std::to_string(i);
        DataBuffer ignored;
        bool rejected = false;
        // The return value is ignored because only the verifier's answer counts. The log and the
        // last flag are optional and may be null.
        WinZipAes::decryptMemory(enc.getData2(), enc.getSize(), pw(guess.c_str()), 2, ignored,
                                 nullptr, &rejected, nullptr);
        if (rejected) wrong = guess;
    }

    // The memory path knows the full size beforehand, while the source path notices missing bytes
    // only as it reads, so each has its own expected text. The badMac field holds the source
    // path's result.
    struct Case {
        const char* name;
        std::string data;
        const char* password;
        bool badPassword;
        bool badMac;
        const char* memoryText;
        const char* sourceText;
    };
    std::string tampered = bytesOf(enc);
    // At strength 2 the data begins at offset 14, after 12 salt bytes and 2 verifier bytes. Offset
    // 1024 is therefore data byte 1010, well before the code.
    tampered[24 + 1000] ^= 0x01;
    std::string macTampered = bytesOf(enc);
    macTampered.back() ^= 0x80;
    // The cuts follow the same layout: 13 bytes end after one verifier byte, 20 leave six bytes
    // where ten are needed for the code, and 5 end inside the salt.
    const Case cases[] = {
        {"wrong password", bytesOf(enc), wrong.c_str(), true, false,
         "E:Invalid password for WinZip AES decryption",
         "E:Invalid password for WinZip AES decryption;"},
        {"changed data", tampered, "right", false, true,
         "E:WinZip AES authentication code mismatch", "E:WinZip AES authentication code mismatch"},
        {"changed code", macTampered, "right", false, true,
         "E:WinZip AES authentication code mismatch", "E:WinZip AES authentication code mismatch"},
        {"cut inside the verifier", bytesOf(enc).substr(0, 13), "right", false, false,
         "E:Not enough data for a WinZip AES entry",
         "E:Failed to read pwd verification for AES decryption"},
        {"no room for the code", bytesOf(enc).substr(0, 20), "right", false, true,
         "E:Not enough data for a WinZip AES entry", "E:WinZip AES authentication code mismatch"},
        {"only a salt part", bytesOf(enc).substr(0, 5), "right", false, false,
         "E:Not enough data for a WinZip AES entry",
         "E:Failed to read salt value for AES decryption"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        DataBuffer back;
        bool badPassword = false, badMac = false;
        EXPECT_FALSE(WinZipAes::decryptMemory(p8(c.data), u32(c.data.size()), pw(c.password), 2,
                                              back, &log, &badPassword, &badMac));
        // The memory path leaves no output after any of these failures, even when only the code at
        // the end was wrong.
        EXPECT_EQ(back.getSize(), 0u);
        EXPECT_EQ(badPassword, c.badPassword);
        // Below 24 bytes the memory path stops at the size check and never compares a code. The
        // 20-byte case thus expects false here but true from the source path.
        EXPECT_EQ(badMac, c.badMac && c.data.size() >= WinZipAes::overhead(2));
        EXPECT_TRUE(log.has(c.memoryText)) << log.all();

        RecordingLog slog;
        MemoryDataSource src;
        src.initSource(p8(c.data), u32(c.data.size()));
        DataBuffer streamed;
        OutputDataBuffer sout(streamed);
        EXPECT_FALSE(
            WinZipAes::decryptSource(&src, pw(c.password), 2, &sout, &slog, &badPassword, &badMac));
        EXPECT_EQ(badPassword, c.badPassword);
        EXPECT_EQ(badMac, c.badMac);
        EXPECT_TRUE(slog.has(c.sourceText)) << slog.all();
        // A wrong password is found before any byte is written.
        if (c.badPassword) {
            EXPECT_EQ(streamed.getSize(), 0u);
        }
    }
}

TEST(WinZipAesEntry, RefusesEmptyAndOverlongPasswords)
{
    DataBuffer enc;
    OutputDataBuffer out(enc);
    RecordingLog log;
    EXPECT_FALSE(WinZipAes::encryptMemory(p8(std::string("data")), 4, pw(""), 1, &out, &log));
    EXPECT_TRUE(log.has("E:A password is needed for WinZip AES encryption")) << log.all();
    EXPECT_EQ(enc.getSize(), 0u);

    // One byte over the limit of fileEncInit, so the refusal comes from the initialization and has
    // a different message from the empty password.
    const std::string longPassword(129, 'x');
    EXPECT_FALSE(WinZipAes::encryptMemory(p8(std::string("data")), 4, pw(longPassword.c_str()), 1,
                                          &out, &log));
    EXPECT_TRUE(log.has("E:WinZip AES encrypt initialization failed")) << log.all();
}

} // namespace
