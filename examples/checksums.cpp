// Prints the CRC-32 and MD5 of a file, then shows a few text-buffer operations on its first line.
//
//   example_checksums FILE

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/DigestMD5.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/ZipCRC.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace varnock;

// Loads the whole file into one buffer and takes both checksums from its raw bytes. The text steps
// then edit a single line buffer in place, so each printed result builds on the one before.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    // Binary mode keeps line ends untranslated, so the checksums cover the bytes as stored.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    DataBuffer data;
    data.append(bytes.data(), static_cast<u32>(bytes.size()));

    u32 crc = ZipCRC::getCRC(data.getData2(), data.getSize(), nullptr);
    u8 md5[16];
    DigestMD5::digestData(data, md5);
    DataBuffer digest;
    digest.append(md5, sizeof md5);
    StringBuffer md5Hex;
    digest.toHexString(md5Hex);
    md5Hex.toLowerCase();

    std::printf("file:   %s (%u bytes)\n", argv[1], data.getSize());
    std::printf("CRC-32: %08x\n", crc);
    std::printf("MD5:    %s\n", md5Hex.getString());

    // The first line of the file, tidied up with the text buffer.
    StringBuffer line;
    const char* p = reinterpret_cast<const char*>(data.getData2());
    u32 n = 0;
    // The size test comes first, so an empty file gives n = 0 without reading p; "ab\ncd" gives n
    // = 2.
    while (n < data.getSize() && p[n] != '\n' && p[n] != '\0')
        ++n;
    line.appendN(p, static_cast<int>(n));
    line.trimWhitespace();
    std::printf("first line:            \"%s\"\n", line.getString());
    line.toUpperCase();
    std::printf("upper case:            \"%s\"\n", line.getString());
    // Works on the upper-cased text: "md5 of file" is now "MD5 OF FILE" and becomes "MD5_OF_FILE"
    // with 2 replaced.
    int replaced = line.replaceAll(" ", "_");
    std::printf("blanks to underscores: \"%s\" (%d replaced)\n", line.getString(), replaced);
    std::printf("matches \"*MD5*FILE*\": %s\n", line.matches("*MD5*FILE*", false) ? "yes" : "no");
    return 0;
}
