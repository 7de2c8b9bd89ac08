// Two settings the Crypt object keeps because stored data relies on them, but that surprise a
// caller who did not choose them, are said in the call's log: a key longer than KeyLength is cut
// to it, and CBC without an IV starts from a fixed IV. Setting both right leaves the log quiet.

#include <varnock/crypto/ClsCrypt.h>

#include "support/LogText.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using varnock_test::textLogOf;

namespace {

DataBuffer bytes(size_t n, unsigned char first)
{
    DataBuffer b;
    for (size_t i = 0; i < n; ++i)
        b.appendChar(char(first + i));
    return b;
}

TEST(ClsCryptMistakes, ALongKeyUnderTheDefaultKeyLengthAndAMissingIvAreLogged)
{
    ClsCrypt crypt;
    crypt.put_SecretKey(bytes(32, 1));
    DataBuffer in = bytes(40, 7), out;
    ASSERT_TRUE(crypt.Encrypt(in, out));
    const std::string log = textLogOf(*crypt.getLog());
    EXPECT_NE(log.find("The secret key is longer than KeyLength"), std::string::npos) << log;
    EXPECT_NE(log.find("No IV was set"), std::string::npos) << log;

    // The behaviour stays: the ciphertext is that of AES-128 under the key's first 16 bytes.
    ClsCrypt short16;
    short16.put_SecretKey(bytes(16, 1));
    DataBuffer same;
    ASSERT_TRUE(short16.Encrypt(in, same));
    EXPECT_TRUE(out.getSize() == same.getSize() &&
                std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()) ==
                    std::string(reinterpret_cast<const char*>(same.getData2()), same.getSize()));
}

TEST(ClsCryptMistakes, MatchingKeyLengthAndAnIvLeaveNothingToSay)
{
    ClsCrypt crypt;
    crypt.put_KeyLength(256);
    crypt.put_SecretKey(bytes(32, 1));
    crypt.put_IV(bytes(16, 100));
    DataBuffer in = bytes(40, 7), out;
    ASSERT_TRUE(crypt.Encrypt(in, out));
    const std::string log = textLogOf(*crypt.getLog());
    EXPECT_EQ(log.find("KeyLength"), std::string::npos) << log;
    EXPECT_EQ(log.find("No IV"), std::string::npos) << log;
}

} // namespace
