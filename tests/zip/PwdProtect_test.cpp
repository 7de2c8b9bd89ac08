// Traditional Zip encryption: the cipher round trips under fresh keys, the header carries the
// check value's high bytes and random bytes that differ from header to header, a wrong password
// passes the one-byte check only rarely, and no header is made without a password.

#include <varnock/zip/PwdProtect.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varnock;

namespace {

TEST(PwdProtect, BuffersRoundTripUnderKeysStartedFromTheSamePassword)
{
    for (const char* password : {"", "x", "secret", "p\xC3\xA4sswort mit Leerzeichen"}) {
        SCOPED_TRACE(password);
        std::string plain;
        for (int i = 0; i < 5000; ++i)
            plain.push_back(char(i * 7 + (i >> 5)));
        std::string data = plain;
        PwdProtect enc;
        enc.setPassword(password);
        enc.initKeys();
        enc.encryptBuffer(reinterpret_cast<u8*>(&data[0]), u32(data.size()));
        EXPECT_NE(data, plain);
        PwdProtect dec;
        dec.setPassword(password);
        dec.initKeys();
        // Byte by byte and in one call give the same stream.
        dec.decryptByte(reinterpret_cast<u8*>(&data[0]));
        dec.decryptBuffer(reinterpret_cast<u8*>(&data[1]), u32(data.size() - 1));
        EXPECT_EQ(data, plain);
    }
}

TEST(PwdProtect, HeaderHidesTheCheckValueBehindFreshRandomBytes)
{
    const u32 crc = 0xA1B2C3D4u;
    PwdProtect writer;
    writer.setPassword("secret");
    u8 first[12], second[12];
    ASSERT_TRUE(writer.makeHeader(crc, first));
    ASSERT_TRUE(writer.makeHeader(crc, second));
    EXPECT_NE(std::memcmp(first, second, 10), 0) << "random bytes repeat";

    for (const u8* header : {first, second}) {
        PwdProtect reader;
        reader.setPassword("secret");
        reader.initKeys();
        u8 plain[12];
        std::memcpy(plain, header, 12);
        reader.decryptBuffer(plain, 12);
        EXPECT_EQ(plain[10], 0xB2);
        EXPECT_EQ(plain[11], 0xA1);
        reader.initKeys();
        EXPECT_TRUE(reader.checkHeader(header, 0, crc, false));
        // The time form compares the same byte with the DOS time's high byte.
        reader.initKeys();
        EXPECT_TRUE(reader.checkHeader(header, 0xA100, 0, true));
        reader.initKeys();
        EXPECT_FALSE(reader.checkHeader(header, 0xA200, crc, true));
    }

    // After the header the keys go on with the data: what the writer encrypts next decrypts.
    std::string data = "entry data after the header";
    writer.encryptBuffer(reinterpret_cast<u8*>(&data[0]), u32(data.size()));
    PwdProtect reader;
    reader.setPassword("secret");
    reader.initKeys();
    ASSERT_TRUE(reader.checkHeader(second, 0, crc, false));
    reader.decryptBuffer(reinterpret_cast<u8*>(&data[0]), u32(data.size()));
    EXPECT_EQ(data, "entry data after the header");
}

TEST(PwdProtect, WrongPasswordsPassTheOneByteCheckOnlyRarely)
{
    PwdProtect writer;
    writer.setPassword("right");
    u8 header[12];
    ASSERT_TRUE(writer.makeHeader(0x5A000000u, header));
    int passed = 0;
    for (int i = 0; i < 4096; ++i) {
        PwdProtect reader;
        reader.setPassword(("wrong" + std::to_string(i)).c_str());
        reader.initKeys();
        passed += reader.checkHeader(header, 0, 0x5A000000u, false) ? 1 : 0;
    }
    // About 16 of 4096 (one in 256); far from all and far from a systematic pass.
    EXPECT_LT(passed, 60);
}

TEST(PwdProtect, NoHeaderWithoutAPassword)
{
    PwdProtect p;
    u8 header[12];
    std::memset(header, 0x55, sizeof header);
    EXPECT_FALSE(p.makeHeader(0x12345678u, header));
    for (u8 b : header)
        EXPECT_EQ(b, 0);
    p.setPassword("");
    EXPECT_FALSE(p.makeHeader(0x12345678u, header));
}

} // namespace
