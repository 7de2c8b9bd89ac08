// One file of several hundred megabytes, both ways against Info-ZIP: zip writes it and we
// extract it, we write it and unzip tests and extracts it. Our side runs under an address-space
// limit far below the file's size, so a path that held the whole file in memory fails here
// instead of passing on a machine with room to spare. (The sanitizer build reserves its shadow
// memory up front, so the limit is left out there.)

#include "support/TestEnv.h"
#include "support/ZipArchiveSide.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace varnock_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

constexpr long long kFileSize = 320ll << 20;
// What our side may take beyond what the process holds before the call.
constexpr long long kHeadroom = 192ll << 20;

// Writes the file in pieces: text with varying numbers and a stretch of pseudo-random bytes in
// every megabyte, so deflate has real work and the result is far from all-equal.
void writeBigFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    unsigned seed = 12345;
    for (long long written = 0; written < kFileSize;) {
        chunk.clear();
        for (int line = 0; chunk.size() < (1u << 20) - 4096; ++line)
            chunk += "record " + std::to_string(written / 97 + line) + " of the big file\n";
        for (int i = 0; i < 4096; ++i) {
            seed = seed * 1103515245u + 12345u;
            chunk += char(seed >> 24);
        }
        const long long n = std::min<long long>(chunk.size(), kFileSize - written);
        out.write(chunk.data(), n);
        written += n;
    }
}

long long virtualMemorySize()
{
    std::ifstream status("/proc/self/statm");
    long long pages = 0;
    status >> pages;
    return pages * 4096;
}

// Runs our side with the address space limited to what the process holds now plus the headroom.
std::string withBoundedMemory(const std::function<std::string()>& body)
{
    if (!kLimitAddressSpace) return body();
    struct rlimit saved;
    if (getrlimit(RLIMIT_AS, &saved) != 0) return "cannot read the address-space limit";
    struct rlimit limited = saved;
    limited.rlim_cur = rlim_t(virtualMemorySize() + kHeadroom);
    if (setrlimit(RLIMIT_AS, &limited) != 0) return "cannot limit the address space";
    const std::string why = body();
    setrlimit(RLIMIT_AS, &saved);
    return why;
}

std::string run(const std::string& line)
{
    std::string out;
    const int status = runCommand("(" + line + ") 2>&1", &out);
    return status == 0 ? "" : line + " exited " + std::to_string(status) + ": " + out;
}

class ZipArchiveBig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(requirePeer("zip"));
        ASSERT_TRUE(requirePeer("unzip"));
        ASSERT_TRUE(requirePeer("cmp"));
        std::filesystem::create_directories(dir.file("stage"));
        writeBigFile(dir.file("stage/big.bin"));
    }
    TempDir dir;
};

TEST_F(ZipArchiveBig, ZipWritesWeExtractInBoundedMemory)
{
    const std::string archive = dir.file("peer.zip");
    ASSERT_EQ(run("cd " + dir.file("stage") + " && zip -q -6 " + archive + " big.bin"), "");
    const std::string why =
        withBoundedMemory([&] { return ourExtract(archive, ZipReadOptions(), dir.file("out")); });
    ASSERT_EQ(why, "");
    EXPECT_EQ(run("cmp " + dir.file("stage/big.bin") + " " + dir.file("out/big.bin")), "");
}

TEST_F(ZipArchiveBig, WeWriteInBoundedMemoryUnzipExtracts)
{
    const std::string archive = dir.file("ours.zip");
    const std::string why =
        withBoundedMemory([&] { return ourWrite(ZipSettings(), dir.file("stage"), archive); });
    ASSERT_EQ(why, "");
    EXPECT_EQ(run("unzip -tq " + archive), "");
    EXPECT_EQ(run("unzip -p " + archive + " big.bin | cmp - " + dir.file("stage/big.bin")), "");
}

} // namespace
