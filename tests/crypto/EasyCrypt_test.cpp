// Password-based encryption: the buffer, string and file forms, their sizes, their round trips for
// the three ciphers, the other codes (Blowfish for buffers, refused for files, 0 refused), and the
// refusals (missing arguments, files that cannot be read or written).

#include <varnock/crypto/EasyCrypt.h>
#include <varnock/crypto/Rijndael2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>

#include "support/BufferText.h"
#include "support/FileSizeLimit.h"
#include "support/LogText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace varnock;
using namespace varnock_test;

namespace {

const int kAlgorithms[] = {EasyCrypt::ALGORITHM_AES, EasyCrypt::ALGORITHM_TWOFISH,
                           EasyCrypt::ALGORITHM_BLOWFISH};

std::string encryptBytes(int algorithm, int bits, const std::string& data, const char* pw = "pw")
{
    DataBuffer out;
    EXPECT_TRUE(EasyCrypt::encryptBytes(algorithm, bits, pw, data.data(), u32(data.size()), out));
    return bytesOf(out);
}

std::string decryptBytes(int algorithm, int bits, const std::string& data, const char* pw = "pw")
{
    DataBuffer out;
    EXPECT_TRUE(EasyCrypt::decryptBytes(algorithm, bits, pw, data.data(), u32(data.size()), out));
    return bytesOf(out);
}

} // namespace

TEST(EasyCrypt, BufferFormCarriesTwoPaddingsAndRoundTrips)
{
    for (int algorithm : kAlgorithms)
        for (int bits : {128, 192, 256})
            for (size_t n : {1, 15, 16, 17, 32, 100}) {
                SCOPED_TRACE(std::to_string(algorithm) + "/" + std::to_string(bits) + "/" +
                             std::to_string(n));
                const std::string data = randomText(n, u32(n + bits));
                const std::string cipherText = encryptBytes(algorithm, bits, data);
                EXPECT_EQ(cipherText.size(), 16 * (n / 16 + 2));
                EXPECT_EQ(decryptBytes(algorithm, bits, cipherText), data);
                // The wrong password is told by the paddings.
                DataBuffer out = bufferOf("kept");
                EXPECT_FALSE(EasyCrypt::decryptBytes(algorithm, bits, "other", cipherText.data(),
                                                     u32(cipherText.size()), out));
                EXPECT_EQ(bytesOf(out), "kept");
            }
    DataBuffer out = bufferOf("old");
    EXPECT_TRUE(EasyCrypt::encryptBytes(1, 128, "pw", "x", 0, out));
    EXPECT_EQ(out.getSize(), 0u);
    out = bufferOf("old");
    EXPECT_TRUE(EasyCrypt::decryptBytes(1, 128, "pw", "x", 0, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(EasyCrypt, KeyLengthsSelectDifferentKeys)
{
    const std::string data = randomText(40, 1);
    EXPECT_NE(encryptBytes(1, 128, data), encryptBytes(1, 256, data));
    EXPECT_NE(encryptBytes(2, 128, data), encryptBytes(2, 192, data));
    EXPECT_NE(encryptBytes(3, 40, data), encryptBytes(3, 128, data));
    // The ciphers differ from each other under the same password.
    EXPECT_NE(encryptBytes(1, 128, data), encryptBytes(2, 128, data));
}

TEST(EasyCrypt, OtherBufferCodesAreBlowfishAndZeroIsRefused)
{
    // The buffer form reads every code but 1, 2 and 0 as Blowfish, both ways.
    const std::string data = randomText(40, 3);
    const std::string blowfish = encryptBytes(EasyCrypt::ALGORITHM_BLOWFISH, 128, data);
    for (int algorithm : {4, 5, 99, -1}) {
        EXPECT_EQ(encryptBytes(algorithm, 128, data), blowfish) << algorithm;
        EXPECT_EQ(decryptBytes(algorithm, 128, blowfish), data) << algorithm;
    }
    // Code 0 names no cipher, nor do codes other than 1 to 3 in the file form.
    const struct {
        int algorithm;
        bool buffers;
    } refused[] = {{0, true}, {4, false}, {5, false}, {-1, false}, {99, false}};
    for (const auto& r : refused) {
        if (r.buffers) {
            Logger log;
            DataBuffer out = bufferOf("kept");
            EXPECT_FALSE(EasyCrypt::encryptBytes(r.algorithm, 128, "pw", "data", 4, out, &log));
            EXPECT_FALSE(
                EasyCrypt::decryptBytes(r.algorithm, 128, "pw", "0123456789abcdef", 16, out, &log));
            EXPECT_EQ(bytesOf(out), "kept") << r.algorithm;
            EXPECT_NE(textLogOf(log).find("Unknown encryption algorithm"), std::string::npos);
        }
        TempDir dir;
        writeFileBytes(dir.file("in"), "file data");
        Logger fileLog;
        EXPECT_FALSE(EasyCrypt::encryptFile(r.algorithm, 128, "pw", dir.file("in").c_str(),
                                            dir.file("out").c_str(), &fileLog));
        EXPECT_FALSE(EasyCrypt::decryptFile(r.algorithm, 128, "pw", dir.file("in").c_str(),
                                            dir.file("out").c_str(), &fileLog));
        EXPECT_NE(textLogOf(fileLog).find("Unknown encryption algorithm"), std::string::npos);
    }
}

TEST(EasyCrypt, MissingPasswordOrDataFails)
{
    Logger log;
    DataBuffer out;
    EXPECT_FALSE(EasyCrypt::encryptBytes(1, 128, nullptr, "data", 4, out, &log));
    EXPECT_FALSE(EasyCrypt::decryptBytes(1, 128, nullptr, "data", 4, out, &log));
    EXPECT_FALSE(EasyCrypt::encryptBytes(1, 128, "pw", nullptr, 4, out, &log));
    EXPECT_NE(textLogOf(log).find("No password given."), std::string::npos);
    EXPECT_NE(textLogOf(log).find("No data given."), std::string::npos);
    // An empty password is a password (the key is derived from the empty text, not zero).
    const std::string data = "secret";
    EXPECT_EQ(decryptBytes(1, 128, encryptBytes(1, 128, data, ""), ""), data);
    EXPECT_NE(encryptBytes(1, 128, data, ""), encryptBytes(1, 128, data, "x"));
}

TEST(EasyCrypt, StringFormIsAes128InOneLineOfBase64)
{
    StringBuffer text;
    text.append("abc");
    EasyCrypt::encryptStringToBase64("pw", text);
    EXPECT_EQ(text.getSize(), 44u);
    EXPECT_EQ(std::string(text.getString()).find_first_of("\r\n"), std::string::npos);
    EasyCrypt::decryptBase64String("pw", text);
    EXPECT_STREQ(text.getString(), "abc");

    StringBuffer empty;
    EasyCrypt::encryptStringToBase64("pw", empty);
    EasyCrypt::decryptBase64String("pw", empty);
    EXPECT_EQ(empty.getSize(), 0u);

    // A null password fails the encipherment: the text is emptied, never left as plaintext.
    StringBuffer failed;
    failed.append("plain");
    EasyCrypt::encryptStringToBase64(nullptr, failed);
    EXPECT_EQ(failed.getSize(), 0u);

    // Text that Base64 turns into no bytes is left alone.
    StringBuffer notBase64;
    notBase64.append("!!!");
    EasyCrypt::decryptBase64String("pw", notBase64);
    EXPECT_STREQ(notBase64.getString(), "!!!");
}

TEST(EasyCrypt, FileSizesAroundTheChunkSize)
{
    const struct {
        size_t size;
        size_t expected;
    } cases[] = {{0, 0},
                 {1, 16},
                 {800000, 800016},
                 {800001, 800016},
                 {1600000, 1600016},
                 {1600017, 1600032}};
    for (int algorithm : kAlgorithms)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(algorithm) + " " + std::to_string(c.size));
            TempDir dir;
            const std::string data = randomText(c.size, u32(c.size));
            writeFileBytes(dir.file("plain"), data);
            Logger log;
            ASSERT_TRUE(EasyCrypt::encryptFile(algorithm, 256, "file pw", dir.file("plain").c_str(),
                                               dir.file("enc").c_str(), &log))
                << textLogOf(log);
            const std::string enc = readFileBytes(dir.file("enc"));
            EXPECT_EQ(enc.size(), c.expected);
            ASSERT_TRUE(EasyCrypt::decryptFileToFile(
                algorithm, 256, "file pw", dir.file("enc").c_str(), dir.file("back").c_str(), &log))
                << textLogOf(log);
            EXPECT_TRUE(readFileBytes(dir.file("back")) == data);
            if (c.size == 0) continue;
            // Under another password the padding of the last chunk gives it away.
            Logger wrong;
            EXPECT_FALSE(EasyCrypt::decryptFile(algorithm, 256, "other pw", dir.file("enc").c_str(),
                                                dir.file("wrong").c_str(), &wrong));
            EXPECT_NE(textLogOf(wrong).find("does not end in valid padding"), std::string::npos)
                << textLogOf(wrong);
        }
}

TEST(EasyCrypt, FileFormIsOnePaddedStreamUnlikeTheBufferForm)
{
    // A file of two chunks deciphers in one buffer call; the buffer form of the same data has a
    // second padding block.
    TempDir dir;
    const std::string data = randomText(1600000, 5);
    writeFileBytes(dir.file("plain"), data);
    Logger log;
    ASSERT_TRUE(EasyCrypt::encryptFileToFile(1, 128, "pw", dir.file("plain").c_str(),
                                             dir.file("enc").c_str(), &log));
    const std::string enc = readFileBytes(dir.file("enc"));
    Rijndael2 aes;
    aes.setKeyLength(128);
    aes.setPassword("pw");
    EXPECT_TRUE(bytesOf(*aes.decryptBuffer(bufferOf(enc))) == data);
    EXPECT_EQ(encryptBytes(1, 128, data).size(), enc.size() + 16);
}

TEST(EasyCrypt, FileFailuresAreReported)
{
    TempDir dir;
    Logger log;
    EXPECT_FALSE(EasyCrypt::encryptFile(1, 128, "pw", dir.file("missing").c_str(),
                                        dir.file("out").c_str(), &log));
    EXPECT_FALSE(EasyCrypt::encryptFile(1, 128, nullptr, dir.file("missing").c_str(),
                                        dir.file("out").c_str(), &log));
    writeFileBytes(dir.file("in"), randomText(1000, 1));
    EXPECT_FALSE(EasyCrypt::decryptFile(1, 128, "pw", dir.file("in").c_str(),
                                        (dir.path() + "/no/such/dir/out").c_str(), &log));
    // A write that fails (a full device) is a failure, not a silently short output file.
    Logger writeLog;
    EXPECT_FALSE(
        EasyCrypt::encryptFile(1, 128, "pw", dir.file("in").c_str(), "/dev/full", &writeLog));
    EXPECT_NE(textLogOf(writeLog).find("Failed to write the output file."), std::string::npos);
}

// A failure leaves what the output's name held, and a device stays a device.
TEST(EasyCrypt, AFailedFileCallLeavesWhatTheOutputNameHeld)
{
    TempDir dir;
    writeFileBytes(dir.file("in"), randomText(40000, 3));
    writeFileBytes(dir.file("out"), "old content");
    Logger log;
    // The write fails past the process's file-size limit.
    bool written = false;
    {
        FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.held());
        written = EasyCrypt::encryptFile(1, 128, "pw", dir.file("in").c_str(),
                                         dir.file("out").c_str(), &log);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(readFileBytes(dir.file("out")), "old content");
    std::string listing;
    runCommand("ls -A " + dir.path(), &listing);
    EXPECT_EQ(listing, "in\nout\n");
    EXPECT_FALSE(EasyCrypt::encryptFile(1, 128, "pw", dir.file("in").c_str(), "/dev/full", &log));
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
