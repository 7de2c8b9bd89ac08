/*
 * Checks the Unix compress (.Z) format through the memory methods, the file methods and the engine
 * beneath them. The memory methods come first, pinned to a known stream, and their output then
 * serves as the reference for the file methods. The failure tests look at two things: the reason
 * in the log, read through logOf or a Logger, and what is left on disk afterwards. Tests that
 * touch files work in a TempDir of their own, apart from the two devices written in place.
 */
#include <varnock/zip/ClsZ.h>

#include "support/BufferText.h"
#include "support/TestEnv.h"
#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/MemoryDataSource.h>
#include <varnock/foundation/Output.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace varnock;
using namespace varnock_test;

namespace {

// Returns a std::string so that the text is copied out before the local buffer goes away.
std::string logOf(ClsZ& z)
{
    StringBuffer sb;
    z.getTextLog(sb);
    return sb.getString();
}

} // namespace

TEST(ClsZ, MemoryRoundTripAndKnownStream)
{
    ClsZ z;
    std::string text;
    // The lines repeat after 97, which gives the compressor long matches and makes the limit of a
    // third easy to meet.
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i % 97) + " of some text\n";
    DataBuffer in = bufferOf(text), packed, back;
    ASSERT_TRUE(z.CompressMemory(in, packed));
    EXPECT_LT(packed.getSize(), in.getSize() / 3);
    ASSERT_TRUE(z.UncompressMemory(packed, back));
    EXPECT_TRUE(bytesOf(back) == text);

    // The same buffer as input and output: the result is appended to the input, which it
    // outgrows (noise expands).
    std::string noise;
    // The u32 arithmetic wraps at 32 bits on purpose. The shift by 23 takes each byte from bits 23
    // to 30, because the low bits of such a generator repeat after a short cycle and would
    // compress.
    for (u32 i = 0, x = 3; i < 100000; ++i, x = x * 1103515245u + 12345u)
        noise += char(x >> 23);
    // The reference is packed from a separate copy, since the call on "same" changes its own
    // input. Afterwards that buffer holds the 100000 noise bytes followed by the packed stream.
    DataBuffer same = bufferOf(noise), noisePacked, noiseIn = bufferOf(noise);
    ASSERT_TRUE(z.CompressMemory(noiseIn, noisePacked));
    ASSERT_TRUE(z.CompressMemory(same, same));
    EXPECT_TRUE(bytesOf(same) == noise + bytesOf(noisePacked));

    DataBuffer one = bufferOf("A"), small;
    ASSERT_TRUE(z.CompressMemory(one, small));
    // 1F 9D is the signature; 90 is the block mode flag 80 plus a maximum code width of 16. "A" is
    // the 9-bit code 65, low bits first: 41 holds eight of them and 00 the ninth. The length 5
    // keeps that final zero in the string.
    EXPECT_EQ(bytesOf(small), std::string("\x1F\x9D\x90\x41\x00", 5));
}

TEST(ClsZ, CorruptDataFailsWithAReason)
{
    // The second row differs from the valid stream for "A" only in its third byte: the low five
    // bits of 91 ask for codes of up to 17 bits.
    const struct Case {
        const char* name;
        std::string data;
        const char* reason;
    } cases[] = {
        {"not compress data", "PK\x03\x04 something", "bad signature"},
        {"too wide", std::string("\x1F\x9D\x91\x41\x00", 5), "more than 16 bits"},
        {"empty", "", "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsZ z;
        DataBuffer in = bufferOf(c.data), out;
        EXPECT_FALSE(z.UncompressMemory(in, out));
        const std::string log = logOf(z);
        // The log has to carry three things: the method called, the general failure and the
        // particular reason.
        EXPECT_NE(log.find("UncompressMemory"), std::string::npos) << log;
        EXPECT_NE(log.find("Invalid compressed data"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST(ClsZ, FileMethodsAgreeWithTheMemoryMethods)
{
    TempDir dir;
    std::string text;
    // The product stays below 159 million, well within int. As 7919 and 1000 share no factor, each
    // number below 1000 comes once in every 1000 lines: 0, 919, 838 and so on.
    for (int i = 0; i < 20000; ++i)
        text += "record " + std::to_string(i * 7919 % 1000) + "\n";
    writeFileBytes(dir.file("plain.txt"), text);
    ClsZ z;
    DataBuffer in = bufferOf(text), expected;
    // The one reference for the test: each compressing method must produce these same bytes,
    // whichever way its data comes in or goes out.
    ASSERT_TRUE(z.CompressMemory(in, expected));

    XString plain = xstr(dir.file("plain.txt")), packed = xstr(dir.file("plain.txt.Z")),
            back = xstr(dir.file("back.txt")), packed2 = xstr(dir.file("second.Z"));
    ASSERT_TRUE(z.CompressFile(plain, packed));
    EXPECT_TRUE(readFileBytes(dir.file("plain.txt.Z")) == bytesOf(expected));
    ASSERT_TRUE(z.UncompressFile(packed, back));
    EXPECT_TRUE(readFileBytes(dir.file("back.txt")) == text);

    DataBuffer fromFile, unpacked;
    ASSERT_TRUE(z.CompressFileToMem(plain, fromFile));
    EXPECT_TRUE(bytesOf(fromFile) == bytesOf(expected));
    ASSERT_TRUE(z.UncompressFileToMem(packed, unpacked));
    EXPECT_TRUE(bytesOf(unpacked) == text);

    ASSERT_TRUE(z.CompressMemToFile(in, packed2));
    EXPECT_TRUE(readFileBytes(dir.file("second.Z")) == bytesOf(expected));
    XString back2 = xstr(dir.file("back2.txt"));
    ASSERT_TRUE(z.UncompressMemToFile(expected, back2));
    EXPECT_TRUE(readFileBytes(dir.file("back2.txt")) == text);
}

TEST(ClsZ, MissingFilesAndCorruptFilesFail)
{
    TempDir dir;
    writeFileBytes(dir.file("junk.Z"), "this is not compressed");
    ClsZ z;
    XString missing = xstr(dir.file("none.Z")), junk = xstr(dir.file("junk.Z")),
            out = xstr(dir.file("out.bin")), badDir = xstr(dir.file("no/such/dir/x.Z"));
    DataBuffer mem, in = bufferOf("abc");
    // The first three calls fail over a file that cannot be opened or created. Only the fourth
    // gets to read damaged data, which is what the log check after it is about.
    EXPECT_FALSE(z.UncompressFile(missing, out));
    EXPECT_FALSE(z.CompressFileToMem(missing, mem));
    EXPECT_FALSE(z.CompressMemToFile(in, badDir));
    EXPECT_FALSE(z.UncompressFileToMem(junk, mem));
    EXPECT_NE(logOf(z).find("Invalid compressed data"), std::string::npos) << logOf(z);
}

// A failed call leaves what the output's name held (no partial file, no temporary file of its
// own), and a device is written in place: /dev/full fails the call and stays a device.
TEST(ClsZ, AFailureLeavesWhatTheOutputNameHeld)
{
    TempDir dir;
    // A valid header, so the data passes the signature and width checks and can only fail later,
    // among the codes.
    std::string junkData = "\x1f\x9d\x90";
    for (int i = 0; i < 4000; ++i)
        junkData += char(i * 37);
    writeFileBytes(dir.file("junk.Z"), junkData);
    writeFileBytes(dir.file("plain.txt"), std::string(50000, 'p'));
    writeFileBytes(dir.file("out.bin"), "old content");
    std::string before, after;
    // The -A option lists dot files too, so a hidden temporary file left behind would show. The
    // listing is taken once the test's own files exist.
    runCommand("ls -A " + dir.path(), &before);
    ClsZ z;
    XString junk = xstr(dir.file("junk.Z")), out = xstr(dir.file("out.bin")),
            plain = xstr(dir.file("plain.txt"));
    DataBuffer junkMem = bufferOf(junkData);
    EXPECT_FALSE(z.UncompressFile(junk, out));
    EXPECT_FALSE(z.UncompressMemToFile(junkMem, out));
    EXPECT_EQ(readFileBytes(dir.file("out.bin")), "old content");
    runCommand("ls -A " + dir.path(), &after);
    EXPECT_EQ(after, before);

    struct Case {
        const char* device;
        bool ok;
    };
    // /dev/full can be opened but refuses every write, while /dev/null takes everything, so the
    // pair shows a failed and a successful write to a device.
    for (const Case& c : {Case{"/dev/full", false}, Case{"/dev/null", true}}) {
        SCOPED_TRACE(c.device);
        XString device = xstr(c.device);
        EXPECT_EQ(z.CompressFile(plain, device), c.ok) << logOf(z);
        // Had the output been moved over the name, as can be done for a regular file, this would
        // no longer be a character device.
        struct stat st {};
        ASSERT_EQ(stat(c.device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(ClsZ, OutputThatIsTheInputIsRefusedAndTheInputKept)
{
    TempDir dir;
    const std::string original = "data that must survive a mistaken call";
    writeFileBytes(dir.file("a.txt"), original);
    // Gives the same file a second name, so comparing the two paths as text would not reveal that
    // input and output are one.
    symlink(dir.file("a.txt").c_str(), dir.file("link.txt").c_str());
    ClsZ z;
    XString same = xstr(dir.file("a.txt")), viaLink = xstr(dir.file("link.txt"));
    EXPECT_FALSE(z.CompressFile(same, same));
    EXPECT_NE(logOf(z).find("same file"), std::string::npos) << logOf(z);
    EXPECT_FALSE(z.UncompressFile(same, viaLink));
    // Checked after both calls: opening the output for writing before the refusal would already
    // have emptied the file.
    EXPECT_EQ(readFileBytes(dir.file("a.txt")), original);
}

TEST(ClsZ, EngineNamesTheWriteThatFailed)
{
    std::string noise;
    for (u32 i = 0, x = 7; i < 100000; ++i, x = x * 1103515245u + 12345u)
        noise += char(x >> 23);
    // The noise grows when compressed and fills a block, so the first refused write comes in the
    // middle of the data (error 0). Ten bytes fill none, and the first write is the one that ends
    // the stream (error 1).
    const struct Case {
        const char* name;
        std::string data;
        const char* reason;
    } cases[] = {
        {"a full block", noise, "write error 0"},
        {"the end of the stream", "short text", "write error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDataSource src;
        src.initSource(reinterpret_cast<const u8*>(c.data.data()), u32(c.data.size()));
        Output refusing; // takes nothing
        Logger log;
        // The engine is static and has no object to log to, hence the separate Logger.
        EXPECT_EQ(ClsZ::lzwCompress(&src, &refusing, &log), -1);
        StringBuffer text;
        log.getTextLog(text);
        EXPECT_NE(std::string(text.getString()).find(c.reason), std::string::npos)
            << text.getString();
    }
}
