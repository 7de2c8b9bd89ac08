// Compresses a file with the Gzip object, both into a .gz file and in memory, reads each back and
// checks it against the original, and shows the object's log after a call that fails on purpose.
// The .gz file is an ordinary gzip member: `gzip -dc` reads it (examples/checks/gzip.sh checks).
//
//   example_gzip FILE [OUTDIR]     (OUTDIR: where FILE.gz is left; default a temporary directory)

#include "WorkDir.h"

#include <varnock/foundation/DataBuffer.h>
#include <varnock/foundation/XString.h>
#include <varnock/zip/ClsGzip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace varnock;

namespace {

bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() && std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [OUTDIR]\n", argv[0]);
        return 2;
    }
    const WorkDir workDir(argc, argv, 2, "example_gzip");
    const std::string& work = workDir.path();
    if (work.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    DataBuffer original;
    if (!original.loadFileUtf8(argv[1], nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    ClsGzip gzip;
    const std::string packedPath =
        work + "/" + std::filesystem::path(argv[1]).filename().string() + ".gz";
    XString in = XString::fromUtf8(argv[1]), out = XString::fromUtf8(packedPath.c_str());
    bool ok = gzip.CompressFile(in, out);
    DataBuffer unpacked;
    ok = ok && gzip.UncompressFileToMem(out, unpacked) && same(unpacked, original);
    std::printf("file: %s -> %s (%u bytes -> %ju), read back %s\n", argv[1], packedPath.c_str(),
                original.getSize(), static_cast<uintmax_t>(std::filesystem::file_size(packedPath)),
                ok ? "ok" : "FAILED");

    DataBuffer packed, back;
    const bool memoryOk = gzip.CompressMemory(original, packed) &&
                          gzip.UncompressMemory(packed, back) && same(back, original);
    std::printf("memory: %u bytes -> %u, read back %s\n", original.getSize(), packed.getSize(),
                memoryOk ? "ok" : "FAILED");
    ok = ok && memoryOk;

    // A damaged member: the last byte of its length trailer changed. The call fails, leaves the
    // output empty, and the log says why.
    DataBuffer damaged, nothing;
    damaged.append(packed.getData2(), packed.getSize());
    damaged.getData2()[damaged.getSize() - 1] ^= 0x01;
    const bool refused = !gzip.UncompressMemory(damaged, nothing);
    XString log;
    gzip.get_LastErrorText(log);
    std::printf("damaged member refused: %s, output %u bytes; the log says:\n%s",
                refused ? "yes" : "NO", nothing.getSize(), log.getUtf8());
    ok = ok && refused;

    return ok ? 0 : 1;
}
