// The digests of pseudo-random data of many sizes against independent peers: PHP's hash extension
// for HAVAL (every output length, 3 passes) and MD2, Python's hashlib for SHA-1, SHA-384 and
// SHA-512, and Python's hmac for HMAC-SHA1 and HMAC-MD5 of empty data under keys around the block.

#include <varnock/crypto/Hashing.h>
#include <varnock/crypto/Haval.h>
#include <varnock/crypto/HmacSha1.h>
#include <varnock/crypto/Sha1.h>
#include <varnock/crypto/Sha2.h>
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/Logger.h>

#include "support/BufferText.h"
#include "support/HexText.h"
#include "support/RandomBytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// The sizes sit on both sides of the points where padding needs another block. SHA-1 fits 55 bytes
// plus 1 marker and 8 length bytes into 64, but not 56; SHA-512 fits 111 plus 1 and 16 into 128,
// but not 112. For HAVAL the step lies between 117 and 118, and MD2 works in blocks of 16.
const size_t kSizes[] = {0,   1,   3,   15,  16,  17,  55,  56,  63,  64,   65,   111,  112,
                         117, 118, 119, 127, 128, 129, 200, 255, 256, 1000, 4096, 70001};

// The output is compared as text, so the field order (size, MD2, then HAVAL from 128 to 256 bits)
// and the single spaces must stay the same as in writeData.
const char kPhpScript[] = R"(<?php
$dir = $argv[1];
foreach (file("$dir/sizes", FILE_IGNORE_NEW_LINES) as $n) {
    $data = file_get_contents("$dir/data$n");
    echo $n, " ", hash("md2", $data);
    foreach ([128, 160, 192, 224, 256] as $bits) echo " ", hash("haval$bits,3", $data);
    echo "\n";
}
)";

// Python's print puts one space between the values and a newline at the end, which is the layout
// writeData builds for the SHA digests.
const char kPythonScript[] = R"(
import hashlib, sys
d = sys.argv[1]
for n in open(d + '/sizes').read().split():
    data = open('%s/data%s' % (d, n), 'rb').read()
    print(n, hashlib.sha1(data).hexdigest(), hashlib.sha384(data).hexdigest(),
          hashlib.sha512(data).hexdigest())
)";

// Writes the data files and returns, per size, the line this system's digests make in the peer's
// output format.
std::vector<std::string> writeData(const TempDir& dir, bool haval)
{
    // The peer reads this list to learn which data files to hash and in what order, so its lines
    // come out in the order of the lines returned here.
    std::string sizes;
    std::vector<std::string> lines;
    Logger log;
    for (size_t n : kSizes) {
        // The seed depends on the size, so a longer file is not produced from the same seed as a
        // shorter one.
        const std::string data = randomText(n, u32(n * 3 + 1));
        writeFileBytes(dir.file("data" + std::to_string(n)), data);
        sizes += std::to_string(n) + "\n";
        std::string line = std::to_string(n);
        if (haval) {
            DataBuffer md2;
            // If the MD2 call fails, its field is left out and the line no longer matches the
            // peer's, so the failure shows up in compareWithPeer.
            if (Hashing::md2Digest(bufferOf(data), md2, log)) line += " " + hexDigits(bytesOf(md2));
            for (int bits : {128, 160, 192, 224, 256}) {
                Haval h;
                h.setOutputBits(bits);
                // Room for the longest output, 256 bits; the shorter ones fill only bits / 8
                // bytes, such as 16 for 128 bits, and only those are printed.
                u8 out[32];
                h.hashData(data.data(), u32(n), out);
                line += " " + hexDigits(out, size_t(bits / 8));
            }
        } else {
            u8 d1[20];
            sha1Digest(data.data(), n, d1);
            DataBuffer d384, d512;
            sha384Digest(bufferOf(data), d384);
            sha512Digest(bufferOf(data), d512);
            line += " " + hexDigits(d1, 20) + " " + hexDigits(bytesOf(d384)) + " " +
                    hexDigits(bytesOf(d512));
        }
        lines.push_back(line);
    }
    writeFileBytes(dir.file("sizes"), sizes);
    return lines;
}

void compareWithPeer(const std::vector<std::string>& mine, const std::string& peerOutput)
{
    std::istringstream in(peerOutput);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line)) {
        // Stops before mine is indexed past its end when the peer prints too many lines. The count
        // after the loop catches the opposite case, a peer that printed too few or nothing at all.
        ASSERT_LT(i, mine.size());
        EXPECT_EQ(mine[i], line);
        ++i;
    }
    EXPECT_EQ(i, mine.size());
}

} // namespace

TEST(DigestPeer, HavalAndMd2MatchPhp)
{
    ASSERT_TRUE(requirePeer("php"));
    TempDir dir;
    const std::vector<std::string> mine = writeData(dir, true);
    writeFileBytes(dir.file("peer.php"), kPhpScript);
    std::string out;
    ASSERT_EQ(runCommand("php " + dir.file("peer.php") + " " + dir.path(), &out), 0);
    compareWithPeer(mine, out);
}

TEST(DigestPeer, ShaDigestsMatchPythonHashlib)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    const std::vector<std::string> mine = writeData(dir, false);
    writeFileBytes(dir.file("peer.py"), kPythonScript);
    std::string out;
    ASSERT_EQ(runCommand("python3 " + dir.file("peer.py") + " " + dir.path(), &out), 0);
    compareWithPeer(mine, out);
}

TEST(DigestPeer, HmacOfEmptyDataMatchesPythonHmac)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::string mine, sizes;
    // HMAC pads a key of up to one 64-byte block with zeros and hashes a longer one first, so 64
    // and 65 fall on either side of that rule. Size 0 is the empty key.
    for (size_t n : {0, 1, 20, 64, 65, 100}) {
        const std::string key = randomText(n, u32(n + 7));
        writeFileBytes(dir.file("key" + std::to_string(n)), key);
        sizes += std::to_string(n) + "\n";
        const u8* k = reinterpret_cast<const u8*>(key.data());
        u8 sha1[HMAC_SHA1_SIZE], md5[16];
        // The message is a null pointer with length 0, which both HMAC functions have to accept.
        hmacSha1(k, u32(n), nullptr, 0, sha1);
        HmacMD5::computeHmac(static_cast<const u8*>(nullptr), 0, k, int(n), md5);
        mine += std::to_string(n) + " " + hexDigits(sha1, sizeof sha1) + " " +
                hexDigits(md5, sizeof md5) + "\n";
    }
    writeFileBytes(dir.file("sizes"), sizes);
    writeFileBytes(dir.file("peer.py"), R"(
import hmac, hashlib, sys
d = sys.argv[1]
for n in open(d + '/sizes').read().split():
    key = open('%s/key%s' % (d, n), 'rb').read()
    print(n, hmac.new(key, b'', hashlib.sha1).hexdigest(), hmac.new(key, b'', hashlib.md5).hexdigest())
)");
    std::string out;
    ASSERT_EQ(runCommand("python3 " + dir.file("peer.py") + " " + dir.path(), &out), 0);
    // The whole output is compared at once, so mine needs the newline after its last line that
    // print also writes.
    EXPECT_EQ(out, mine);
}
