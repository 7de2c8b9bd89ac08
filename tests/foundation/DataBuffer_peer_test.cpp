// Block padding scheme 0 checked against OpenSSL's own PKCS#7 padding: openssl enciphers with
// padding on, deciphers with padding off, and the result is the plaintext plus openssl's pad.

#include <varnock/foundation/DataBuffer.h>

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using namespace varnock;
using namespace varnock_test;

namespace {

const char kKey[] = "000102030405060708090a0b0c0d0e0f";

std::string openssl(const std::string& args, const std::string& in, const std::string& out)
{
    std::string cmd = "openssl enc -aes-128-ecb -K " + std::string(kKey) + " -nosalt " + args +
                      " -in '" + in + "' -out '" + out + "'";
    EXPECT_EQ(runCommand(cmd), 0) << cmd;
    return readFileBytes(out);
}

std::string contents(const DataBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

} // namespace

TEST(DataBufferPeer, SchemeZeroMatchesOpensslPadding)
{
    ASSERT_TRUE(requirePeer("openssl"));
    TempDir dir;
    for (u32 size : {0u, 1u, 13u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
        std::string plain;
        for (u32 i = 0; i < size; ++i)
            plain += static_cast<char>('A' + i % 26);
        writeFileBytes(dir.file("plain"), plain);
        openssl("-e", dir.file("plain"), dir.file("cipher"));
        std::string padded = openssl("-d -nopad", dir.file("cipher"), dir.file("padded"));

        DataBuffer b;
        b.append(plain.data(), size);
        ASSERT_TRUE(b.appendPadding(0));
        EXPECT_EQ(contents(b), padded) << "size " << size;

        // And openssl's padded text loses exactly its pad.
        DataBuffer theirs;
        theirs.append(padded.data(), static_cast<u32>(padded.size()));
        theirs.removePadding(0);
        EXPECT_EQ(contents(theirs), plain) << "size " << size;
    }
}
