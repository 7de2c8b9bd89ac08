// MD5, HMAC-MD5 and CRC-32 of pseudo-random blocks of many sizes, compared with python3's
// hashlib, hmac and zlib.

#include "support/HexText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DigestMD5.h>
#include <varnock/foundation/HmacMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace varnock;
using namespace varnock_test;

namespace {

// Reads the list of sizes and finds each data and key file by the size in its name. Files are
// opened as binary because the bytes are random, and the CRC is padded to eight digits to match
// the text built on the other side.
const char* PEER_SCRIPT = R"(
import hashlib, hmac, sys, zlib
d = sys.argv[1]
for line in open(d + '/sizes'):
    n, k = line.split()
    data = open('%s/data%s' % (d, n), 'rb').read()
    key = open('%s/key%s' % (d, n), 'rb').read()
    print(n, hashlib.md5(data).hexdigest(), hmac.new(key, data, 'md5').hexdigest(),
          '%08x' % zlib.crc32(data))
)";

} // namespace

TEST(DigestPeer, Md5HmacAndCrcMatchPython)
{
    ASSERT_TRUE(requirePeer("python3"));
    TempDir dir;
    std::mt19937 gen(20061225);
    // MD5 works on blocks of 64 bytes and its padding needs nine more, so 55 still fits in one
    // block and 56 needs a second. The sizes must differ from one another because they name the
    // files.
    const size_t sizes[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 127, 1000, 4095, 4096, 4097, 65537};
    // HMAC hashes a key longer than the 64-byte block first, so 63, 64 and 65 lie around that
    // switch.
    const size_t keyLengths[] = {0, 1, 16, 63, 64, 65, 100, 200};
    struct Mine {
        std::string md5, hmac, crc;
    };
    std::vector<Mine> mine;
    std::string sizeList;
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        size_t n = sizes[i];
        // The eight key lengths repeat over the fifteen sizes: size 64 gets the key of 200 bytes
        // and size 65 starts again with an empty one.
        size_t keyLen = keyLengths[i % (sizeof keyLengths / sizeof keyLengths[0])];
        std::string data(n, '\0'), key(keyLen, '\0');
        for (char& c : data)
            c = char(gen());
        for (char& c : key)
            c = char(gen());
        writeFileBytes(dir.file("data" + std::to_string(n)), data);
        writeFileBytes(dir.file("key" + std::to_string(n)), key);
        sizeList += std::to_string(n) + " " + std::to_string(keyLen) + "\n";

        const u8* p = reinterpret_cast<const u8*>(data.data());
        u8 md5[16], mac[16], viaBuffer[16], viaString[16];
        // The digest is computed from raw bytes, a DataBuffer and a StringBuffer. These are
        // compared with each other here, so one of them is enough for the comparison with Python.
        HmacMD5::md5(p, n, md5);
        HmacMD5::computeHmac(p, u32(n), reinterpret_cast<const u8*>(key.data()), int(keyLen), mac);
        DataBuffer db;
        db.append(data.data(), u32(n));
        DigestMD5::digestData(db, viaBuffer);
        // The length is given explicitly because random data can contain zero bytes.
        StringBuffer sb(data.data(), unsigned(n));
        DigestMD5::digestString(sb, viaString);
        EXPECT_EQ(hexDigits(viaBuffer, 16), hexDigits(md5, 16)) << n;
        EXPECT_EQ(hexDigits(viaString, 16), hexDigits(md5, 16)) << n;

        // Eight hex digits and the closing zero.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", ZipCRC::getCRC(p, u32(n), nullptr));
        mine.push_back({hexDigits(md5, 16), hexDigits(mac, 16), crc});
    }
    writeFileBytes(dir.file("sizes"), sizeList);
    writeFileBytes(dir.file("peer.py"), PEER_SCRIPT);

    std::string out;
    // Nothing can be compared without the script's output, so a failed run ends the test.
    ASSERT_EQ(runCommand("python3 " + dir.file("peer.py") + " " + dir.path(), &out), 0);
    std::istringstream lines(out);
    for (size_t i = 0; i < mine.size(); ++i) {
        std::string n, md5, mac, crc;
        ASSERT_TRUE(lines >> n >> md5 >> mac >> crc) << "peer output ended early: " << out;
        // The size echoed by the script confirms that this line belongs to this entry.
        EXPECT_EQ(n, std::to_string(sizes[i]));
        EXPECT_EQ(mine[i].md5, md5) << "size " << n;
        EXPECT_EQ(mine[i].hmac, mac) << "size " << n;
        EXPECT_EQ(mine[i].crc, crc) << "size " << n;
    }
}
